// The volume builder's layout, checked byte by byte and through the reader:
// headers and checksums, alignment and padding, the large forms, LZMA.
#include <lzma.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/common/ToolCommon.h"
#include "sim/storage/FvReader.h"
#include "tools/fvbuild/FvBuild.h"

namespace {

using namespace fvbuild;
namespace fv = sim::fv;

// kName and the three file names below agree in their first fifteen bytes, so a comparison that
// stops early would take one for another. The section tests also use kName as the GUID of a guided
// section.
const EFI_GUID kName = {
    0x11C2A0E4, 0x5B3D, 0x4F6A, {0x8C, 0x1B, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72}};
const EFI_GUID kFileA = {
    0x11C2A0E4, 0x5B3D, 0x4F6A, {0x8C, 0x1B, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x01}};
const EFI_GUID kFileB = {
    0x11C2A0E4, 0x5B3D, 0x4F6A, {0x8C, 0x1B, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x02}};
const EFI_GUID kFileC = {
    0x11C2A0E4, 0x5B3D, 0x4F6A, {0x8C, 0x1B, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x03}};
const EFI_GUID kSubType = {
    0x2EBE0275, 0x6458, 0x4AF9, {0x91, 0xED, 0xD3, 0xF4, 0xED, 0xB1, 0x00, 0xAA}};

std::vector<uint8_t> Bytes(const std::string &S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

// Copies the GUID as it lies in memory, the form the image holds. On a little-endian host the
// first three fields come out low byte first: kName starts E4 A0 C2 11, 3D 5B, 6A 4F.
std::vector<uint8_t> GuidBytes(const EFI_GUID &G) {
  const uint8_t *P = reinterpret_cast<const uint8_t *>(&G);
  return std::vector<uint8_t>(P, P + sizeof(G));
}

// Reads the three-byte little-endian sizes of file and section headers: 05 00 00 gives 5. There is
// no bounds check, so At + 2 must lie inside B.
uint32_t Read24(const std::vector<uint8_t> &B, size_t At) {
  return B[At] | B[At + 1] << 8 | B[At + 2] << 16;
}

// The sample that the layout, erase polarity and error tests share. They pick files by position (C
// is V.Files[2] here but the fifth file once built), so reordering or adding files breaks them.
Volume ThreeFiles() {
  Volume V;
  V.HasName = true;
  V.Name = kName;
  File A;
  A.Name = kFileA;
  A.Type = EFI_FV_FILETYPE_DRIVER;
  A.Checksum = true;
  A.Sections = {Pe32Section(Bytes("pe")), UiSection(u"Name"), RawSection(Bytes("12345"))};
  File B;
  B.Name = kFileB;
  B.Type = EFI_FV_FILETYPE_RAW;
  // Thirteen bytes behind a 24-byte header make a 37-byte file, so three bytes of padding must
  // follow before the next multiple of 8.
  B.Data = Bytes("odd-sized raw");
  File C;
  C.Name = kFileC;
  C.Type = EFI_FV_FILETYPE_FREEFORM;
  // The alignment is that of the file's data, not its header: the header has to start 24 bytes
  // before a 4 KiB boundary.
  C.Alignment = 4096;
  C.Sections = {RawSection(Bytes("aligned"))};
  V.Files = {A, B, C};
  return V;
}

TEST(FvBuildLayout, VolumeHeaderFilesAndPaddingAsFlashHoldsThem) {
  std::vector<uint8_t> Image = BuildVolume(ThreeFiles());
  fv::Volume V;
  std::string Why;
  ASSERT_EQ(fv::OpenVolume(Image, &V, &Why), EFI_SUCCESS) << Why;
  // 56 fixed bytes and two block map entries of 8: the single run of blocks and the zero entry
  // that ends the map.
  EXPECT_EQ(V.Info.HeaderLength, 72u);
  // The header's checksum field is chosen so that all its 16-bit words add up to zero, the field
  // itself included.
  EXPECT_EQ(fv::Sum16(fv::Bytes(Image).subspan(0, 72)), 0u);
  EXPECT_TRUE(CompareGuid(&V.Info.FileSystem, &gEfiFirmwareFileSystem2Guid));
  EXPECT_EQ(V.Info.Length, Image.size());
  EXPECT_EQ(Image.size() % 0x1000, 0u);
  ASSERT_EQ(V.Info.BlockMap.size(), 1u);
  EXPECT_EQ(V.Info.BlockMap[0].Length, 0x1000u);
  EXPECT_EQ((uint64_t)V.Info.BlockMap[0].NumBlocks * 0x1000, Image.size());
  EXPECT_EQ(V.Info.ErasedByte, 0xFF);
  ASSERT_TRUE(V.Info.HasName);
  EXPECT_TRUE(CompareGuid(&V.Info.Name, &kName));
  // Bytes 52 and 53 hold the extended header's offset from the start of the volume: 72 for the
  // volume header and 24 for the pad file's own header, so 96.
  EXPECT_EQ(Image[52] | Image[53] << 8, 72 + 24) << "extended header in the first pad file's data";

  // Files: extended-header pad, A, B, alignment pad, C.
  ASSERT_EQ(V.Files.size(), 5u);
  const uint8_t Types[] = {EFI_FV_FILETYPE_FFS_PAD, EFI_FV_FILETYPE_DRIVER, EFI_FV_FILETYPE_RAW,
                           EFI_FV_FILETYPE_FFS_PAD, EFI_FV_FILETYPE_FREEFORM};
  // End is where the previous file stopped, before any padding. It starts behind the volume header
  // and after the loop marks the start of the free space checked at the end.
  size_t End = 72;
  for (size_t I = 0; I < V.Files.size(); I++) {
    const fv::FileInfo &F = V.Files[I];
    EXPECT_EQ(F.Type, Types[I]) << I;
    EXPECT_EQ(F.Offset % 8, 0u) << I;
    // The next multiple of 8 and no later one: an end at 37 bytes past a multiple of 8 gives a
    // start at 40 past it.
    EXPECT_EQ(F.Offset, (End + 7) / 8 * 8) << I;
    for (size_t Gap = End; Gap < F.Offset; Gap++) {
      EXPECT_EQ(Image[Gap], 0xFF) << "padding before file " << I;
    }
    // Byte 23 is the file state. Its three low bits (header construction, header valid, data
    // valid) make 0x07, and in flash that erases to ones a set bit is stored as 0, hence 0xF8.
    EXPECT_EQ(Image[F.Offset + 23], 0xF8) << "header and data valid, with erase polarity 1";
    uint8_t FileChecksum = Image[F.Offset + 17];
    // With the attribute, the checksum byte brings the sum of the data to zero modulo 256; without
    // it the byte is a fixed constant and says nothing about the data.
    if (F.Attributes & FFS_ATTRIB_CHECKSUM) {
      EXPECT_EQ((uint8_t)(fv::Sum8(F.Data) + FileChecksum), 0) << I;
    } else {
      EXPECT_EQ(FileChecksum, FFS_FIXED_CHECKSUM) << I;
    }
    End = F.Offset + F.Size;
  }
  // Makes sure the loop above went through its real checksum branch at least once, for file A.
  EXPECT_EQ(V.Files[1].Attributes & FFS_ATTRIB_CHECKSUM, FFS_ATTRIB_CHECKSUM);
  EXPECT_EQ(V.Files[2].Data.size(), 13u);
  // C's data lands on 4 KiB behind the smallest pad file that gets it there.
  EXPECT_EQ((V.Files[4].Offset + 24) % 4096, 0u);
  EXPECT_EQ(V.Files[4].AlignmentLog2, 12u);
  // The pad file reaches right up to C's header, with no loose filler between them.
  EXPECT_EQ(V.Files[4].Offset - V.Files[3].Offset, V.Files[3].Size);
  // A pad file needs 24 bytes for its own header. When the gap is smaller than that, C moves on to
  // the next boundary, so the pad can exceed 4096 bytes but by less than 24.
  EXPECT_LT(V.Files[3].Size, 4096u + 24u);
  for (uint8_t B : V.Files[3].Data) {
    ASSERT_EQ(B, 0xFF);
  }
  // The attributes start at byte 44 and keep the alignment as a power of two from bit 16 up; 12
  // stands for 4096.
  EXPECT_EQ((Image[44] | Image[45] << 8 | Image[46] << 16) & (EFI_FVB2_ALIGNMENT), 12u << 16)
      << "the volume is aligned as its most aligned file";
  for (size_t Free = End; Free < Image.size(); Free++) {
    ASSERT_EQ(Image[Free], 0xFF) << "free space at " << Free;
  }
}

TEST(FvBuildLayout, SectionStreamMatchesHandAssembledBytes) {
  std::vector<uint8_t> Stream = BuildSections({
      RawSection(Bytes("abcde")),
      UiSection(u"Ab"),
      VersionSection(0x0102, u"1"),
      FreeformSection(kSubType, Bytes("z")),
      CompressionSection({RawSection(Bytes("q"))}),
      GuidedSection(kName, EFI_GUIDED_SECTION_AUTH_STATUS_VALID, {RawSection(Bytes("g"))}),
  });
  // Each size counts the header and body but not the padding after it. Strings are UTF-16 with a
  // terminator: "Ab" takes 6 bytes, so its section is 10 long and fills 12; the version section
  // puts its 2-byte build number before the text.
  std::vector<uint8_t> Expected = {9,    0,    0,   EFI_SECTION_RAW,
                                   'a',  'b',  'c', 'd',
                                   'e',  0,    0,   0, // size 9, padded to 12
                                   10,   0,    0,   EFI_SECTION_USER_INTERFACE,
                                   'A',  0,    'b', 0,
                                   0,    0,    0,   0,
                                   10,   0,    0,   EFI_SECTION_VERSION,
                                   0x02, 0x01, '1', 0,
                                   0,    0,    0,   0,
                                   21,   0,    0,   EFI_SECTION_FREEFORM_SUBTYPE_GUID};
  std::vector<uint8_t> Sub = GuidBytes(kSubType);
  Expected.insert(Expected.end(), Sub.begin(), Sub.end());
  Expected.insert(Expected.end(), {'z', 0, 0, 0});
  // Compression section: UncompressedLength 5 (the inner raw section), EFI_NOT_COMPRESSED.
  Expected.insert(Expected.end(),
                  {14, 0, 0, EFI_SECTION_COMPRESSION, 5, 0, 0, 0, EFI_NOT_COMPRESSED});
  // The two zeros pad the outer compression section from 14 to 16 bytes; they belong to neither
  // its size nor the inner section's.
  Expected.insert(Expected.end(), {5, 0, 0, EFI_SECTION_RAW, 'q', 0, 0});
  // GUID-defined: DataOffset 24, the attributes, then the stream as it is.
  Expected.insert(Expected.end(), {29, 0, 0, EFI_SECTION_GUID_DEFINED});
  std::vector<uint8_t> Definition = GuidBytes(kName);
  Expected.insert(Expected.end(), Definition.begin(), Definition.end());
  // 24 is the 4-byte common header, the 16-byte GUID and two 2-byte fields; the inner 5 bytes make
  // 29. Nothing follows, since the last section of a stream is not padded.
  Expected.insert(Expected.end(),
                  {24, 0, EFI_GUIDED_SECTION_AUTH_STATUS_VALID, 0, 5, 0, 0, EFI_SECTION_RAW, 'g'});
  EXPECT_EQ(Stream, Expected);

  std::vector<fv::SectionInfo> Sections;
  // Parsing stays at the top level: the sections inside the compression and guided sections are
  // not counted. The six start at 0, 12, 24, 36, 60 and 76.
  ASSERT_EQ(fv::ParseSections(Stream, &Sections), EFI_SUCCESS);
  ASSERT_EQ(Sections.size(), 6u);
  for (const fv::SectionInfo &S : Sections) {
    EXPECT_EQ(S.Offset % 4, 0u);
  }
}

TEST(FvBuildLayout, LzmaSectionHeaderAndNestedVolume) {
  Volume Inner;
  File InnerFile;
  InnerFile.Name = kFileB;
  InnerFile.Sections = {RawSection(Bytes("deep inside"))};
  Inner.Files = {InnerFile};
  std::vector<uint8_t> InnerImage = BuildVolume(Inner);
  std::vector<uint8_t> Stream =
      BuildSections({LzmaSection({RawSection(Bytes("compressed")), FvImageSection(InnerImage)})});
  ASSERT_GE(Stream.size(), 24u);
  EXPECT_EQ(Read24(Stream, 0), Stream.size());
  EXPECT_EQ(Stream[3], EFI_SECTION_GUID_DEFINED);
  EXPECT_EQ(std::vector<uint8_t>(Stream.begin() + 4, Stream.begin() + 20),
            GuidBytes(gLzmaCustomDecompressGuid));
  EXPECT_EQ(Stream[20] | Stream[21] << 8, 24);
  EXPECT_EQ(Stream[22] | Stream[23] << 8, EFI_GUIDED_SECTION_PROCESSING_REQUIRED);

  std::vector<uint8_t> Found;
  // Starts at a nonzero value so that the check for 0 below proves FindSection wrote it.
  uint32_t Auth = 1;
  // The raw section exists only inside the compressed data, so finding it means the reader
  // unpacked the LZMA section on the way.
  ASSERT_EQ(fv::FindSection(Stream, EFI_SECTION_RAW, 0, &Found, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Found, Bytes("compressed"));
  EXPECT_EQ(Auth, 0u);
  ASSERT_EQ(fv::FindSection(Stream, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, 0, &Found, &Auth),
            EFI_SUCCESS);
  EXPECT_EQ(Found, InnerImage);
  // A volume image section is a leaf: the nested volume's sections are its own.
  EXPECT_EQ(fv::FindSection(Stream, EFI_SECTION_RAW, 1, &Found, &Auth), EFI_NOT_FOUND);
  fv::Volume V;
  ASSERT_EQ(fv::OpenVolume(InnerImage, &V), EFI_SUCCESS);
  const fv::FileInfo *F = fv::FindFile(V, kFileB);
  ASSERT_NE(F, nullptr);
  ASSERT_EQ(fv::FindSection(F->Data, EFI_SECTION_RAW, 0, &Found, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Found, Bytes("deep inside"));
}

TEST(FvBuildLayout, NestedVolumeSitsOnItsAlignment) {
  Volume Inner;
  Inner.Attributes =
      (kDefaultAttributes & ~EFI_FVB2_ALIGNMENT) | (7u << EFI_FVB2_ALIGNMENT_SHIFT); // 128 bytes
  File InnerFile;
  InnerFile.Name = kFileB;
  InnerFile.Sections = {RawSection(Bytes("in"))};
  Inner.Files = {InnerFile};
  std::vector<uint8_t> InnerImage = BuildVolume(Inner);
  Volume V;
  File F;
  F.Name = kFileA;
  F.Type = EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  // The string section takes 4 + 34 * 2 = 72 bytes, so the volume behind it would start at 76 in
  // the file's data. A pad section has to carry it on to a multiple of 128.
  F.Sections = {UiSection(u"moves the volume off its boundary"), FvImageSection(InnerImage)};
  V.Files = {F};
  std::vector<uint8_t> Image = BuildVolume(V);
  fv::Volume Parsed;
  ASSERT_EQ(fv::OpenVolume(Image, &Parsed), EFI_SUCCESS);
  ASSERT_EQ(Parsed.Files.size(), 2u) << "a pad file puts the file's data on 128 bytes";
  const fv::FileInfo &File = Parsed.Files[1];
  EXPECT_EQ(File.AlignmentLog2, 7u);
  std::vector<fv::SectionInfo> Sections;
  ASSERT_EQ(fv::ParseSections(File.Data, &Sections), EFI_SUCCESS);
  ASSERT_EQ(Sections.size(), 3u);
  EXPECT_EQ(Sections[1].Type, EFI_SECTION_RAW) << "the pad section";
  EXPECT_EQ(Sections[2].Type, EFI_SECTION_FIRMWARE_VOLUME_IMAGE);
  // The sum is the nested volume's first byte counted from the start of the outer image, which is
  // what its alignment refers to.
  EXPECT_EQ((File.Offset + File.HeaderSize + Sections[2].Offset + Sections[2].HeaderSize) % 128,
            0u);
  EXPECT_TRUE(std::equal(InnerImage.begin(), InnerImage.end(), Sections[2].Body.begin(),
                         Sections[2].Body.end()));
}

TEST(FvBuildLayout, SixteenMebibytesTakeTheLargeHeadersAndFfs3) {
  // 0x1000000 is one more than a 24-bit size can hold. The first and last bytes differ from the
  // filling, so data shifted or cut short shows up in the comparison.
  std::vector<uint8_t> Big(0x1000000, 0x5A);
  Big[0] = 1;
  Big.back() = 2;
  Volume V;
  File F;
  F.Name = kFileA;
  F.Sections = {RawSection(Big)};
  V.Files = {F};
  std::vector<uint8_t> Image = BuildVolume(V);
  fv::Volume Parsed;
  std::string Why;
  ASSERT_EQ(fv::OpenVolume(Image, &Parsed, &Why), EFI_SUCCESS) << Why;
  EXPECT_TRUE(Parsed.Info.Ffs3);
  // This volume has no name, so no pad file for an extended header comes before the file.
  ASSERT_EQ(Parsed.Files.size(), 1u);
  const fv::FileInfo &File = Parsed.Files[0];
  EXPECT_EQ(File.HeaderSize, 32u);
  // The two large forms are marked differently: a large file has zero in its 24-bit size, a large
  // section (checked below) has all ones. Both keep the real size in an extended field, which
  // makes the headers 32 and 8 bytes long.
  EXPECT_EQ(Read24(Image, File.Offset + 20), 0u);
  EXPECT_EQ(File.Size, 32u + 8u + Big.size());
  std::vector<fv::SectionInfo> Sections;
  ASSERT_EQ(fv::ParseSections(File.Data, &Sections), EFI_SUCCESS);
  ASSERT_EQ(Sections.size(), 1u);
  EXPECT_EQ(Sections[0].HeaderSize, 8u);
  EXPECT_EQ(Read24(Image, File.Offset + 32), 0xFFFFFFu);
  EXPECT_TRUE(std::equal(Big.begin(), Big.end(), Sections[0].Body.begin(), Sections[0].Body.end()));
}

TEST(FvBuildLayout, ErasePolarityZeroInvertsStateAndPadding) {
  Volume V = ThreeFiles();
  V.Attributes &= ~EFI_FVB2_ERASE_POLARITY;
  std::vector<uint8_t> Image = BuildVolume(V);
  fv::Volume Parsed;
  ASSERT_EQ(fv::OpenVolume(Image, &Parsed), EFI_SUCCESS);
  ASSERT_EQ(Parsed.Files.size(), 5u);
  // The same three state bits as in the layout test, now stored as they are because erased flash
  // reads as zeros.
  EXPECT_EQ(Image[Parsed.Files[1].Offset + 23], 0x07);
  // C's few bytes start on a 4 KiB boundary and the image ends on one, so the last byte is free
  // space.
  EXPECT_EQ(Image.back(), 0x00);
}

TEST(FvBuildErrors, VolumesThatCannotBeBuilt) {
  Volume V = ThreeFiles();
  // Line numbers travel from the description into BuildError; the catch checks that the file's own
  // line is reported, and the next case that a volume's is.
  V.Files[2].Line = 7;
  V.Files[2].Alignment = 8192; // not a data alignment the attribute bits can say
  try {
    BuildVolume(V);
    FAIL() << "8 KiB alignment accepted";
  } catch (const BuildError &E) {
    EXPECT_EQ(E.Line, 7);
    EXPECT_NE(std::string(E.what()).find("alignment 8192"), std::string::npos) << E.what();
  }
  V = ThreeFiles();
  V.Line = 3;
  V.Size = 0x1000; // the 4 KiB-aligned file alone needs more
  try {
    BuildVolume(V);
    FAIL() << "too small a volume accepted";
  } catch (const BuildError &E) {
    EXPECT_EQ(E.Line, 3);
    EXPECT_NE(std::string(E.what()).find("too small"), std::string::npos) << E.what();
  }
  // Two and a half blocks of 0x1000; the three whole blocks below are accepted, and the image then
  // has exactly the size asked for.
  V.Size = 0x2800;
  EXPECT_THROW(BuildVolume(V), BuildError) << "not whole blocks";
  V.Size = 0x3000;
  EXPECT_EQ(BuildVolume(V).size(), 0x3000u);
}

TEST(FvBuildLzma, RoundTripsThroughTheReader) {
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 Random(4);
  std::vector<uint8_t> Noise(70000);
  for (uint8_t &B : Noise) {
    B = (uint8_t)Random();
  }
  std::string Text;
  for (int I = 0; I < 5000; I++) {
    Text += "line " + std::to_string(I % 37) + " of the setup data\n";
  }
  // Nothing, a single byte, text that repeats every 37 lines, and noise that hardly compresses.
  std::vector<std::vector<uint8_t>> Inputs = {{}, {'x'}, Bytes(Text), Noise};
  for (const std::vector<uint8_t> &In : Inputs) {
    std::vector<uint8_t> Packed = LzmaCompress(In);
    // The stream opens with 13 bytes: one for the properties, four for the dictionary size and
    // eight for the unpacked size.
    ASSERT_GE(Packed.size(), 13u);
    // The properties byte is (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3 = 93.
    EXPECT_EQ(Packed[0], 0x5D) << "lc 3, lp 0, pb 2";
    uint32_t Dictionary;
    uint64_t Size;
    std::memcpy(&Dictionary, &Packed[1], 4);
    std::memcpy(&Size, &Packed[5], 8);
    EXPECT_EQ(Size, In.size());
    EXPECT_GE(Dictionary, 4096u);
    // Holds only for a power of two: 4096 & 4095 is 0, while 5000 & 4999 is not.
    EXPECT_EQ(Dictionary & (Dictionary - 1), 0u);
    std::vector<uint8_t> Out;
    std::string Why;
    ASSERT_EQ(fv::LzmaDecompress(Packed, &Out, &Why), EFI_SUCCESS)
        << Why << " for " << In.size() << " bytes";
    EXPECT_EQ(Out, In);
  }
  EXPECT_LT(LzmaCompress(Bytes(Text)).size(), Text.size() / 10);
}

TEST(FvBuildLzma, ReaderAlsoTakesStreamsWithAnEndMarker) {
  // The "alone" encoder writes an unknown size and an end marker; with the
  // size put into the header the data is what other tools produce.
  std::vector<uint8_t> In = Bytes(std::string(5000, 'e') + "end");
  lzma_options_lzma Options;
  // lzma_lzma_preset returns true when it fails, the reverse of the usual sense.
  ASSERT_FALSE(lzma_lzma_preset(&Options, 1));
  lzma_stream Stream = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_alone_encoder(&Stream, &Options), LZMA_OK);
  std::vector<uint8_t> Packed(8192);
  Stream.next_in = In.data();
  Stream.avail_in = In.size();
  Stream.next_out = Packed.data();
  Stream.avail_out = Packed.size();
  // One call must finish the stream, so the output buffer is larger than the 5003 input bytes; had
  // it filled up, the result would not be LZMA_STREAM_END.
  ASSERT_EQ(lzma_code(&Stream, LZMA_FINISH), LZMA_STREAM_END);
  Packed.resize(Stream.total_out);
  lzma_end(&Stream);
  uint64_t Size = In.size();
  std::memcpy(&Packed[5], &Size, 8);
  std::vector<uint8_t> Out;
  ASSERT_EQ(fv::LzmaDecompress(Packed, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out, In);
  // Unknown size (all ones) is refused: the section must say how much it holds.
  std::memset(&Packed[5], 0xFF, 8);
  EXPECT_EQ(fv::LzmaDecompress(Packed, &Out), EFI_VOLUME_CORRUPTED);
}

TEST(FvBuildGuid, ParsesTextForm) {
  EFI_GUID G;
  // Hex digits of either case are accepted, while GuidToString below writes upper case.
  ASSERT_TRUE(tools::ParseGuidText("8c8ce578-8A3D-4F1C-9935-896185C32DD3", &G));
  EXPECT_TRUE(CompareGuid(&G, &gEfiFirmwareFileSystem2Guid));
  EXPECT_EQ(sim::fv::GuidToString(G), "8C8CE578-8A3D-4F1C-9935-896185C32DD3");
  // Among the refused texts are one with a digit missing at the end, one with a plus sign for the
  // first hyphen and one ending in a letter that is no hex digit.
  for (const char *Bad :
       {"8C8CE578-8A3D-4F1C-9935-896185C32DD", "8C8CE578+8A3D-4F1C-9935-896185C32DD3",
        "8C8CE578-8A3D-4F1C-9935-896185C32DDG", ""}) {
    EXPECT_FALSE(tools::ParseGuidText(Bad, &G)) << Bad;
  }
}

} // namespace
