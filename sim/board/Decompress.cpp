// UEFI standard decompression and the test extractor; see Decompress.h.
//
// The format (EFI 1.1): compressed size and original size (u32 each), then
// blocks read most significant bit first. A block is its symbol count (16
// bits), the code lengths of the length table (T), of the character table
// (C, literals and match lengths, sent through T) and of the position table
// (P), then the symbols. Codes are canonical: by length, then by symbol.
// Bits read past the end of the data read as zeros, as the firmware's own
// decoder reads them; everything else that does not fit is damage.
#include "sim/board/Decompress.h"

#include <cstring>

#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/Decompress.h"
#include "platform/uefi/Protocol/GuidedSectionExtraction.h"
#include "sim/core/SimCore.h"

namespace sim {

// Turns a compressed bit stream back into bytes in one pass, and offers that decoder and a plain
// copying extractor to drivers as protocols. UefiDecompress holds one bit reader and three code
// tables. At each block start it refills the tables in stream order, then turns symbols into
// literal bytes or copies of earlier output. The table readers share the reader's position, so one
// bit too few or too many garbles everything after it. The protocol's decode call writes to the
// caller's buffer only after the whole stream has decoded. Both installers need a current core
// with working boot services.
const EFI_GUID kTestExtractorGuid = {
    0x5E1C3A57, 0x0D1B, 0x4F3B, {0x9A, 0x57, 0x6B, 0x1D, 0x0E, 0x44, 0x2A, 0x19}};

namespace {

constexpr unsigned kNc = 510; // 256 literals + match lengths 3..256
// Symbols 0-2 stand for runs of zero lengths and 3-18 for the lengths 1-16, see ReadCLengths.
constexpr unsigned kNt = 19;
constexpr unsigned kTBits = 5;
// Nine bits can say 511, one more than kNc, so the count still needs its range check.
constexpr unsigned kCBits = 9;
// A 4-bit count gives at most 15 position lengths, so kNpMax is never the limit that stops a
// stream.
constexpr unsigned kPBits = 4; // the EFI 1.1 variant
constexpr unsigned kNpMax = 31;
constexpr unsigned kMaxCodeLength = 16;
constexpr uint32_t kScratchSize = 0x4000;

struct BITS {
  const uint8_t *Data;
  size_t Size;
  size_t Position = 0; // in bits

  // Takes the next Count bits, at most 32, as a number: Get(3) on the byte 0xA0 gives binary 101,
  // which is 5. Position advances past the end of the data too, and UefiDecompress relies on that
  // to notice an overrun.
  uint32_t Get(unsigned Count) {
    uint32_t Value = 0;
    for (unsigned I = 0; I < Count; I++) {
      size_t Byte = Position / 8;
      unsigned Bit = Byte < Size ? (Data[Byte] >> (7 - Position % 8)) & 1 : 0;
      Position++;
      Value = (Value << 1) | Bit;
    }
    return Value;
  }
};

/// A canonical code from its lengths; a single symbol with no bits when built from Only.
struct CODE {
  bool Single = false;
  unsigned Only = 0;
  unsigned Count[kMaxCodeLength + 1] = {};
  std::vector<unsigned> Sorted; // symbols by (length, symbol)

  // Lengths[S] is symbol S's code length, 0 meaning that the symbol is unused. The outer loop runs
  // over lengths, which leaves Sorted in the order Decode indexes it.
  bool Build(const std::vector<uint8_t> &Lengths) {
    Single = false;
    std::memset(Count, 0, sizeof(Count));
    Sorted.clear();
    for (unsigned Length = 1; Length <= kMaxCodeLength; Length++) {
      for (unsigned Symbol = 0; Symbol < Lengths.size(); Symbol++) {
        if (Lengths[Symbol] == Length) {
          Count[Length]++;
          Sorted.push_back(Symbol);
        }
      }
    }
    // The firmware's table builder accepts only complete codes.
    uint64_t Space = 0;
    // A code of length L takes 2^(16-L) of the 65536 possible 16-bit patterns. Lengths 1, 2, 2
    // take 32768 + 16384 + 16384 and pass; a lone length 1 fails, so a one-symbol code has to come
    // as a count of 0.
    for (unsigned Length = 1; Length <= kMaxCodeLength; Length++) {
      Space += (uint64_t)Count[Length] << (kMaxCodeLength - Length);
    }
    return Space == (1u << kMaxCodeLength);
  }

  bool Decode(BITS *Bits, unsigned *Symbol) const {
    if (Single) {
      *Symbol = Only;
      return true;
    }
    uint32_t Code = 0;
    uint32_t First = 0;
    size_t Index = 0;
    // First is the lowest code of the current length and Index the place of its symbol in Sorted.
    // With lengths 1, 2, 2 and bits 1, 0: Code 1 is not below Count[1] = 1, so Index becomes 1 and
    // First 2; then Code 2 - First 2 = 0 picks Sorted[1]. Code never drops below First, so the
    // subtraction cannot wrap.
    for (unsigned Length = 1; Length <= kMaxCodeLength; Length++) {
      Code = (Code << 1) | Bits->Get(1);
      if (Code - First < Count[Length]) {
        *Symbol = Sorted[Index + (Code - First)];
        return true;
      }
      Index += Count[Length];
      First = (First + Count[Length]) << 1;
    }
    return false;
  }
};

/// The count of code lengths that follow; a count of 0 is followed by the
/// one symbol the code has (no bits), which *Code takes. False for damage.
bool ReadLengthCount(BITS *Bits, unsigned CountBits, unsigned Symbols, CODE *Code,
                     unsigned *Number) {
  *Number = Bits->Get(CountBits);
  if (*Number == 0) {
    Code->Single = true;
    Code->Only = Bits->Get(CountBits);
    return Code->Only < Symbols;
  }
  return *Number <= Symbols;
}

bool ReadPtLengths(BITS *Bits, unsigned Symbols, unsigned CountBits, int Special, CODE *Code) {
  unsigned Number = 0;
  if (!ReadLengthCount(Bits, CountBits, Symbols, Code, &Number)) {
    return false;
  }
  if (Number == 0) {
    return true;
  }
  std::vector<uint8_t> Lengths(Symbols, 0);
  unsigned Index = 0;
  while (Index < Number) {
    unsigned Length = Bits->Get(3);
    // Lengths 0-6 fit the three bits. From 7 on, each further 1 bit adds one and a 0 bit ends the
    // number: 111 0 is 7, 111 10 is 8.
    if (Length == 7) {
      while (Bits->Get(1) == 1) {
        if (++Length > kMaxCodeLength) {
          return false;
        }
      }
    }
    Lengths[Index++] = (uint8_t)Length;
    // Once the first Special lengths are stored, two bits tell how many zero lengths to skip. They
    // are present even when Number equals Special. The position table passes -1, which Index never
    // equals.
    if ((int)Index == Special) {
      unsigned Zeros = Bits->Get(2);
      if (Index + Zeros > Symbols) {
        return false;
      }
      Index += Zeros;
    }
  }
  return Code->Build(Lengths);
}

bool ReadCLengths(BITS *Bits, const CODE &T, CODE *C) {
  unsigned Number = 0;
  if (!ReadLengthCount(Bits, kCBits, kNc, C, &Number)) {
    return false;
  }
  if (Number == 0) {
    return true;
  }
  std::vector<uint8_t> Lengths(kNc, 0);
  unsigned Index = 0;
  while (Index < Number) {
    unsigned Symbol = 0;
    if (!T.Decode(Bits, &Symbol)) {
      return false;
    }
    if (Symbol <= 2) {
      // Symbol 0 skips 1 length, symbol 1 skips 3-18 and symbol 2 skips 20-531. A run may pass
      // Number but not the table's end; the skipped entries are already zero.
      unsigned Zeros = Symbol == 0 ? 1 : Symbol == 1 ? Bits->Get(4) + 3 : Bits->Get(kCBits) + 20;
      if (Index + Zeros > kNc) {
        return false;
      }
      Index += Zeros;
    } else {
      if (Symbol - 2 > kMaxCodeLength) {
        return false;
      }
      Lengths[Index++] = (uint8_t)(Symbol - 2);
    }
  }
  return C->Build(Lengths);
}

EFI_STATUS EFIAPI DecompressGetInfo(EFI_DECOMPRESS_PROTOCOL *, VOID *Source, UINT32 SourceSize,
                                    UINT32 *DestinationSize, UINT32 *ScratchSize) {
  if (Source == nullptr || DestinationSize == nullptr || ScratchSize == nullptr || SourceSize < 8) {
    return EFI_INVALID_PARAMETER;
  }
  uint32_t Compressed = 0;
  std::memcpy(&Compressed, Source, 4);
  // The sum is made in 64 bits, so a huge size field cannot wrap round and pass.
  if ((uint64_t)Compressed + 8 > SourceSize) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(DestinationSize, static_cast<uint8_t *>(Source) + 4, 4);
  *ScratchSize = kScratchSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DecompressDecompress(EFI_DECOMPRESS_PROTOCOL *This, VOID *Source,
                                       UINT32 SourceSize, VOID *Destination, UINT32 DestinationSize,
                                       VOID *Scratch, UINT32 ScratchSize) {
  UINT32 Needed = 0;
  UINT32 ScratchNeeded = 0;
  EFI_STATUS Status = DecompressGetInfo(This, Source, SourceSize, &Needed, &ScratchNeeded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Scratch has to be supplied but is never used, since the decoder works in its own vectors.
  if (Destination == nullptr || Scratch == nullptr || DestinationSize < Needed ||
      ScratchSize < ScratchNeeded) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> Out;
  if (!UefiDecompress(static_cast<const uint8_t *>(Source), SourceSize, &Out)) {
    return EFI_INVALID_PARAMETER;
  }
  // Out holds exactly Needed bytes here, which the check above fitted to DestinationSize.
  std::memcpy(Destination, Out.data(), Out.size());
  return EFI_SUCCESS;
}

EFI_DECOMPRESS_PROTOCOL mDecompress = {DecompressGetInfo, DecompressDecompress};

EFI_STATUS EFIAPI TestExtract(const EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *, const VOID *Input,
                              VOID **Output, UINTN *OutputSize, UINT32 *Authentication) {
  if (Input == nullptr || Output == nullptr || OutputSize == nullptr || Authentication == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint8_t *Section = static_cast<const uint8_t *>(Input);
  uint32_t Size = Section[0] | (Section[1] << 8) | (Section[2] << 16);
  size_t Header = 4;
  // A 24-bit size of all ones means the real size follows as 32 bits, which moves the GUID from
  // offset 4 to 8.
  if (Size == 0xFFFFFF) {
    std::memcpy(&Size, Section + 4, 4);
    Header = 8;
  }
  EFI_GUID Guid;
  std::memcpy(&Guid, Section + Header, sizeof(Guid));
  uint16_t DataOffset = 0;
  std::memcpy(&DataOffset, Section + Header + 16, 2);
  // DataOffset counts from the section's start and must clear the common header plus 20 bytes of
  // GUID, offset and attributes. Keeping it within Size stops the subtraction below from wrapping:
  // Size 100 with offset 24 leaves 76 bytes.
  if (!CompareGuid(&Guid, &kTestExtractorGuid) || DataOffset < Header + 20 || DataOffset > Size) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Bytes = Size - DataOffset;
  EFI_STATUS Status =
      BootServices()->AllocatePool(EfiBootServicesData, Bytes == 0 ? 1 : Bytes, Output);
  if (EFI_ERROR(Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(*Output, Section + DataOffset, Bytes);
  *OutputSize = Bytes;
  *Authentication = 0;
  return EFI_SUCCESS;
}

EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL mExtractor = {TestExtract};

} // namespace

bool UefiDecompress(const uint8_t *Source, size_t SourceSize, std::vector<uint8_t> *Out) {
  if (SourceSize < 8) {
    return false;
  }
  uint32_t Compressed = 0;
  uint32_t Original = 0;
  std::memcpy(&Compressed, Source, 4);
  std::memcpy(&Original, Source + 4, 4);
  if ((uint64_t)Compressed + 8 > SourceSize) {
    return false;
  }
  BITS Bits{Source + 8, Compressed};
  Out->clear();
  Out->reserve(Original);
  CODE T, C, P;
  uint32_t BlockLeft = 0;
  while (Out->size() < Original) {
    // Running far past the stream's end is damage, not data.
    if (Bits.Position > (size_t)Compressed * 8 + 32) {
      return false;
    }
    if (BlockLeft == 0) {
      BlockLeft = Bits.Get(16);
      T = CODE();
      C = CODE();
      P = CODE();
      // An empty block is refused here, as the decrement below would wrap BlockLeft.
      if (BlockLeft == 0 || !ReadPtLengths(&Bits, kNt, kTBits, 3, &T) ||
          !ReadCLengths(&Bits, T, &C) || !ReadPtLengths(&Bits, kNpMax, kPBits, -1, &P)) {
        return false;
      }
    }
    BlockLeft--;
    unsigned Symbol = 0;
    if (!C.Decode(&Bits, &Symbol)) {
      return false;
    }
    if (Symbol < 256) {
      Out->push_back((uint8_t)Symbol);
      continue;
    }
    // Symbol 256 is a match of 3 bytes and 509 one of 256.
    unsigned Length = Symbol - 253;
    unsigned Slot = 0;
    if (!P.Decode(&Bits, &Slot)) {
      return false;
    }
    // Slots 0 and 1 are the distance itself; a higher slot gives the top bit and reads the rest.
    // Slot 3 is 4 plus two bits, so 4-7. Distance 0 means the byte just written.
    size_t Distance = Slot > 1 ? ((size_t)1 << (Slot - 1)) + Bits.Get(Slot - 1) : Slot;
    if (Distance + 1 > Out->size()) {
      return false;
    }
    size_t From = Out->size() - Distance - 1;
    // Copying goes byte by byte because a match may overlap its own output: distance 0 repeats the
    // last byte Length times. A match reaching past Original is cut there.
    for (unsigned I = 0; I < Length && Out->size() < Original; I++) {
      Out->push_back((*Out)[From + I]);
    }
  }
  return true;
}

EFI_STATUS InstallDecompress() {
  EFI_HANDLE Handle = nullptr;
  // The protocol database keeps the interface's address, so mDecompress must have static lifetime.
  return BootServices()->InstallProtocolInterface(&Handle, &gEfiDecompressProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mDecompress);
}

EFI_STATUS InstallTestExtractor() {
  EFI_HANDLE Handle = nullptr;
  // InstallProtocolInterface takes a pointer to a non-const GUID, so the constant is copied first.
  EFI_GUID Guid = kTestExtractorGuid;
  return BootServices()->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE,
                                                  &mExtractor);
}

} // namespace sim
