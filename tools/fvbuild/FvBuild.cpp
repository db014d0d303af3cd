// Volume, file and section layout. All multi-byte fields are written
// little-endian byte by byte, so the output does not depend on the host.
#include "tools/fvbuild/FvBuild.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

namespace fvbuild {

/// A section stream; InFile places sections on their alignment (the stream
/// of an encapsulation moves when it is extracted, so alignment means nothing there).
static std::vector<uint8_t> BuildStream(const std::vector<Section> &Sections, bool InFile);

namespace {

constexpr uint32_t kSize24Limit =
    0xFFFFFF; // a 24-bit size field of this value selects the large form
// 56 bytes of fixed fields and two 8-byte map entries, the second a terminator, make 72. This is a
// multiple of 8, so the first file starts aligned.
constexpr size_t kVolumeHeaderLength =
    offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 2 * sizeof(EFI_FV_BLOCK_MAP_ENTRY);
constexpr size_t kFileHeader = sizeof(EFI_FFS_FILE_HEADER);
constexpr size_t kLargeFileHeader = sizeof(EFI_FFS_FILE_HEADER2);
// Pad files carry no name of their own.
constexpr EFI_GUID kPadFileName = {
    0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

void Put16(std::vector<uint8_t> &Out, uint16_t V) {
  Out.push_back((uint8_t)V);
  Out.push_back((uint8_t)(V >> 8));
}
void Put24(std::vector<uint8_t> &Out, uint32_t V) {
  Out.push_back((uint8_t)V);
  Out.push_back((uint8_t)(V >> 8));
  Out.push_back((uint8_t)(V >> 16));
}
void Put32(std::vector<uint8_t> &Out, uint32_t V) {
  Put16(Out, (uint16_t)V);
  Put16(Out, (uint16_t)(V >> 16));
}
void Put64(std::vector<uint8_t> &Out, uint64_t V) {
  Put32(Out, (uint32_t)V);
  Put32(Out, (uint32_t)(V >> 32));
}
void PutGuid(std::vector<uint8_t> &Out, const EFI_GUID &G) {
  Put32(Out, G.Data1);
  Put16(Out, G.Data2);
  Put16(Out, G.Data3);
  Out.insert(Out.end(), G.Data4, G.Data4 + 8);
}
void Append(std::vector<uint8_t> &Out, const std::vector<uint8_t> &Data) {
  Out.insert(Out.end(), Data.begin(), Data.end());
}

uint8_t Sum8(const uint8_t *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t I = 0; I < Size; I++) {
    Sum = (uint8_t)(Sum + Data[I]);
  }
  return Sum;
}

size_t Align(size_t Value, size_t To) {
  return (Value + To - 1) / To * To;
}

/// Writes the common header of a section whose fixed part (beyond the common
/// header) is Fixed bytes and whose data is Data bytes; the large form when
/// the small one cannot hold the size.
void PutSectionHeader(std::vector<uint8_t> &Out, uint8_t Type, size_t Fixed, size_t Data,
                      size_t *HeaderSize) {
  // The size counts the header itself. A section of exactly 0xFFFFFF bytes already needs the large
  // form, because that value is its mark.
  uint64_t Small = sizeof(EFI_COMMON_SECTION_HEADER) + Fixed + Data;
  if (Small < kSize24Limit) {
    Put24(Out, (uint32_t)Small);
    Out.push_back(Type);
    *HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER) + Fixed;
    return;
  }
  uint64_t Large = sizeof(EFI_COMMON_SECTION_HEADER2) + Fixed + Data;
  if (Large > UINT32_MAX) {
    throw BuildError(0, "section of " + std::to_string(Large) + " bytes is too large");
  }
  Put24(Out, kSize24Limit);
  Out.push_back(Type);
  Put32(Out, (uint32_t)Large);
  *HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2) + Fixed;
}

// Builds one section with its header. Encapsulating kinds first build their children through
// BuildStream, which calls back here for each child; the contents come before the header because
// it records their final size.
std::vector<uint8_t> BuildSection(const Section &S) {
  std::vector<uint8_t> Out;
  size_t HeaderSize = 0;
  switch (S.What) {
  case Section::Kind::Leaf:
    PutSectionHeader(Out, S.Type, 0, S.Body.size(), &HeaderSize);
    Append(Out, S.Body);
    break;
  case Section::Kind::Lzma:
  case Section::Kind::Guided: {
    std::vector<uint8_t> Data = BuildStream(S.Children, false);
    if (S.What == Section::Kind::Lzma) {
      Data = LzmaCompress(Data);
    }
    // The fixed 20 bytes are the GUID, the data offset and the attributes, so HeaderSize comes
    // back as 24, or 28 in the large form.
    PutSectionHeader(Out, EFI_SECTION_GUID_DEFINED, 20, Data.size(), &HeaderSize);
    PutGuid(Out, S.What == Section::Kind::Lzma ? gLzmaCustomDecompressGuid : S.Guid);
    Put16(Out, (uint16_t)HeaderSize); // the data follows the header directly
    Put16(Out, S.What == Section::Kind::Lzma ? EFI_GUIDED_SECTION_PROCESSING_REQUIRED
                                             : S.GuidAttributes);
    Append(Out, Data);
    break;
  }
  case Section::Kind::Compression: {
    std::vector<uint8_t> Data = BuildStream(S.Children, false);
    if (Data.size() > UINT32_MAX) {
      throw BuildError(0, "compression section contents are too large");
    }
    // Taken before Data is replaced by its compressed form.
    uint32_t Uncompressed = (uint32_t)Data.size();
    if (S.CompressionType == EFI_STANDARD_COMPRESSION) {
      Data = EfiCompress(Data);
    } else if (S.CompressionType != EFI_NOT_COMPRESSED) {
      Data = LzmaCompress(Data);
    }
    PutSectionHeader(Out, EFI_SECTION_COMPRESSION, 5, Data.size(), &HeaderSize);
    Put32(Out, Uncompressed);
    Out.push_back(S.CompressionType);
    Append(Out, Data);
    break;
  }
  }
  return Out;
}

std::vector<uint8_t> Utf16Bytes(const std::u16string &Text) {
  std::vector<uint8_t> Out;
  for (char16_t C : Text) {
    Put16(Out, C);
  }
  Put16(Out, 0);
  return Out;
}

/// FFS attribute bits for a data alignment.
uint8_t AlignmentBits(uint32_t Alignment, int Line) {
  static const uint32_t kTable[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
  if (Alignment == 1 || Alignment == 2 || Alignment == 4 || Alignment == 8) {
    return 0; // every file's data is 8-byte aligned already
  }
  // Both scales share the 3-bit index: 4K is entry 5 of the table, while 256K is 128K << 1, so
  // index 1 with the second flag. A value between the steps, such as 32, is refused rather than
  // rounded up.
  for (uint8_t I = 0; I < 8; I++) {
    if (Alignment == kTable[I]) {
      return (uint8_t)(I << FFS_ATTRIB_DATA_ALIGNMENT_SHIFT);
    }
    if (Alignment == (128u << 10) << I) {
      return (uint8_t)((I << FFS_ATTRIB_DATA_ALIGNMENT_SHIFT) | FFS_ATTRIB_DATA_ALIGNMENT_2);
    }
  }
  throw BuildError(Line, "file alignment " + std::to_string(Alignment) +
                             " is not one of 1, 16, 128, 512, 1K, 4K, 32K, 64K, 128K ... 16M");
}

/// The data alignment a file needs: its own, or more for its sections.
uint32_t FileAlignment(const File &F) {
  // BuildStream aligns sections relative to the start of the file's data, so that start must be
  // aligned as strictly as the strictest section.
  uint32_t Alignment = F.Alignment;
  for (const Section &S : F.Sections) {
    Alignment = std::max(Alignment, S.Alignment);
  }
  return Alignment;
}

// Rounds up when V is not a power of two. V must not exceed 2^31; BuildVolume has AlignmentBits
// check it first.
uint32_t Log2(uint32_t V) {
  uint32_t L = 0;
  while ((1u << L) < V) {
    L++;
  }
  return L;
}

// Size includes the file header, so it must be at least kFileHeader or the subtraction wraps
// around.
File PadFile(size_t Size, uint8_t Erased) {
  File Pad;
  Pad.Name = kPadFileName;
  Pad.Type = EFI_FV_FILETYPE_FFS_PAD;
  Pad.Data.assign(Size - kFileHeader, Erased);
  return Pad;
}

} // namespace

Section LeafSection(uint8_t Type, std::vector<uint8_t> Body) {
  Section S;
  S.Type = Type;
  S.Body = std::move(Body);
  return S;
}

Section RawSection(std::vector<uint8_t> Data) {
  return LeafSection(EFI_SECTION_RAW, std::move(Data));
}

Section Pe32Section(std::vector<uint8_t> Image) {
  return LeafSection(EFI_SECTION_PE32, std::move(Image));
}

// The sub-type GUID becomes the first 16 bytes of the body, so BuildSection can treat the result
// as a plain leaf.
Section FreeformSection(const EFI_GUID &SubType, const std::vector<uint8_t> &Data) {
  std::vector<uint8_t> Body;
  PutGuid(Body, SubType);
  Append(Body, Data);
  return LeafSection(EFI_SECTION_FREEFORM_SUBTYPE_GUID, std::move(Body));
}

Section UiSection(const std::u16string &Name) {
  return LeafSection(EFI_SECTION_USER_INTERFACE, Utf16Bytes(Name));
}

Section VersionSection(uint16_t BuildNumber, const std::u16string &Text) {
  std::vector<uint8_t> Body;
  Put16(Body, BuildNumber);
  Append(Body, Utf16Bytes(Text));
  return LeafSection(EFI_SECTION_VERSION, std::move(Body));
}

// BuildSection writes its own fixed GUID and attributes for this kind, so changing those two
// fields here alone does not alter the output.
Section LzmaSection(std::vector<Section> Children) {
  Section S;
  S.What = Section::Kind::Lzma;
  S.Type = EFI_SECTION_GUID_DEFINED;
  S.Guid = gLzmaCustomDecompressGuid;
  S.GuidAttributes = EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
  S.Children = std::move(Children);
  return S;
}

Section GuidedSection(const EFI_GUID &Definition, uint16_t Attributes,
                      std::vector<Section> Children) {
  Section S;
  S.What = Section::Kind::Guided;
  S.Type = EFI_SECTION_GUID_DEFINED;
  S.Guid = Definition;
  S.GuidAttributes = Attributes;
  S.Children = std::move(Children);
  return S;
}

Section CompressionSection(std::vector<Section> Children, uint8_t Type) {
  Section S;
  S.What = Section::Kind::Compression;
  S.CompressionType = Type;
  S.Type = EFI_SECTION_COMPRESSION;
  S.Children = std::move(Children);
  return S;
}

// Reads the alignment exponent from the volume's attributes (bytes 44 to 47, little-endian) so
// that the volume stays aligned inside its file. An exponent of 12 gives 4096; the cap of 24 gives
// 16M, the largest alignment a file can state. An image too short for a volume header gets 1.
Section FvImageSection(std::vector<uint8_t> VolumeImage) {
  uint32_t Log2 = 0;
  if (VolumeImage.size() >= sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    uint32_t Attributes = VolumeImage[44] | VolumeImage[45] << 8 | VolumeImage[46] << 16 |
                          (uint32_t)VolumeImage[47] << 24;
    Log2 = std::min<uint32_t>((Attributes & EFI_FVB2_ALIGNMENT) >> EFI_FVB2_ALIGNMENT_SHIFT, 24);
  }
  Section S = LeafSection(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, std::move(VolumeImage));
  S.Alignment = 1u << Log2;
  return S;
}

std::vector<uint8_t> BuildSections(const std::vector<Section> &Sections) {
  return BuildStream(Sections, true);
}

// Joins the sections, starting each on a multiple of 4. The zero bytes between them are in no
// section's size, and none follow the last.
static std::vector<uint8_t> BuildStream(const std::vector<Section> &Sections, bool InFile) {
  std::vector<uint8_t> Out;
  for (const Section &S : Sections) {
    Out.resize(Align(Out.size(), 4), 0);
    std::vector<uint8_t> Bytes = BuildSection(S);
    if (InFile && S.Alignment > 4) {
      // The alignment applies to what follows the common header, so its length matters. A small
      // section cannot have the size 0xFFFFFF, so these three bytes identify the large form.
      size_t Header = (Bytes[0] == 0xFF && Bytes[1] == 0xFF && Bytes[2] == 0xFF)
                          ? sizeof(EFI_COMMON_SECTION_HEADER2)
                          : sizeof(EFI_COMMON_SECTION_HEADER);
      // With an empty Out, a 4-byte header and an alignment of 16, Misaligned is 4 and Pad is 12:
      // the raw section fills 12 bytes, and the data lands at 16.
      size_t Misaligned = (Out.size() + Header) % S.Alignment;
      if (Misaligned != 0) {
        // Both sizes are multiples of 4 and the alignment a power of two of
        // at least 8, so the gap is a whole number of words.
        size_t Pad = S.Alignment - Misaligned;
        while (Pad < sizeof(EFI_COMMON_SECTION_HEADER)) {
          Pad += S.Alignment;
        }
        Put24(Out, (uint32_t)Pad);
        Out.push_back(EFI_SECTION_RAW);
        Out.resize(Out.size() + Pad - sizeof(EFI_COMMON_SECTION_HEADER), 0);
      }
    }
    Append(Out, Bytes);
  }
  return Out;
}

// Builds a header and the data behind it. The caller chooses Large, since the small form keeps
// only 24 bits of the size. F.Data counts only when F has no sections.
std::vector<uint8_t> BuildFile(const File &F, bool ErasePolarity, bool Large) {
  std::vector<uint8_t> Data = F.Sections.empty() ? F.Data : BuildSections(F.Sections);
  uint8_t Attributes = AlignmentBits(FileAlignment(F), F.Line);
  if (F.Checksum) {
    Attributes |= FFS_ATTRIB_CHECKSUM;
  }
  if (F.Fixed) {
    Attributes |= FFS_ATTRIB_FIXED;
  }
  std::vector<uint8_t> Out;
  PutGuid(Out, F.Name);
  Out.push_back(0); // header checksum, below
  Out.push_back(0); // file checksum, below
  Out.push_back(F.Type);
  if (Large) {
    Out.push_back(Attributes | FFS_ATTRIB_LARGE_FILE);
    Put24(Out, 0);
    Out.push_back(0); // state, below
    Put64(Out, kLargeFileHeader + Data.size());
  } else {
    Out.push_back(Attributes);
    Put24(Out, (uint32_t)(kFileHeader + Data.size()));
    Out.push_back(0);
  }
  // Taken while both checksum bytes and the state are still 0, because the header checksum is
  // defined with them counted as zero. Filling in byte 17 or 23 earlier would change the sum.
  Out[16] = (uint8_t)(0 - Sum8(Out.data(), Out.size()));
  Out[17] = F.Checksum ? (uint8_t)(0 - Sum8(Data.data(), Data.size())) : FFS_FIXED_CHECKSUM;
  // Header construction, header valid and data valid written, in the
  // polarity of the flash (bits are set by clearing them when erased is 1).
  uint8_t State = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  // The state 0x07 is stored as 0xF8 when the erase polarity is 1.
  Out[23] = ErasePolarity ? (uint8_t)~State : State;
  Append(Out, Data);
  return Out;
}

// Lays out the files first and writes the volume header last, because the header depends on them:
// a large file selects FFS3, an aligned file can raise the volume's alignment, and the size may
// follow from the space used. Offset counts from the start of the volume, Body from the end of its
// header.
std::vector<uint8_t> BuildVolume(const Volume &V) {
  if (V.BlockSize == 0 || V.BlockSize % 8 != 0) {
    throw BuildError(V.Line,
                     "block size " + std::to_string(V.BlockSize) + " is not a multiple of 8");
  }
  bool Polarity = (V.Attributes & EFI_FVB2_ERASE_POLARITY) != 0;
  uint8_t Erased = Polarity ? 0xFF : 0x00;
  uint32_t Attributes = V.Attributes;
  bool Ffs3 = V.Ffs3;
  std::vector<uint8_t> Body; // everything after the volume header
  size_t Offset = kVolumeHeaderLength;
  uint16_t ExtHeaderOffset = 0;
  // Offset is where the next file may begin and can lie past the end of Body. The resize fills
  // that gap with erased bytes when the next file arrives, so nothing is added after the last one.
  auto Place = [&](const std::vector<uint8_t> &FileBytes) {
    Body.resize(Offset - kVolumeHeaderLength, Erased);
    Append(Body, FileBytes);
    Offset = Align(Offset + FileBytes.size(), 8);
  };
  // The name sits in an extended header, carried as the data of a pad file. Placed first, at 72,
  // it puts that header at 72 + 24 = 96, which the volume header records.
  if (V.HasName) {
    std::vector<uint8_t> Ext;
    PutGuid(Ext, V.Name);
    Put32(Ext, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER));
    File Pad;
    Pad.Name = kPadFileName;
    Pad.Type = EFI_FV_FILETYPE_FFS_PAD;
    Pad.Data = Ext;
    ExtHeaderOffset = (uint16_t)(Offset + kFileHeader);
    Place(BuildFile(Pad, Polarity, false));
  }
  for (const File &F : V.Files) {
    std::vector<uint8_t> Data = F.Sections.empty() ? F.Data : BuildSections(F.Sections);
    bool Large = kFileHeader + Data.size() >= kSize24Limit;
    Ffs3 = Ffs3 || Large;
    size_t Header = Large ? kLargeFileHeader : kFileHeader;
    uint32_t Needed = FileAlignment(F);
    AlignmentBits(Needed, F.Line); // rejects alignments the attribute bits cannot express
    uint32_t Alignment = std::max<uint32_t>(Needed, 8);
    if ((Offset + Header) % Alignment != 0) {
      // The smallest pad file that moves this file's data to the boundary.
      size_t DataAt = Align(Offset + kFileHeader + Header, Alignment);
      // With Offset 72 and an alignment of 128, DataAt is Align(72 + 24 + 24, 128) = 128. The pad
      // file takes 128 - 24 - 72 = 32 bytes, its own header included, and the real file starts at
      // 104.
      Place(BuildFile(PadFile(DataAt - Header - Offset, Erased), Polarity, false));
    }
    // The field holds the exponent, so shifted values compare directly. A stricter alignment
    // already in V.Attributes stays.
    uint32_t Wanted = Log2(Alignment) << EFI_FVB2_ALIGNMENT_SHIFT;
    if (Wanted > (Attributes & EFI_FVB2_ALIGNMENT)) {
      Attributes =
          (Attributes & ~EFI_FVB2_ALIGNMENT) | Wanted; // the volume must be aligned as its files
    }
    // The copy carries finished data so that BuildFile does not build the sections again. Without
    // them it can no longer see their alignment, so Needed becomes the file's own.
    File Copy = F;
    Copy.Sections.clear();
    Copy.Data = std::move(Data);
    Copy.Alignment = Needed;
    Place(BuildFile(Copy, Polarity, Large));
  }
  uint64_t Used = kVolumeHeaderLength + Body.size();
  uint64_t Size = V.Size;
  // Size 0 asks for the fewest blocks that hold everything: 5000 bytes used in blocks of 4096 give
  // 8192.
  if (Size == 0) {
    Size = std::max<uint64_t>(V.BlockSize, (Used + V.BlockSize - 1) / V.BlockSize * V.BlockSize);
  } else if (Size % V.BlockSize != 0) {
    throw BuildError(V.Line, "volume size " + std::to_string(Size) + " is not a whole number of " +
                                 std::to_string(V.BlockSize) + "-byte blocks");
  } else if (Size < Used) {
    throw BuildError(V.Line, "volume size " + std::to_string(Size) +
                                 " is too small: the files need " + std::to_string(Used) +
                                 " bytes");
  }
  if (Size / V.BlockSize > UINT32_MAX) {
    throw BuildError(V.Line, "volume has too many blocks");
  }
  std::vector<uint8_t> Out;
  Out.reserve((size_t)Size);
  Out.resize(16, 0); // ZeroVector
  PutGuid(Out, Ffs3 ? gEfiFirmwareFileSystem3Guid : gEfiFirmwareFileSystem2Guid);
  Put64(Out, Size);
  Put32(Out, EFI_FVH_SIGNATURE);
  Put32(Out, Attributes);
  Put16(Out, (uint16_t)kVolumeHeaderLength);
  Put16(Out, 0); // checksum, below
  Put16(Out, ExtHeaderOffset);
  Out.push_back(0);
  Out.push_back(EFI_FVH_REVISION);
  Put32(Out, (uint32_t)(Size / V.BlockSize));
  Put32(Out, V.BlockSize);
  Put64(Out, 0); // end of the block map
  // The 16-bit words of the header must add up to 0 modulo 65536. Bytes 50 and 51 are still 0
  // here, so the negated sum fits straight in.
  uint16_t Sum = 0;
  for (size_t I = 0; I < kVolumeHeaderLength; I += 2) {
    Sum = (uint16_t)(Sum + (Out[I] | (Out[I + 1] << 8)));
  }
  uint16_t Checksum = (uint16_t)(0 - Sum);
  Out[50] = (uint8_t)Checksum;
  Out[51] = (uint8_t)(Checksum >> 8);
  Append(Out, Body);
  Out.resize((size_t)Size, Erased);
  return Out;
}

// Returns a 13-byte .lzma header (properties, dictionary size, data size) and then the compressed
// stream. The header is written by hand because the raw encoder produces none.
std::vector<uint8_t> LzmaCompress(const std::vector<uint8_t> &Data) {
  lzma_options_lzma Options;
  if (lzma_lzma_preset(&Options, 6)) {
    throw BuildError(0, "LZMA preset is not supported");
  }
  // A dictionary larger than the data gains nothing and costs the decoder memory.
  uint32_t Dictionary = LZMA_DICT_SIZE_MIN;
  // Doubles until the data fits or the preset's size is reached: 10000 bytes get a dictionary of
  // 16384.
  while (Dictionary < Data.size() && Dictionary < Options.dict_size) {
    Dictionary <<= 1;
  }
  Options.dict_size = Dictionary;
  Options.ext_flags = 0; // no end marker: the header carries the size
  lzma_filter Filters[2] = {{LZMA_FILTER_LZMA1EXT, &Options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream Stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&Stream, Filters) != LZMA_OK) {
    throw BuildError(0, "LZMA encoder cannot start");
  }
  std::vector<uint8_t> Out;
  // Packs three settings into one byte: lc 3, lp 0 and pb 2 give (2 * 5 + 0) * 9 + 3 = 93.
  Out.push_back((uint8_t)((Options.pb * 5 + Options.lp) * 9 + Options.lc));
  Put32(Out, Options.dict_size);
  Put64(Out, Data.size());
  size_t HeaderSize = Out.size();
  Out.resize(HeaderSize + Data.size() / 2 + 4096);
  Stream.next_in = Data.data();
  Stream.avail_in = Data.size();
  Stream.next_out = Out.data() + HeaderSize;
  Stream.avail_out = Out.size() - HeaderSize;
  lzma_ret Ret;
  while ((Ret = lzma_code(&Stream, LZMA_FINISH)) == LZMA_OK) {
    // The output space is full but the stream is not finished. Growing Out may move its storage,
    // so next_out must be set again.
    if (Stream.avail_out == 0) {
      size_t Done = Out.size();
      Out.resize(Done * 2);
      Stream.next_out = Out.data() + Done;
      Stream.avail_out = Out.size() - Done;
    }
  }
  Out.resize(HeaderSize + Stream.total_out);
  // Released before Ret is checked, so the throw below does not leak the encoder.
  lzma_end(&Stream);
  if (Ret != LZMA_STREAM_END) {
    throw BuildError(0, "LZMA compression failed (" + std::to_string((int)Ret) + ")");
  }
  return Out;
}

// Collects the result in Text and moves it to *Out at the end, so *Out is unchanged when the
// result is false.
bool Utf8ToUtf16(const std::string &In, std::u16string *Out) {
  std::u16string Text;
  for (size_t I = 0; I < In.size();) {
    uint8_t B = (uint8_t)In[I];
    // More is the number of bytes after the lead byte; 4 marks one that cannot start a character,
    // such as 0x80. A character cut off by the end of In is refused before its bytes are read.
    size_t More = B < 0x80 ? 0 : (B >> 5) == 6 ? 1 : (B >> 4) == 14 ? 2 : (B >> 3) == 30 ? 3 : 4;
    if (More == 4 || More >= In.size() - I) {
      if (More != 0) {
        return false;
      }
    }
    uint32_t C = More == 0 ? B : (B & (0x3F >> More));
    for (size_t K = 1; K <= More; K++) {
      uint8_t Next = (uint8_t)In[I + K];
      if ((Next & 0xC0) != 0x80) {
        return false;
      }
      C = (C << 6) | (Next & 0x3F);
    }
    I += More + 1;
    if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) {
      return false;
    }
    // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives the pair 0xD83D, 0xDE00.
    if (C >= 0x10000) {
      C -= 0x10000;
      Text += (char16_t)(0xD800 + (C >> 10));
      Text += (char16_t)(0xDC00 + (C & 0x3FF));
    } else {
      Text += (char16_t)C;
    }
  }
  *Out = std::move(Text);
  return true;
}

} // namespace fvbuild
