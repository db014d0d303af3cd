/*
 * Searches a firmware image in memory for a file by GUID or a section by type, through nested
 * volumes and through compressed or GUID-defined sections. The volume walk leads to files, a file
 * with a volume image leads back to the volume walk, and the section walk calls itself on unpacked
 * data. One SEARCH record counts the depth across these calls. A result is a pointer into the
 * caller's buffer or into an unpacked pool buffer; Holder names that buffer, which must outlive
 * the pointer, and buffers without the result are freed on the way back.
 */
#include "update/ImageSearch.h"

#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/Decompress.h"
#include "platform/uefi/Protocol/GuidedSectionExtraction.h"
#include "update/LzmaDecode.h"

namespace {

// Distance between two probes for a volume signature, counted from the end of the last volume
// found and not from the start of the image.
constexpr UINTN kVolumeStep = 4096;
// Only volumes with the plain header (one block-map entry and its end) are searched.
constexpr UINTN kVolumeHeaderLength = 72;
constexpr UINTN kVolumeSignatureOffset = 40;
constexpr UINTN kFileHeaderSize = 24;
constexpr UINTN kLargeFileHeaderSize = 32;
// The section walk inside a file found by GUID ends once fewer than 28 bytes are left; walks over
// other data go on down to 4.
constexpr UINTN kFileSectionsLeast = 28;
constexpr UINTN kSectionHeaderSize = 4;
constexpr UINTN kLargeSectionHeaderSize = 8;
// Five property bytes and the 64-bit uncompressed size come before the LZMA data.
constexpr UINTN kLzmaHeaderSize = 13;
// A 24-bit section size of all ones means that the real size is in the four bytes after the short
// header.
constexpr UINT32 kLargeSectionMark = 0xFFFFFF;
// Nesting is bounded so that a crafted image cannot exhaust the stack;
// real images nest two or three levels.
constexpr UINTN kMaxNesting = 16;

/// What one search carries down its levels.
struct SEARCH {
  // Raised on entry to SearchSections and SearchVolumes and lowered when they leave, so it counts
  // open calls and not containers seen so far. A file's section search has ended before its inner
  // volume is searched, so that volume costs one level, however deep its section was packed.
  UINTN Depth;
};

// Declared ahead because the searches call each other. On success Section points at the section's
// header, not its data, and SectionSize includes that header. A NULL Holder means that no pool
// buffer was needed for the result.
EFI_STATUS SearchSections(SEARCH *Search, const UINT8 *Data, UINTN Length, UINTN StopBelow,
                          UINT8 SectionType, const VOID **Section, UINTN *SectionSize,
                          VOID **Holder);
EFI_STATUS SearchVolumes(SEARCH *Search, const UINT8 *Buffer, UINTN Length,
                         const EFI_GUID *FileGuid, const VOID **File, UINTN *FileSize,
                         VOID **Holder);
EFI_STATUS OpenCompression(SEARCH *Search, const UINT8 *Data, UINTN Size, UINT8 SectionType,
                           const VOID **Section, UINTN *SectionSize, VOID **Holder);

/// One level deeper; FALSE when the image nests deeper than any real one.
BOOLEAN EnterLevel(SEARCH *Search) {
  // A refused level leaves Depth as it was, so the callers return at once without lowering it.
  // With the limit at 16, the 17th open level is refused.
  if (Search->Depth >= kMaxNesting) {
    return FALSE;
  }
  Search->Depth++;
  return TRUE;
}

// Reads byte by byte, so At needs no alignment: the bytes 34 12 00 give 0x1234.
UINT32 Load24(const UINT8 *At) {
  return (UINT32)At[0] | ((UINT32)At[1] << 8) | ((UINT32)At[2] << 16);
}

UINT64 Load64(const UINT8 *At) {
  return (UINT64)ByteLoadU32(At) | ((UINT64)ByteLoadU32(At + 4) << 32);
}

/// Searches pool data of its own; the buffer is kept only when it holds the result.
EFI_STATUS SearchOwnedData(SEARCH *Search, VOID *Data, UINTN Length, UINT8 SectionType,
                           const VOID **Section, UINTN *SectionSize, VOID **Holder) {
  VOID *Inner = nullptr;
  EFI_STATUS Status = SearchSections(Search, static_cast<const UINT8 *>(Data), Length,
                                     kSectionHeaderSize, SectionType, Section, SectionSize, &Inner);
  // No inner buffer means that the section lies directly in Data, so Data must live on and passes
  // to the caller. Otherwise the section lies in a deeper buffer, or nothing was found, and Data
  // can go.
  if (!EFI_ERROR(Status) && Inner == nullptr) {
    *Holder = Data;
    return Status;
  }
  FreeAndNull(&Data);
  *Holder = Inner;
  return Status;
}

/// A GUID-defined section through the extraction protocol its GUID names.
/// *Opened tells an extracted section (whose search answers) from one passed over.
EFI_STATUS OpenGuided(SEARCH *Search, const UINT8 *Data, UINTN HeaderSize, UINT8 SectionType,
                      const VOID **Section, UINTN *SectionSize, VOID **Holder, BOOLEAN *Opened) {
  *Opened = FALSE;
  EFI_GUID Definition;
  // Copied out because a section's GUID need not be aligned in the image. The caller has checked
  // that the section is long enough to hold it.
  CopyMem(&Definition, Data + HeaderSize, sizeof(Definition));
  EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *Extractor = nullptr;
  // The section's GUID is also the GUID of the protocol that can extract it. Without such a
  // protocol Opened stays FALSE and the walk goes on with the next section.
  EFI_STATUS Status = gBS->LocateProtocol(&Definition, nullptr, (VOID **)&Extractor);
  if (EFI_ERROR(Status) || Extractor == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Out = nullptr;
  UINTN OutSize = 0;
  UINT32 Authentication = 0;
  Status = Extractor->ExtractSection(Extractor, Data, &Out, &OutSize, &Authentication);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Out);
    return Status;
  }
  if (Out == nullptr || OutSize > IMAGE_SEARCH_MAX_DECOMPRESSED) {
    FreeAndNull(&Out);
    return EFI_VOLUME_CORRUPTED;
  }
  *Opened = TRUE;
  return SearchOwnedData(Search, Out, OutSize, SectionType, Section, SectionSize, Holder);
}

/// The next section of a run: its size and header size, checked against what is left.
EFI_STATUS SectionBounds(const UINT8 *At, UINTN Left, UINTN *Size, UINTN *HeaderSize) {
  UINT32 Small = Load24(At);
  *HeaderSize = kSectionHeaderSize;
  *Size = Small;
  // The caller guarantees four readable bytes; the large form needs eight, hence the extra check
  // before the size is read.
  if (Small == kLargeSectionMark) {
    if (Left < kLargeSectionHeaderSize) {
      return EFI_VOLUME_CORRUPTED;
    }
    *HeaderSize = kLargeSectionHeaderSize;
    *Size = ByteLoadU32(At + 4);
  }
  // A size below the header's, zero included, would keep the walk from advancing properly, and one
  // above Left would lead past the data. Callers rely on this when they subtract the header size.
  if (*Size < *HeaderSize || *Size > Left) {
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SearchSections(SEARCH *Search, const UINT8 *Data, UINTN Length, UINTN StopBelow,
                          UINT8 SectionType, const VOID **Section, UINTN *SectionSize,
                          VOID **Holder) {
  *Holder = nullptr;
  if (!EnterLevel(Search)) {
    return EFI_VOLUME_CORRUPTED;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  UINTN Offset = 0;
  // Offset stays below Length because the step at the end is taken only when it is smaller than
  // what is left, so the unsigned subtraction cannot wrap.
  while (Length - Offset >= StopBelow && Length - Offset >= kSectionHeaderSize) {
    const UINT8 *At = Data + Offset;
    // Four 0xFF bytes are erased space, not a large section, so the walk ends here with
    // EFI_NOT_FOUND instead of a corruption error.
    if (ByteLoadU32(At) == 0xFFFFFFFF) {
      break;
    }
    UINTN Size = 0;
    UINTN HeaderSize = 0;
    Status = SectionBounds(At, Length - Offset, &Size, &HeaderSize);
    if (EFI_ERROR(Status)) {
      break;
    }
    UINT8 Type = At[3];
    Status = EFI_NOT_FOUND;
    // Compared before anything is opened, so a search for a compression or GUID-defined section
    // finds the section itself and not its contents.
    if (Type == SectionType) {
      *Section = At;
      *SectionSize = Size;
      Status = EFI_SUCCESS;
      break;
    }
    if (Type == EFI_SECTION_GUID_DEFINED && Size >= HeaderSize + sizeof(EFI_GUID)) {
      BOOLEAN Opened = FALSE;
      Status =
          OpenGuided(Search, At, HeaderSize, SectionType, Section, SectionSize, Holder, &Opened);
      // Extracted: its data answers, found or not. Not opened: passed over.
      if (Opened) {
        break;
      }
      Status = EFI_NOT_FOUND;
    } else if (Type == EFI_SECTION_COMPRESSION) {
      Status = OpenCompression(Search, At, Size, SectionType, Section, SectionSize, Holder);
      if (!EFI_ERROR(Status)) {
        break;
      }
      // A section that cannot be opened is passed over.
      Status = EFI_NOT_FOUND;
    }
    // Sections start at multiples of four from the start of Data: a size of 0x15 moves on by 0x18.
    // The last section may lack its padding, which is why reaching the end is no error.
    UINTN Next = (Size + 3) & ~(UINTN)3;
    if (Next >= Length - Offset) {
      break;
    }
    Offset += Next;
  }
  Search->Depth--;
  return Status;
}

EFI_STATUS OpenCompression(SEARCH *Search, const UINT8 *Data, UINTN Size, UINT8 SectionType,
                           const VOID **Section, UINTN *SectionSize, VOID **Holder) {
  *Holder = nullptr;
  UINTN HeaderSize =
      Load24(Data) == kLargeSectionMark ? kLargeSectionHeaderSize : kSectionHeaderSize;
  // The uncompressed length (u32) and the compression type (u8) follow the header.
  UINTN DataOffset = HeaderSize + 5;
  if (Size < DataOffset) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Kind = Data[HeaderSize + 4];
  const UINT8 *Packed = Data + DataOffset;
  UINTN PackedSize = Size - DataOffset;
  // Stored data is searched in place, so no buffer is allocated at this level and Holder can only
  // come from a deeper one.
  if (Kind == EFI_NOT_COMPRESSED) {
    return SearchSections(Search, Packed, PackedSize, kSectionHeaderSize, SectionType, Section,
                          SectionSize, Holder);
  }
  UINTN OutSize = 0;
  VOID *Out = nullptr;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Kind == EFI_STANDARD_COMPRESSION) {
    EFI_DECOMPRESS_PROTOCOL *Decompress = nullptr;
    Status = gBS->LocateProtocol(&gEfiDecompressProtocolGuid, nullptr, (VOID **)&Decompress);
    if (EFI_ERROR(Status) || Decompress == nullptr) {
      return EFI_NOT_FOUND;
    }
    // The protocol takes a 32-bit length; a longer input would be cut short by the cast.
    if (PackedSize > 0xFFFFFFFFu) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT32 DestinationSize = 0;
    UINT32 ScratchSize = 0;
    Status = Decompress->GetInfo(Decompress, const_cast<UINT8 *>(Packed), (UINT32)PackedSize,
                                 &DestinationSize, &ScratchSize);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Both sizes come from the packed data, so they are bounded before memory is allocated for
    // them.
    if (DestinationSize > IMAGE_SEARCH_MAX_DECOMPRESSED ||
        ScratchSize > IMAGE_SEARCH_MAX_DECOMPRESSED) {
      return EFI_BAD_BUFFER_SIZE;
    }
    OutSize = DestinationSize;
    // A size of 0 still asks for one byte, so the NULL test does not depend on what an empty
    // request returns. Either allocation may fail alone, so both pointers are released together.
    Out = MemAlloc(OutSize == 0 ? 1 : OutSize);
    VOID *Scratch = MemAlloc(ScratchSize == 0 ? 1 : ScratchSize);
    if (Out == nullptr || Scratch == nullptr) {
      FreeAndNull(&Out);
      FreeAndNull(&Scratch);
      return EFI_OUT_OF_RESOURCES;
    }
    Status = Decompress->Decompress(Decompress, const_cast<UINT8 *>(Packed), (UINT32)PackedSize,
                                    Out, DestinationSize, Scratch, ScratchSize);
    FreeAndNull(&Scratch);
  } else {
    // Any type other than stored or standard is decoded as LZMA, which needs its 13-byte header
    // and at least one byte of data.
    if (PackedSize < kLzmaHeaderSize + 1) {
      return EFI_INVALID_PARAMETER;
    }
    // Only the low half of the 64-bit size counts; a stream longer than
    // that fails the decoder's exact-size check.
    OutSize = (UINT32)Load64(Packed + 5);
    if (OutSize > IMAGE_SEARCH_MAX_DECOMPRESSED) {
      return EFI_BAD_BUFFER_SIZE;
    }
    Out = MemAlloc(OutSize == 0 ? 1 : OutSize);
    if (Out == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = LzmaDecodeAlone(Packed, PackedSize, Out, OutSize);
  }
  // Both decoders meet here: a failed one gives up the output buffer, a successful one hands it to
  // SearchOwnedData, which then decides who frees it.
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Out);
    return Status;
  }
  return SearchOwnedData(Search, Out, OutSize, SectionType, Section, SectionSize, Holder);
}

/// The files of one volume of VolumeLength bytes whose 72-byte header is at Volume.
EFI_STATUS SearchFiles(SEARCH *Search, const UINT8 *Volume, UINTN VolumeLength,
                       const EFI_GUID *FileGuid, const VOID **File, UINTN *FileSize,
                       VOID **Holder) {
  UINTN Offset = kVolumeHeaderLength;
  // A non-zero value is the offset of an extension header, and the files then start behind it at
  // the next multiple of eight. With the offset 96 and a size of 20, the end at 116 is rounded up
  // to 120.
  UINT16 ExtOffset = ByteLoadU16(Volume + 52);
  if (ExtOffset != 0) {
    BYTE_READER Reader = ByteReaderInit(Volume, VolumeLength);
    if (ExtOffset < kVolumeHeaderLength ||
        !ByteReaderHas(&Reader, ExtOffset, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER))) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT32 ExtSize = ByteReaderU32At(&Reader, (UINTN)ExtOffset + 16);
    if (ExtSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || ExtSize > VolumeLength - ExtOffset) {
      return EFI_VOLUME_CORRUPTED;
    }
    Offset = ((UINTN)ExtOffset + ExtSize + 7) & ~(UINTN)7;
  }
  // Rounding can put Offset past the volume's end, so it is compared first; the subtraction would
  // wrap otherwise.
  while (Offset < VolumeLength && VolumeLength - Offset >= kFileHeaderSize) {
    const UINT8 *At = Volume + Offset;
    // A state byte still at 0xFF belongs to erased space, so no further files follow.
    if (At[23] == 0xFF) {
      break;
    }
    UINTN Left = VolumeLength - Offset;
    UINTN HeaderSize = kFileHeaderSize;
    UINTN Size = Load24(At + 20);
    if ((At[19] & FFS_ATTRIB_LARGE_FILE) != 0) {
      if (Left < kLargeFileHeaderSize) {
        return EFI_VOLUME_CORRUPTED;
      }
      HeaderSize = kLargeFileHeaderSize;
      Size = ByteLoadU32(At + 24);
    }
    if (Size < HeaderSize || Size > Left) {
      return EFI_VOLUME_CORRUPTED;
    }
    EFI_GUID Name;
    CopyMem(&Name, At, sizeof(Name));
    // The name is tested before the type, so a file that wraps a volume can itself be the result.
    // File then points at its header, and FileSize includes that header.
    if (CompareGuid(&Name, FileGuid)) {
      *File = At;
      *FileSize = Size;
      *Holder = nullptr;
      return EFI_SUCCESS;
    }
    if (At[18] == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      const VOID *Image = nullptr;
      UINTN ImageSize = 0;
      VOID *ImageHolder = nullptr;
      EFI_STATUS Status =
          SearchSections(Search, At + HeaderSize, Size - HeaderSize, kSectionHeaderSize,
                         EFI_SECTION_FIRMWARE_VOLUME_IMAGE, &Image, &ImageSize, &ImageHolder);
      // Corruption ends the whole search, and so does nesting that is too deep, which reports the
      // same status. Other failures only mean that this file offers no volume to look into.
      if (Status == EFI_VOLUME_CORRUPTED) {
        return Status;
      }
      if (!EFI_ERROR(Status)) {
        const UINT8 *Section = static_cast<const UINT8 *>(Image);
        // The section search returns the header too, so it is skipped to reach the volume.
        // SectionBounds has made sure that ImageSize is not smaller than Skip.
        UINTN Skip =
            Load24(Section) == kLargeSectionMark ? kLargeSectionHeaderSize : kSectionHeaderSize;
        VOID *InnerHolder = nullptr;
        Status = SearchVolumes(Search, Section + Skip, ImageSize - Skip, FileGuid, File, FileSize,
                               &InnerHolder);
        // The inner search reads from ImageHolder, so it is freed only after that search. If the
        // file was found without a deeper buffer, it lies in the image section's data and
        // ImageHolder passes up.
        if (!EFI_ERROR(Status) && InnerHolder == nullptr) {
          *Holder = ImageHolder;
          return Status;
        }
        FreeAndNull(&ImageHolder);
        // A volume without the file lets the walk go on to the next file; a success in a deeper
        // buffer or a real error ends it.
        if (Status != EFI_NOT_FOUND) {
          *Holder = InnerHolder;
          return Status;
        }
      }
    }
    // Files are aligned to eight bytes from the volume's start, so a size of 0x2D moves on by
    // 0x30.
    UINTN Next = (Size + 7) & ~(UINTN)7;
    if (Next >= Left) {
      break;
    }
    Offset += Next;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS SearchVolumes(SEARCH *Search, const UINT8 *Buffer, UINTN Length,
                         const EFI_GUID *FileGuid, const VOID **File, UINTN *FileSize,
                         VOID **Holder) {
  *Holder = nullptr;
  if (!EnterLevel(Search)) {
    return EFI_VOLUME_CORRUPTED;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  UINTN Base = 0;
  UINTN Step = 0;
  // A step with less than a whole header left cannot hold a volume.
  while (Base + Step < Length && Length - (Base + Step) >= kVolumeHeaderLength) {
    const UINT8 *At = Buffer + Base + Step;
    if (ByteLoadU32(At + kVolumeSignatureOffset) != EFI_FVH_SIGNATURE) {
      Step += kVolumeStep;
      continue;
    }
    UINTN Left = Length - (Base + Step);
    UINT64 VolumeLength = Load64(At + 32);
    UINT16 HeaderLength = ByteLoadU16(At + 48);
    // A length of zero would probe the same place forever. The comparison with Left is done in 64
    // bits, before the length is narrowed to UINTN, and SearchFiles relies on it to stay inside
    // the buffer.
    if (VolumeLength == 0 || VolumeLength < HeaderLength || VolumeLength > Left) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    if (HeaderLength == kVolumeHeaderLength) {
      Status = SearchFiles(Search, At, (UINTN)VolumeLength, FileGuid, File, FileSize, Holder);
      if (Status != EFI_NOT_FOUND) {
        break;
      }
    }
    // Probing restarts right behind the volume, even when that is no multiple of 4096: a volume at
    // 0x1000 with length 0x2400 makes the next probes 0x3400 and 0x4400. Volumes with another
    // header length are stepped over in the same way.
    Base += Step + (UINTN)VolumeLength;
    Step = 0;
  }
  Search->Depth--;
  return Status;
}

// The holder is not freed here because the result may point into it. A NULL holder tells the
// caller that there is no buffer to free.
VOID HandBack(VOID *Holder, VOID **ResultBuffer) {
  if (ResultBuffer != nullptr) {
    *ResultBuffer = Holder;
  }
}

} // namespace

// Returns a file, not a volume: File points at the file's header, and a non-NULL ResultBuffer must
// be kept until the file is no longer used.
EFI_STATUS FindFirmwareVolume(IN const VOID *Buffer, IN UINTN Length, IN const EFI_GUID *FileGuid,
                              OUT const VOID **File, OUT UINTN *FileSize,
                              OUT VOID **ResultBuffer OPTIONAL) {
  if (Buffer == nullptr || Length == 0 || FileGuid == nullptr || File == nullptr ||
      FileSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SEARCH Search = {0};
  VOID *Holder = nullptr;
  EFI_STATUS Status = SearchVolumes(&Search, static_cast<const UINT8 *>(Buffer), Length, FileGuid,
                                    File, FileSize, &Holder);
  HandBack(Holder, ResultBuffer);
  return Status;
}

EFI_STATUS FindFfsFileInImage(IN const VOID *Buffer, IN UINTN Length,
                              IN const EFI_GUID *FileGuid OPTIONAL, IN UINT8 SectionType,
                              OUT const VOID **Section, OUT UINTN *SectionSize,
                              OUT VOID **ResultBuffer OPTIONAL) {
  if (Buffer == nullptr || Length == 0 || Section == nullptr || SectionSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Serves both searches below; the volume search leaves Depth at 0 again, so the section search
  // has the full nesting allowance.
  SEARCH Search = {0};
  const UINT8 *Data = static_cast<const UINT8 *>(Buffer);
  UINTN DataLength = Length;
  UINTN StopBelow = kSectionHeaderSize;
  VOID *FileHolder = nullptr;
  // Without a GUID the buffer itself is taken as a run of sections, with no volume or file header
  // around it.
  if (FileGuid != nullptr) {
    const VOID *File = nullptr;
    UINTN FileSize = 0;
    EFI_STATUS Status =
        SearchVolumes(&Search, Data, Length, FileGuid, &File, &FileSize, &FileHolder);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    const UINT8 *Header = static_cast<const UINT8 *>(File);
    // Raw and pad files have no sections, so walking their bytes as section headers would give
    // meaningless results.
    if (Header[18] == EFI_FV_FILETYPE_RAW || Header[18] == EFI_FV_FILETYPE_FFS_PAD) {
      FreeAndNull(&FileHolder);
      return EFI_NOT_FOUND;
    }
    UINTN HeaderSize =
        (Header[19] & FFS_ATTRIB_LARGE_FILE) != 0 ? kLargeFileHeaderSize : kFileHeaderSize;
    Data = Header + HeaderSize;
    DataLength = FileSize - HeaderSize;
    StopBelow = kFileSectionsLeast;
  }
  VOID *Holder = nullptr;
  EFI_STATUS Status = SearchSections(&Search, Data, DataLength, StopBelow, SectionType, Section,
                                     SectionSize, &Holder);
  // A section found without a buffer of its own lies in the file's data, so the file's buffer is
  // handed on. Otherwise nothing points into that buffer any more and it is freed.
  if (!EFI_ERROR(Status) && Holder == nullptr) {
    Holder = FileHolder;
  } else {
    FreeAndNull(&FileHolder);
  }
  HandBack(Holder, ResultBuffer);
  return Status;
}

// Enters the search at a single compression section. Size counts the section with its header, and
// the type byte is not checked, so the caller must pass a section of that kind.
EFI_STATUS ReadFvSection(IN const VOID *CompressionSection, IN UINTN Size, IN UINT8 SectionType,
                         OUT const VOID **Section, OUT UINTN *SectionSize,
                         OUT VOID **ResultBuffer OPTIONAL) {
  if (CompressionSection == nullptr || Section == nullptr || SectionSize == nullptr ||
      Size < kSectionHeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  SEARCH Search = {0};
  VOID *Holder = nullptr;
  EFI_STATUS Status = OpenCompression(&Search, static_cast<const UINT8 *>(CompressionSection), Size,
                                      SectionType, Section, SectionSize, &Holder);
  HandBack(Holder, ResultBuffer);
  return Status;
}
