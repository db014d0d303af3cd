// Bounds-checked parsing of firmware volumes. Every multi-byte field is read
// with memcpy through Read16/Read24/..., which first check that the bytes
// are there; nothing here casts image bytes to a structure pointer.
#include "sim/storage/FvReader.h"

#include "sim/core/SimCore.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::fv {

namespace {

// The offsets in this code count from these sizes: 24 bytes for the common file header, 32 for the
// large one, whose extra 8 bytes hold the 64-bit size.
constexpr size_t kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
constexpr size_t kLargeFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER2);
constexpr size_t kLzmaHeaderSize = 13;
// A section whose 24-bit size field holds this value keeps its real size in the 32-bit field that
// follows the common header.
constexpr uint32_t kSize24Escape = 0xFFFFFF;

std::string Hex(uint64_t Value) {
  // The longest result is "0x" with 16 digits and the terminator, 19 bytes, so snprintf never has
  // to cut it.
  char Buffer[24];
  std::snprintf(Buffer, sizeof(Buffer), "0x%llX", (unsigned long long)Value);
  return Buffer;
}

/// Records the first fault's message; returns Status for a one-line exit.
EFI_STATUS Fail(std::string *Why, EFI_STATUS Status, const std::string &Message) {
  // Why is optional throughout the reader; callers that want just the status pass nullptr.
  if (Why != nullptr) {
    *Why = Message;
  }
  return Status;
}

EFI_STATUS Corrupt(std::string *Why, const std::string &Message) {
  return Fail(Why, EFI_VOLUME_CORRUPTED, Message);
}

// Callers check Offset + width <= Data.size() first (Has()); these only load.
uint16_t Load16(Bytes Data, size_t Offset) {
  uint16_t V;
  // memcpy allows odd offsets, which a cast pointer would not. The bytes are taken in host order,
  // so the value is the little-endian field of the image on a little-endian host.
  std::memcpy(&V, Data.data() + Offset, 2);
  return V;
}
// Assembled byte by byte because there is no three-byte integer to copy into: bytes 56 34 12 give
// 0x123456.
uint32_t Load24(Bytes Data, size_t Offset) {
  return (uint32_t)Data[Offset] | ((uint32_t)Data[Offset + 1] << 8) |
         ((uint32_t)Data[Offset + 2] << 16);
}
uint32_t Load32(Bytes Data, size_t Offset) {
  uint32_t V;
  std::memcpy(&V, Data.data() + Offset, 4);
  return V;
}
uint64_t Load64(Bytes Data, size_t Offset) {
  uint64_t V;
  std::memcpy(&V, Data.data() + Offset, 8);
  return V;
}
EFI_GUID LoadGuid(Bytes Data, size_t Offset) {
  EFI_GUID G;
  std::memcpy(&G, Data.data() + Offset, sizeof(G));
  return G;
}
// The order of the two tests matters: once Offset is known to be within Data, the subtraction
// cannot wrap, while Offset + Count could wrap for a huge 64-bit Count read from an image and pass
// by mistake.
bool Has(Bytes Data, size_t Offset, uint64_t Count) {
  return Offset <= Data.size() && Count <= Data.size() - Offset;
}

// To must be a power of two, since the mask clears its low bits. Align(13, 8) is (13 + 7) & ~7 =
// 16, and a value already aligned is returned unchanged.
size_t Align(size_t Value, size_t To) {
  return (Value + To - 1) & ~(To - 1);
}

/// log2 of the data alignment a file's attribute bits ask for.
uint32_t FileAlignmentLog2(uint8_t Attributes) {
  static const uint8_t kTable[8] = {0, 4, 7, 9, 10, 12, 15, 16};
  static const uint8_t kTable2[8] = {17, 18, 19, 20, 21, 22, 23, 24};
  // The three alignment bits select the row and the separate ALIGNMENT_2 bit selects the table.
  // Index 3 gives 9 (512 bytes) from the first table, but 20 (1 MiB) from the second.
  unsigned Index = (Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
  return (Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) ? kTable2[Index] : kTable[Index];
}

// True for an empty span as well, because all_of has nothing to refute it.
bool AllBytesAre(Bytes Data, uint8_t Value) {
  return std::all_of(Data.begin(), Data.end(), [Value](uint8_t B) { return B == Value; });
}

/// Reads the file header at Offset and checks it and the file's checksums.
/// *Skip is set (and the checksums left alone) for files that are deleted or
/// whose header or data never became valid.
EFI_STATUS ReadFileHeader(Bytes Vol, const VolumeInfo &Info, size_t Offset, FileInfo *File,
                          bool *Skip, std::string *Why) {
  std::string At = "file at " + Hex(Offset) + ": ";
  // This byte is read before the Has check below, so the caller must have made sure that the 24
  // common header bytes are present; ParseFiles does. The check is still needed because a large
  // header takes 8 bytes more.
  uint8_t Attributes = Vol[Offset + 19];
  size_t HeaderSize = (Attributes & FFS_ATTRIB_LARGE_FILE) ? kLargeFileHeaderSize : kFileHeaderSize;
  if (!Has(Vol, Offset, HeaderSize)) {
    return Corrupt(Why, At + "header runs past the volume");
  }
  uint64_t Size = Load24(Vol, Offset + 20);
  if (Attributes & FFS_ATTRIB_LARGE_FILE) {
    if (!Info.Ffs3) {
      return Corrupt(Why, At + "large file header in a volume without the FFS3 file system");
    }
    // The 64-bit field replaces the 24-bit one entirely for a large file. Reading it here is in
    // bounds because HeaderSize was 32 in the check above.
    Size = Load64(Vol, Offset + 24);
  }
  // Besides keeping the Data length below from wrapping, this guarantees that ParseFiles moves
  // forward by at least a header on each step and so ends.
  if (Size < HeaderSize) {
    return Corrupt(Why, At + "size " + Hex(Size) + " is smaller than its header");
  }
  if (!Has(Vol, Offset, Size)) {
    return Corrupt(Why, At + "size " + Hex(Size) + " runs past the volume");
  }
  // Flash erased to ones records a state by clearing bits, so the byte is inverted to let one set
  // of masks serve both polarities. With ErasedByte 0xFF, a stored 0xF8 becomes 0x07:
  // construction, header valid and data valid.
  uint8_t State = Vol[Offset + 23];
  if (Info.ErasedByte == 0xFF) {
    State = (uint8_t)~State;
  }
  *Skip = (State & (EFI_FILE_HEADER_INVALID | EFI_FILE_DELETED)) != 0 ||
          (State & EFI_FILE_DATA_VALID) == 0 || (State & EFI_FILE_HEADER_VALID) == 0;
  // The fields are filled in even for a skipped file, because ParseFiles needs Size to step over
  // it. For the same reason the size checks above come before the state is looked at: a deleted
  // file with an impossible size still fails the volume.
  File->Name = LoadGuid(Vol, Offset);
  File->Type = Vol[Offset + 18];
  File->Attributes = Attributes;
  File->State = State;
  File->Offset = Offset;
  File->HeaderSize = HeaderSize;
  File->Size = Size;
  File->AlignmentLog2 = FileAlignmentLog2(Attributes);
  File->Data = Vol.subspan(Offset + HeaderSize, Size - HeaderSize);
  if (*Skip) {
    return EFI_SUCCESS;
  }
  // The header sums to zero with State and the file checksum taken as zero.
  uint8_t HeaderSum =
      (uint8_t)(Sum8(Vol.subspan(Offset, HeaderSize)) - Vol[Offset + 23] - Vol[Offset + 17]);
  if (HeaderSum != 0) {
    return Corrupt(Why, At + "header checksum is wrong");
  }
  uint8_t FileChecksum = Vol[Offset + 17];
  // The data checksum covers the bytes after the header and makes their sum zero: data summing to
  // 0x30 needs a stored 0xD0. Without the attribute the field must hold the fixed value, so a
  // stray byte there is refused too.
  if (Attributes & FFS_ATTRIB_CHECKSUM) {
    if ((uint8_t)(Sum8(File->Data) + FileChecksum) != 0) {
      return Corrupt(Why, At + "data checksum is wrong");
    }
  } else if (FileChecksum != FFS_FIXED_CHECKSUM) {
    return Corrupt(Why, At + "file checksum is " + Hex(FileChecksum) +
                            " without the checksum attribute");
  }
  return EFI_SUCCESS;
}

/// The minimum body (after the common header) of section types with a fixed part.
size_t FixedBodySize(uint8_t Type) {
  switch (Type) {
  case EFI_SECTION_COMPRESSION:
    return 5; // UncompressedLength, CompressionType
  case EFI_SECTION_GUID_DEFINED:
    return 20; // SectionDefinitionGuid, DataOffset, Attributes
  case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
    return 16;
  case EFI_SECTION_VERSION:
    return 2;
  default:
    return 0;
  }
}

// One instance is shared by pointer through the whole recursion of Search, so both counters carry
// on across nested streams rather than starting again at each level.
struct SearchState {
  uint8_t Type;
  size_t Remaining; // instances still to pass over
  uint64_t Budget;  // decompressed bytes still allowed for this search
};

// A section found in the caller's own stream is handed back as a span of it;
// one inside opened encapsulation data (gone on return) is copied to *Storage.
EFI_STATUS Search(Bytes Stream, SearchState *State, int Depth, uint32_t Auth, Bytes *Body,
                  std::vector<uint8_t> *Storage, uint32_t *AuthStatus, std::string *Why) {
  // The caller's stream is depth 0, so contents are searched down to depth 8 and a ninth level is
  // refused. This bounds the recursion for images that nest sections endlessly.
  if (Depth > kMaxEncapsulationDepth) {
    return Corrupt(Why, "encapsulation sections nested deeper than " +
                            std::to_string(kMaxEncapsulationDepth));
  }
  // The whole level is split before the first match is tried, so a malformed section makes the
  // search fail even when the wanted one lies before it.
  std::vector<SectionInfo> Sections;
  EFI_STATUS Status = ParseSections(Stream, &Sections, Why);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (const SectionInfo &S : Sections) {
    // The section is tested before it is opened, which gives the depth-first count. For
    // EFI_SECTION_ALL over a GUID-defined section holding PE32 and UI sections, followed by a RAW
    // one, instances 0 to 3 are GUID-defined, PE32, UI and RAW.
    if (State->Type == EFI_SECTION_ALL || S.Type == State->Type) {
      if (State->Remaining == 0) {
        if (Depth == 0) {
          *Body = S.Body;
        } else {
          // S.Body points into the Inner buffer of the calling level, which is destroyed as the
          // recursion unwinds, so the bytes must be copied before returning.
          Storage->assign(S.Body.begin(), S.Body.end());
          *Body = Bytes(*Storage);
        }
        *AuthStatus = Auth;
        return EFI_SUCCESS;
      }
      State->Remaining--;
    }
    if (!IsEncapsulation(S.Type)) {
      continue;
    }
    std::vector<uint8_t> Inner;
    uint32_t Level = 0;
    Status = OpenEncapsulation(S, &Inner, &Level, Why);
    // Contents that cannot be opened do not end the search, since the wanted section may be a
    // later sibling. Sections hidden inside are not counted as instances.
    if (Status == EFI_UNSUPPORTED) {
      continue;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // LzmaDecompress limits a single section; this limits the sum over one search, so many
    // sections of moderate size cannot add up without end. Plain copies of uncompressed and
    // disposable contents count too. Comparing first keeps the unsigned subtraction from wrapping.
    if (Inner.size() > State->Budget) {
      return Corrupt(Why, "decompressed sections exceed " + Hex(kMaxDecompressedBytes) + " bytes");
    }
    State->Budget -= Inner.size();
    // The status bits of each level are ORed on the way down, so a section found deep inside
    // reports what all its enclosing sections contributed, but nothing from siblings already
    // searched.
    Status = Search(Bytes(Inner), State, Depth + 1, Auth | Level, Body, Storage, AuthStatus, Why);
    // Not found means going on with the next sibling, with Remaining already reduced by the
    // matches inside. Success and corruption both end the search at once.
    if (Status != EFI_NOT_FOUND) {
      return Status;
    }
  }
  return EFI_NOT_FOUND;
}

} // namespace

// The sum wraps modulo 256; a checksummed range is valid when it comes to zero.
uint8_t Sum8(Bytes Data) {
  uint8_t Sum = 0;
  for (uint8_t B : Data) {
    Sum = (uint8_t)(Sum + B);
  }
  return Sum;
}

uint16_t Sum16(Bytes Data) {
  uint16_t Sum = 0;
  // The bound I + 1 < size keeps Load16 inside the data; with an odd size the last byte would be
  // left out of the sum. ParseVolumeHeader refuses odd header lengths before it calls this.
  for (size_t I = 0; I + 1 < Data.size(); I += 2) {
    Sum = (uint16_t)(Sum + Load16(Data, I));
  }
  return Sum;
}

std::string GuidToString(const EFI_GUID &G) {
  return sim::GuidToText(G);
}

EFI_STATUS ParseVolumeHeader(Bytes Image, VolumeInfo *Info, std::string *Why) {
  constexpr size_t kFixed = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
  // This first check covers the fixed fields loaded below. HeaderLength comes from the image, so
  // it needs its own check before the bytes it spans are used.
  if (!Has(Image, 0, sizeof(EFI_FIRMWARE_VOLUME_HEADER))) {
    return Corrupt(Why, "image of " + Hex(Image.size()) + " bytes is shorter than a volume header");
  }
  if (Load32(Image, 40) != EFI_FVH_SIGNATURE) {
    return Corrupt(Why, "no volume signature at 0x28");
  }
  if (Image[55] != EFI_FVH_REVISION) {
    return Corrupt(Why, "volume header revision " + Hex(Image[55]));
  }
  VolumeInfo V;
  V.FileSystem = LoadGuid(Image, 16);
  V.Length = Load64(Image, 32);
  V.Attributes = Load32(Image, 44);
  V.HeaderLength = Load16(Image, 48);
  V.ErasedByte = (V.Attributes & EFI_FVB2_ERASE_POLARITY) ? 0xFF : 0x00;
  // The smallest header has one block map entry and the terminator: the structure already contains
  // the first, and the added entry size is for the second. The length must also be even for the
  // 16-bit checksum.
  if (V.HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY) ||
      (V.HeaderLength & 1) != 0 || !Has(Image, 0, V.HeaderLength)) {
    return Corrupt(Why, "header length " + Hex(V.HeaderLength) + " is not valid");
  }
  // The image may be longer than the volume; the bytes beyond Length are ignored from here on.
  if (V.Length < V.HeaderLength || V.Length > Image.size()) {
    return Corrupt(Why, "volume length " + Hex(V.Length) + " does not fit the image of " +
                            Hex(Image.size()) + " bytes");
  }
  Bytes Header = Image.subspan(0, V.HeaderLength);
  if (Sum16(Header) != 0) {
    return Corrupt(Why, "volume header checksum is wrong");
  }
  // The block map ends with {0, 0}; its blocks cover the volume exactly.
  uint64_t Covered = 0;
  // The map starts where the fixed fields end, not at the end of the structure, because the
  // structure includes the first entry.
  size_t Entry = kFixed;
  for (;; Entry += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
    if (!Has(Header, Entry, sizeof(EFI_FV_BLOCK_MAP_ENTRY))) {
      return Corrupt(Why, "block map has no end entry within the header");
    }
    uint32_t Count = Load32(Header, Entry);
    uint32_t Length = Load32(Header, Entry + 4);
    if (Count == 0 && Length == 0) {
      break;
    }
    if (Count == 0 || Length == 0) {
      return Corrupt(Why, "block map entry at " + Hex(Entry) + " is empty");
    }
    // The product is widened to 64 bits since two 32-bit fields can overflow 32: 0x10000 blocks of
    // 0x10000 bytes would otherwise count as 0. For a 1 MiB volume, 256 blocks of 4096 bytes match
    // exactly.
    Covered += (uint64_t)Count * Length;
    // Leaving early stops a long map from growing the total and the vector further; the comparison
    // after the loop then reports the mismatch.
    if (Covered > V.Length) {
      break;
    }
    V.BlockMap.push_back(EFI_FV_BLOCK_MAP_ENTRY{Count, Length});
  }
  if (V.BlockMap.empty() || Covered != V.Length) {
    return Corrupt(Why, "block map does not cover the volume length " + Hex(V.Length));
  }
  // The file system is judged after the checksum and block map, so EFI_UNSUPPORTED means a
  // well-formed header of another kind rather than damage.
  if (CompareGuid(&V.FileSystem, &gEfiFirmwareFileSystem3Guid)) {
    V.Ffs3 = true;
  } else if (!CompareGuid(&V.FileSystem, &gEfiFirmwareFileSystem2Guid)) {
    return Fail(Why, EFI_UNSUPPORTED,
                "file system " + GuidToString(V.FileSystem) + " is not FFS2 or FFS3");
  }
  // Zero means that there is no extended header, and the volume then stays unnamed with HasName
  // false. Otherwise the header must lie behind the main one and, with its full stated size,
  // inside the volume rather than merely inside the image.
  uint16_t ExtOffset = Load16(Image, 52);
  if (ExtOffset != 0) {
    Bytes Vol = Image.subspan(0, V.Length);
    if (ExtOffset < V.HeaderLength ||
        !Has(Vol, ExtOffset, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER))) {
      return Corrupt(Why, "extended header offset " + Hex(ExtOffset) + " is not valid");
    }
    uint32_t ExtSize = Load32(Vol, ExtOffset + 16);
    if (ExtSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || !Has(Vol, ExtOffset, ExtSize)) {
      return Corrupt(Why, "extended header size " + Hex(ExtSize) + " is not valid");
    }
    V.HasName = true;
    V.Name = LoadGuid(Vol, ExtOffset);
  }
  *Info = std::move(V);
  return EFI_SUCCESS;
}

EFI_STATUS ParseFiles(Bytes Image, const VolumeInfo &Info, std::vector<FileInfo> *Files,
                      std::string *Why) {
  if (Info.Length > Image.size()) {
    return Corrupt(Why, "volume length runs past the image");
  }
  Bytes Vol = Image.subspan(0, Info.Length);
  std::vector<FileInfo> Out;
  // File headers sit on 8-byte boundaries counted from the start of the volume. A header length of
  // 72 is aligned already; 74 would put the first file at 80.
  for (size_t Offset = Align(Info.HeaderLength, 8); Offset < Vol.size();) {
    // A tail too short for a header ends the walk in the same way as erased bytes. Bytes that are
    // neither erased nor a valid header are an error, not free space.
    if (!Has(Vol, Offset, kFileHeaderSize) ||
        AllBytesAre(Vol.subspan(Offset, kFileHeaderSize), Info.ErasedByte)) {
      break; // free space up to the end of the volume
    }
    FileInfo File;
    bool Skip = false;
    EFI_STATUS Status = ReadFileHeader(Vol, Info, Offset, &File, &Skip, Why);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (!Skip) {
      Out.push_back(File);
    }
    // Size includes the header and was checked against the volume, so the sum stays within it
    // before rounding. A file at 0x48 of size 0x1D ends at 0x65 and the next one starts at 0x68.
    Offset = Align(Offset + (size_t)File.Size, 8);
  }
  *Files = std::move(Out);
  return EFI_SUCCESS;
}

EFI_STATUS OpenVolume(Bytes Image, Volume *Out, std::string *Why) {
  // Built in a local so that *Out is untouched on failure. The Data spans of the files point into
  // Image, not into V, so moving V leaves them valid.
  Volume V;
  EFI_STATUS Status = ParseVolumeHeader(Image, &V.Info, Why);
  if (!EFI_ERROR(Status)) {
    Status = ParseFiles(Image, V.Info, &V.Files, Why);
  }
  if (!EFI_ERROR(Status)) {
    *Out = std::move(V);
  }
  return Status;
}

const FileInfo *FindFile(const Volume &V, const EFI_GUID &Name) {
  for (const FileInfo &File : V.Files) {
    // Pad files are in the list but can't be found by name, as they are filler and their names
    // identify nothing. The result points into V.Files and lasts as long as that vector is
    // unchanged.
    if (File.Type != EFI_FV_FILETYPE_FFS_PAD && CompareGuid(&File.Name, &Name)) {
      return &File;
    }
  }
  return nullptr;
}

bool FileHasSections(uint8_t FileType) {
  return FileType != EFI_FV_FILETYPE_RAW && FileType != EFI_FV_FILETYPE_FFS_PAD &&
         FileType != EFI_FV_FILETYPE_ALL;
}

// Search opens what this accepts, so it must agree with the branches of OpenEncapsulation. A type
// added here alone would come back as unsupported and be passed over.
bool IsEncapsulation(uint8_t SectionType) {
  return SectionType == EFI_SECTION_COMPRESSION || SectionType == EFI_SECTION_GUID_DEFINED ||
         SectionType == EFI_SECTION_DISPOSABLE;
}

EFI_STATUS ParseSections(Bytes Stream, std::vector<SectionInfo> *Sections, std::string *Why) {
  std::vector<SectionInfo> Out;
  // Offset is aligned inside the condition, so padding after the last section ends the loop
  // cleanly: a 5-byte section in an 8-byte stream moves Offset to 5, then 8. An empty stream
  // succeeds with no sections.
  for (size_t Offset = 0; (Offset = Align(Offset, 4)) < Stream.size();) {
    std::string At = "section at " + Hex(Offset) + ": ";
    if (!Has(Stream, Offset, sizeof(EFI_COMMON_SECTION_HEADER))) {
      return Corrupt(Why, At + "header runs past the end");
    }
    SectionInfo S;
    S.Offset = Offset;
    S.Type = Stream[Offset + 3];
    S.Size = Load24(Stream, Offset);
    S.HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
    if (S.Size == kSize24Escape) {
      if (!Has(Stream, Offset, sizeof(EFI_COMMON_SECTION_HEADER2))) {
        return Corrupt(Why, At + "large header runs past the end");
      }
      S.Size = Load32(Stream, Offset + 4);
      S.HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
    }
    // This also keeps the size from being zero, which would leave the loop standing still, and the
    // Body length from wrapping.
    if (S.Size < S.HeaderSize + FixedBodySize(S.Type)) {
      return Corrupt(Why, At + "size " + Hex(S.Size) + " is smaller than its header");
    }
    if (!Has(Stream, Offset, S.Size)) {
      return Corrupt(Why,
                     At + "size " + Hex(S.Size) + " runs past the end at " + Hex(Stream.size()));
    }
    S.Body = Stream.subspan(Offset + S.HeaderSize, S.Size - S.HeaderSize);
    if (S.Type == EFI_SECTION_GUID_DEFINED) {
      // DataOffset counts from the start of the section, so it must clear the common header and
      // the 20 fixed bytes: at least 24, or 28 with the large header. Equal to Size is allowed and
      // means empty data.
      uint16_t DataOffset = Load16(S.Body, 16);
      if (DataOffset < S.HeaderSize + 20 || DataOffset > S.Size) {
        return Corrupt(Why, At + "GUID-defined data offset " + Hex(DataOffset) + " is not valid");
      }
    }
    Out.push_back(S);
    Offset += (size_t)S.Size;
  }
  *Sections = std::move(Out);
  return EFI_SUCCESS;
}

EFI_STATUS OpenEncapsulation(const SectionInfo &S, std::vector<uint8_t> *Inner,
                             uint32_t *AuthStatus, std::string *Why) {
  *AuthStatus = 0;
  std::string At = "section at " + Hex(S.Offset) + ": ";
  if (S.Type == EFI_SECTION_DISPOSABLE) {
    Inner->assign(S.Body.begin(), S.Body.end());
    return EFI_SUCCESS;
  }
  if (S.Type == EFI_SECTION_COMPRESSION) {
    // These loads rely on S coming from ParseSections, which made sure that the 5 fixed bytes are
    // there.
    uint32_t Length = Load32(S.Body, 0);
    uint8_t Kind = S.Body[4];
    Bytes Data = S.Body.subspan(5);
    if (Kind == EFI_STANDARD_COMPRESSION) {
      return Fail(Why, EFI_UNSUPPORTED, At + "standard compression is not supported");
    }
    if (Kind != EFI_NOT_COMPRESSED || Length != Data.size()) {
      return Corrupt(Why, At + "compression type " + Hex(Kind) + " with length " + Hex(Length) +
                              " is not valid");
    }
    Inner->assign(Data.begin(), Data.end());
    return EFI_SUCCESS;
  }
  if (S.Type != EFI_SECTION_GUID_DEFINED) {
    return Fail(Why, EFI_UNSUPPORTED, At + "not an encapsulation section");
  }
  EFI_GUID Definition = LoadGuid(S.Body, 0);
  uint16_t DataOffset = Load16(S.Body, 16);
  uint16_t Attributes = Load16(S.Body, 18);
  // Body starts after the common header while DataOffset counts from before it, hence the
  // subtraction: offset 24 with a 4-byte header is byte 20 of Body.
  Bytes Data = S.Body.subspan(DataOffset - S.HeaderSize); // ParseSections checked the offset
  // LZMA is matched before the processing-required test, because that attribute would otherwise
  // turn away the one processed format this reader can open.
  if (CompareGuid(&Definition, &gLzmaCustomDecompressGuid)) {
    EFI_STATUS Status = LzmaDecompress(Data, Inner, Why);
    if (EFI_ERROR(Status) && Why != nullptr) {
      *Why = At + *Why;
    }
    return Status;
  }
  if (Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) {
    return Fail(Why, EFI_UNSUPPORTED,
                At + "GUID " + GuidToString(Definition) + " needs processing");
  }
  if (Attributes & EFI_GUIDED_SECTION_AUTH_STATUS_VALID) {
    // Signed data this firmware has no verifier for.
    *AuthStatus = EFI_AUTH_STATUS_IMAGE_SIGNED | EFI_AUTH_STATUS_NOT_TESTED;
  }
  Inner->assign(Data.begin(), Data.end());
  return EFI_SUCCESS;
}

EFI_STATUS FindSectionView(Bytes Stream, uint8_t Type, size_t Instance, Bytes *Body,
                           std::vector<uint8_t> *Storage, uint32_t *AuthStatus, std::string *Why) {
  // Each call starts with a full budget and walks from the beginning, so asking for successive
  // instances opens the same encapsulations again.
  SearchState State{Type, Instance, kMaxDecompressedBytes};
  uint32_t Auth = 0;
  Bytes Found;
  EFI_STATUS Status = Search(Stream, &State, 0, 0, &Found, Storage, &Auth, Why);
  if (Status == EFI_SUCCESS) {
    *Body = Found;
    *AuthStatus = Auth;
  } else if (Status == EFI_NOT_FOUND && Why != nullptr) {
    *Why = "no section of type " + Hex(Type) + " instance " + std::to_string(Instance);
  }
  return Status;
}

EFI_STATUS FindSection(Bytes Stream, uint8_t Type, size_t Instance, std::vector<uint8_t> *Body,
                       uint32_t *AuthStatus, std::string *Why) {
  std::vector<uint8_t> Storage;
  Bytes Found;
  EFI_STATUS Status = FindSectionView(Stream, Type, Instance, &Found, &Storage, AuthStatus, Why);
  if (Status == EFI_SUCCESS) {
    // Equal pointers mean that the search had to copy the section, so the buffer can be handed
    // over without a second copy. Otherwise Found lies in Stream and its bytes are copied, leaving
    // *Body independent of the stream.
    if (Found.data() == Storage.data()) {
      *Body = std::move(Storage);
    } else {
      Body->assign(Found.begin(), Found.end());
    }
  }
  return Status;
}

EFI_STATUS LzmaDecompress(Bytes In, std::vector<uint8_t> *Out, std::string *Why) {
  if (In.size() < kLzmaHeaderSize) {
    return Corrupt(Why, "LZMA data shorter than its header");
  }
  uint8_t Properties = In[0];
  uint32_t Dictionary = Load32(In, 1);
  uint64_t Size = Load64(In, 5);
  // The byte packs three parameters as (pb * 5 + lp) * 9 + lc, so valid values end at 224. For
  // example 93 unpacks below to lc 3, lp 0 and pb 2.
  if (Properties >= 9 * 5 * 5) {
    return Corrupt(Why, "LZMA properties byte " + Hex(Properties) + " is not valid");
  }
  // An unknown size is stored as all ones, so this comparison refuses it too. It must come before
  // the output buffer of Size bytes is allocated.
  if (Size > kMaxDecompressedBytes) {
    return Corrupt(Why, "LZMA uncompressed size " + Hex(Size) + " is unknown or too large");
  }
  lzma_options_lzma Options{};
  Options.lc = Properties % 9;
  Options.lp = (Properties / 9) % 5;
  Options.pb = Properties / 45;
  // The output is the whole history a match can reach back into, so a larger
  // dictionary than the output is never needed (and a forged one must not be
  // allocated).
  Options.dict_size =
      (uint32_t)std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(Dictionary, Size));
  // The decoder is told the exact size and that an end marker may still follow, so streams written
  // either way finish with LZMA_STREAM_END.
  Options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(Options, Size);
  lzma_filter Filters[2] = {{LZMA_FILTER_LZMA1EXT, &Options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream Stream = LZMA_STREAM_INIT;
  // liblzma applies limits of its own that the range check above doesn't, such as lc + lp being at
  // most 4.
  if (lzma_raw_decoder(&Stream, Filters) != LZMA_OK) {
    lzma_end(&Stream);
    return Corrupt(Why, "LZMA properties are not valid");
  }
  std::vector<uint8_t> Data((size_t)Size);
  Stream.next_in = In.data() + kLzmaHeaderSize;
  Stream.avail_in = In.size() - kLzmaHeaderSize;
  Stream.next_out = Data.data();
  Stream.avail_out = Data.size();
  // All input and the whole output buffer are supplied at once, so one call must finish. Anything
  // but LZMA_STREAM_END, including LZMA_OK when the input runs out early, counts as malformed.
  lzma_ret Ret = lzma_code(&Stream, LZMA_FINISH);
  uint64_t Produced = Stream.total_out;
  lzma_end(&Stream);
  if (Ret != LZMA_STREAM_END || Produced != Size) {
    return Corrupt(Why, "LZMA data is truncated or malformed (" + std::to_string(Produced) +
                            " of " + std::to_string(Size) + " bytes)");
  }
  *Out = std::move(Data);
  return EFI_SUCCESS;
}

} // namespace sim::fv
