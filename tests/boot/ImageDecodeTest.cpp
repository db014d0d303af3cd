// The POST image decoders: BMP of every supported depth and baseline JPEG
// against libjpeg's decode of the same files, the blt buffer contract, and
// damaged files (tests/data/boot, each named after its fault) refused without
// a crash, an overread (every image sits in an exact-size heap block under
// ASan) or a leaked block.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "boot/image/ImageDecode.h"
#include "platform/UefiLib.h"
#include "tests/support/Bmp.h"
#include "tests/support/UefiFixture.h"
#include "tests/support/Files.h"

namespace {

typedef EFI_STATUS (*DECODE_FN)(const VOID *, UINTN, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **, UINTN *,
                                UINTN *, UINTN *);

struct Rgb {
  int R, G, B;
};

std::vector<uint8_t> ReadData(const std::string &Name) {
  std::vector<uint8_t> Bytes =
      support::ReadFileBytes(std::string(ORN_SOURCE_DIR) + "/tests/data/boot/" + Name);
  EXPECT_FALSE(Bytes.empty()) << Name;
  return Bytes;
}

/// A binary PPM (P6, maxval 255) as written by jpegtopnm.
std::vector<Rgb> ReadPpm(const std::string &Name, UINTN *Width, UINTN *Height) {
  std::vector<uint8_t> File = ReadData(Name);
  std::string Text(File.begin(), File.end());
  size_t Pos = 0;
  auto Next = [&]() {
    while (Pos < Text.size() && isspace(static_cast<unsigned char>(Text[Pos]))) {
      Pos++;
    }
    size_t Start = Pos;
    while (Pos < Text.size() && !isspace(static_cast<unsigned char>(Text[Pos]))) {
      Pos++;
    }
    return Text.substr(Start, Pos - Start);
  };
  EXPECT_EQ(Next(), "P6");
  *Width = std::stoul(Next());
  *Height = std::stoul(Next());
  EXPECT_EQ(Next(), "255");
  Pos++;
  std::vector<Rgb> Pixels;
  for (size_t Index = Pos; Index + 2 < File.size(); Index += 3) {
    Pixels.push_back({File[Index], File[Index + 1], File[Index + 2]});
  }
  EXPECT_EQ(Pixels.size(), *Width * *Height);
  return Pixels;
}

class ImageDecodeTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
  }
  void TearDown() override {
    PlatformLibDone();
    SimTest::TearDown();
  }

  /// Decodes File from a heap block of exactly its size into a pool buffer of the decoder's.
  EFI_STATUS Decode(DECODE_FN Fn, const std::vector<uint8_t> &File,
                    std::vector<Rgb> *Pixels = nullptr, UINTN *Width = nullptr,
                    UINTN *Height = nullptr) {
    std::unique_ptr<uint8_t[]> Exact(new uint8_t[File.size()]);
    std::memcpy(Exact.get(), File.data(), File.size());
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN Size = 0, W = 0, H = 0;
    EFI_STATUS Status = Fn(Exact.get(), File.size(), &Blt, &Size, &H, &W);
    if (Status != EFI_SUCCESS) {
      EXPECT_EQ(Blt, nullptr) << "a failed decode returns no buffer";
      return Status;
    }
    EXPECT_EQ(Size, W * H * sizeof(*Blt));
    if (Pixels != nullptr) {
      Pixels->clear();
      for (UINTN Index = 0; Index < W * H; Index++) {
        Pixels->push_back({Blt[Index].Red, Blt[Index].Green, Blt[Index].Blue});
      }
    }
    if (Width != nullptr) {
      *Width = W;
      *Height = H;
    }
    EXPECT_EQ(Bs->FreePool(Blt), EFI_SUCCESS);
    return Status;
  }
};

// ---- BMP ----------------------------------------------------------------------

/// An uncompressed BMP, bottom-up, rows padded to 4 bytes; Colour(x, y) is the
/// palette index (depths up to 8) or the colour (24, 32), y counted from the top.
std::vector<uint8_t> BuildBmp(int32_t Width, int32_t Height, uint16_t Bits,
                              const std::vector<Rgb> &Palette,
                              const std::function<uint32_t(int, int)> &Colour) {
  std::vector<uint8_t> Entries;
  for (const Rgb &P : Palette) {
    Entries.insert(Entries.end(), {uint8_t(P.B), uint8_t(P.G), uint8_t(P.R), 0});
  }
  return support::PixelBmp(Width, Height, Bits, Entries, Colour);
}

struct BmpCase {
  const char *Name;
  int32_t Width, Height;
  uint16_t Bits;
};

void PrintTo(const BmpCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class BmpDepthTest : public ImageDecodeTest, public ::testing::WithParamInterface<BmpCase> {};

// Widths chosen so that rows end inside a byte (1 and 4 bits) and need padding.
TEST_P(BmpDepthTest, DecodesBottomUpRowsTopDown) {
  const BmpCase &C = GetParam();
  std::vector<Rgb> Palette;
  if (C.Bits <= 8) {
    for (int Index = 0; Index < (1 << C.Bits); Index++) {
      Palette.push_back({Index * 17 % 256, 255 - Index, Index * 5 % 256});
    }
  }
  auto Expected = [&](int X, int Y) -> Rgb {
    if (C.Bits <= 8) {
      return Palette[(X + 3 * Y) % (1 << C.Bits)];
    }
    return {X * 40 % 256, Y * 70 % 256, (X + Y) * 9 % 256};
  };
  std::vector<uint8_t> File = BuildBmp(C.Width, C.Height, C.Bits, Palette, [&](int X, int Y) {
    if (C.Bits <= 8) {
      return uint32_t((X + 3 * Y) % (1 << C.Bits));
    }
    Rgb P = Expected(X, Y);
    return uint32_t(P.B | P.G << 8 | P.R << 16);
  });
  std::vector<Rgb> Pixels;
  UINTN W, H;
  ASSERT_EQ(Decode(BmpDecodeToBlt, File, &Pixels, &W, &H), EFI_SUCCESS);
  ASSERT_EQ(W, UINTN(C.Width));
  ASSERT_EQ(H, UINTN(C.Height));
  for (int Y = 0; Y < C.Height; Y++) {
    for (int X = 0; X < C.Width; X++) {
      Rgb Want = Expected(X, Y), Got = Pixels[Y * C.Width + X];
      EXPECT_TRUE(Want.R == Got.R && Want.G == Got.G && Want.B == Got.B)
          << "pixel " << X << "," << Y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BmpDepthTest,
    ::testing::Values(BmpCase{"OneBitTenWide", 10, 3, 1}, BmpCase{"FourBitThreeWide", 3, 2, 4},
                      BmpCase{"EightBit", 5, 3, 8}, BmpCase{"TwentyFourBitOneByOne", 1, 1, 24},
                      BmpCase{"TwentyFourBit", 3, 2, 24}, BmpCase{"ThirtyTwoBit", 3, 2, 32}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ImageDecodeTest, BmpOneByOneTwentyFourBitIsOneRowOfFourBytes) {
  std::vector<uint8_t> File = BuildBmp(1, 1, 24, {}, [](int, int) { return 0x102030u; });
  EXPECT_EQ(File.size(), 54u + 4u);
  // The last row's padding is not needed to decode it.
  File.pop_back();
  std::vector<Rgb> Pixels;
  ASSERT_EQ(Decode(BmpDecodeToBlt, File, &Pixels), EFI_SUCCESS);
  EXPECT_EQ(Pixels[0].R, 0x10);
  EXPECT_EQ(Pixels[0].B, 0x30);
}

TEST_F(ImageDecodeTest, BmpOfWidthOrHeightZeroIsAnEmptyImage) {
  // Nothing to draw, and no failure: the file has no pixels to read.
  struct {
    int32_t Width, Height;
  } Cases[] = {{0, 3}, {4, 0}, {0, 0}};
  for (const auto &C : Cases) {
    UINTN Width = 99, Height = 99;
    std::vector<uint8_t> File =
        BuildBmp(C.Width, C.Height, 8, {{1, 2, 3}}, [](int, int) { return 0u; });
    EXPECT_EQ(Decode(BmpDecodeToBlt, File, nullptr, &Width, &Height), EFI_SUCCESS) << C.Width;
    EXPECT_EQ(Width, (UINTN)C.Width);
    EXPECT_EQ(Height, (UINTN)C.Height);
  }
  UINTN Width = 99, Height = 99;
  EXPECT_EQ(Decode(BmpDecodeToBlt, ReadData("bmp-zero-width.bmp"), nullptr, &Width, &Height),
            EFI_SUCCESS);
  EXPECT_EQ(Width * Height, 0u);
  // No pixels but a billion rows: the decoder must not walk them one by one.
  std::vector<uint8_t> Tall = BuildBmp(0, 1, 24, {}, [](int, int) { return 0u; });
  const uint32_t TallHeight = 0x46000002;
  std::memcpy(&Tall[22], &TallHeight, sizeof(TallHeight));
  EXPECT_EQ(Decode(BmpDecodeToBlt, Tall, nullptr, &Width, &Height), EFI_SUCCESS);
  EXPECT_EQ(Width, 0u);
  EXPECT_EQ(Height, (UINTN)TallHeight);
}

struct BadFile {
  const char *File;
  // Refused before the output buffer is allocated: absurd sizes never reach the pool.
  bool BeforeAllocating;
};

void PrintTo(const BadFile &Case, std::ostream *Out) {
  *Out << Case.File;
}

std::string FileTestName(const ::testing::TestParamInfo<BadFile> &Info) {
  std::string Name = Info.param.File;
  Name = Name.substr(0, Name.find('.'));
  for (char &Ch : Name) {
    Ch = Ch == '-' ? '_' : Ch;
  }
  return Name;
}

class BmpMalformedTest : public ImageDecodeTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BmpMalformedTest, IsRefusedAndLeavesNothing) {
  if (GetParam().BeforeAllocating) {
    sim::FailAllocation(1);
  }
  EXPECT_EQ(Decode(BmpDecodeToBlt, ReadData(GetParam().File)), EFI_UNSUPPORTED);
  sim::FailAllocation(0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpMalformedTest,
    ::testing::Values(
        BadFile{"bmp-truncated-header.bmp", true}, BadFile{"bmp-bad-signature.bmp", true},
        BadFile{"bmp-rle8-compression.bmp", true}, BadFile{"bmp-16-bit-depth.bmp", true},
        // A negative height is a top-down file; the size limit refuses it.
        BadFile{"bmp-top-down.bmp", true}, BadFile{"bmp-huge-dimensions.bmp", true},
        BadFile{"bmp-huge-dimensions-small-data.bmp", true},
        BadFile{"bmp-pixel-data-past-end.bmp", true},
        BadFile{"bmp-pixel-offset-past-end.bmp", true}, BadFile{"bmp-palette-past-end.bmp", true},
        BadFile{"bmp-palette-index-past-end.bmp", false}),
    FileTestName);

// ---- the buffer contract, for both decoders -------------------------------------

struct ContractCase {
  const char *Name;
  DECODE_FN Fn;
  const char *Good;
  const char *Damaged; // found damaged only while decoding
  UINTN Width, Height;
};

void PrintTo(const ContractCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class BltContractTest : public ImageDecodeTest,
                        public ::testing::WithParamInterface<ContractCase> {};

TEST_P(BltContractTest, CallerBufferTooSmallGetsTheSizeAndStaysUntouched) {
  const ContractCase &C = GetParam();
  std::vector<uint8_t> File = ReadData(C.Good);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Mine(C.Width * C.Height, {1, 2, 3, 4});
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Mine.data();
  UINTN Size = Mine.size() * 4 - 1, W = 0, H = 0;
  EXPECT_EQ(C.Fn(File.data(), File.size(), &Blt, &Size, &H, &W), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, C.Width * C.Height * 4);
  EXPECT_EQ(Blt, Mine.data());
  EXPECT_EQ(Mine.back().Blue, 1);
}

TEST_P(BltContractTest, CallerBufferIsFilledKeepingTheReservedByte) {
  const ContractCase &C = GetParam();
  std::vector<uint8_t> File = ReadData(C.Good);
  std::vector<Rgb> Own;
  ASSERT_EQ(Decode(C.Fn, File, &Own), EFI_SUCCESS);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Mine(C.Width * C.Height, {1, 2, 3, 0x5A});
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Mine.data();
  UINTN Size = Mine.size() * 4, W = 0, H = 0;
  ASSERT_EQ(C.Fn(File.data(), File.size(), &Blt, &Size, &H, &W), EFI_SUCCESS);
  EXPECT_EQ(Blt, Mine.data());
  EXPECT_EQ(W, C.Width);
  EXPECT_EQ(H, C.Height);
  for (size_t Index = 0; Index < Mine.size(); Index++) {
    ASSERT_EQ(Mine[Index].Reserved, 0x5A);
    ASSERT_EQ(Mine[Index].Red, Own[Index].R) << Index;
    ASSERT_EQ(Mine[Index].Green, Own[Index].G) << Index;
    ASSERT_EQ(Mine[Index].Blue, Own[Index].B) << Index;
  }
}

TEST_P(BltContractTest, DamageFoundWhileDecodingLeavesTheCallerBufferAsItWas) {
  const ContractCase &C = GetParam();
  std::vector<uint8_t> File = ReadData(C.Damaged);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Mine(64 * 64, {1, 2, 3, 4});
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Mine.data();
  UINTN Size = Mine.size() * 4, W = 0, H = 0;
  EXPECT_EQ(C.Fn(File.data(), File.size(), &Blt, &Size, &H, &W), EFI_UNSUPPORTED);
  for (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &P : Mine) {
    ASSERT_TRUE(P.Blue == 1 && P.Green == 2 && P.Red == 3 && P.Reserved == 4);
  }
}

TEST_P(BltContractTest, AllocationFailureAndNullPointers) {
  const ContractCase &C = GetParam();
  std::vector<uint8_t> File = ReadData(C.Good);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = 0, W = 0, H = 0;
  sim::FailAllocation(1);
  EXPECT_EQ(C.Fn(File.data(), File.size(), &Blt, &Size, &H, &W), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Blt, nullptr);
  sim::FailAllocation(0);
  EXPECT_EQ(C.Fn(nullptr, File.size(), &Blt, &Size, &H, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(C.Fn(File.data(), File.size(), nullptr, &Size, &H, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(C.Fn(File.data(), File.size(), &Blt, nullptr, &H, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(C.Fn(File.data(), File.size(), &Blt, &Size, nullptr, &W), EFI_INVALID_PARAMETER);
  EXPECT_EQ(C.Fn(File.data(), File.size(), &Blt, &Size, &H, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Blt, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Decoders, BltContractTest,
                         ::testing::Values(ContractCase{"Bmp", BmpDecodeToBlt, "bmp-8-bit-4x1.bmp",
                                                        "bmp-palette-index-past-end.bmp", 4, 1},
                                           ContractCase{"Jpeg", JpegDecodeToBlt,
                                                        "jpeg-420-17x9.jpg",
                                                        "jpeg-truncated-scan.jpg", 17, 9}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- JPEG -----------------------------------------------------------------------

struct JpegReference {
  const char *Name;
  const char *File;
  const char *Reference; // libjpeg's decode of File (jpegtopnm)
  int MaxDifference;     // per channel
  double MeanDifference;
};

void PrintTo(const JpegReference &Case, std::ostream *Out) {
  *Out << Case.File;
}

class JpegReferenceTest : public ImageDecodeTest,
                          public ::testing::WithParamInterface<JpegReference> {};

TEST_P(JpegReferenceTest, MatchesLibjpegWithinTolerance) {
  const JpegReference &C = GetParam();
  UINTN RefWidth, RefHeight, W, H;
  std::vector<Rgb> Want = ReadPpm(C.Reference, &RefWidth, &RefHeight);
  std::vector<Rgb> Got;
  ASSERT_EQ(Decode(JpegDecodeToBlt, ReadData(C.File), &Got, &W, &H), EFI_SUCCESS);
  ASSERT_EQ(W, RefWidth);
  ASSERT_EQ(H, RefHeight);
  int Max = 0;
  double Sum = 0;
  for (size_t Index = 0; Index < Want.size(); Index++) {
    for (int D : {Want[Index].R - Got[Index].R, Want[Index].G - Got[Index].G,
                  Want[Index].B - Got[Index].B}) {
      Max = std::max(Max, std::abs(D));
      Sum += std::abs(D);
    }
  }
  EXPECT_LE(Max, C.MaxDifference);
  EXPECT_LE(Sum / (3.0 * Want.size()), C.MeanDifference);
}

// The fast integer transform truncates at every step; 4:2:0 also differs in
// chroma upsampling (libjpeg interpolates, the POST decoder repeats samples).
INSTANTIATE_TEST_SUITE_P(Files, JpegReferenceTest,
                         ::testing::Values(JpegReference{"Sampled444", "jpeg-444-16x16.jpg",
                                                         "jpeg-444-16x16.ppm", 10, 2.5},
                                           // 17 x 9: two MCU columns and one MCU row, cut to size
                                           JpegReference{"Sampled420OddSize", "jpeg-420-17x9.jpg",
                                                         "jpeg-420-17x9.ppm", 16, 4.0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class JpegMalformedTest : public ImageDecodeTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(JpegMalformedTest, IsRefusedAndLeavesNothing) {
  if (GetParam().BeforeAllocating) {
    sim::FailAllocation(1);
  }
  EXPECT_EQ(Decode(JpegDecodeToBlt, ReadData(GetParam().File)), EFI_UNSUPPORTED);
  sim::FailAllocation(0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegMalformedTest,
    ::testing::Values(
        BadFile{"jpeg-truncated-header.jpg", true}, BadFile{"jpeg-truncated-scan.jpg", false},
        BadFile{"jpeg-bad-marker.jpg", true},
        BadFile{"jpeg-segment-not-followed-by-marker.jpg", true},
        BadFile{"jpeg-extended-frame.jpg", true}, BadFile{"jpeg-progressive.jpg", true},
        BadFile{"jpeg-huffman-table-overflow.jpg", true},
        BadFile{"jpeg-fifth-huffman-table.jpg", true},
        BadFile{"jpeg-third-quantisation-table.jpg", true},
        BadFile{"jpeg-scan-component-count.jpg", true}, BadFile{"jpeg-huge-dimensions.jpg", true},
        BadFile{"jpeg-huge-frame-small-data.jpg", true},
        // Would decode to nothing: refused rather than shown black.
        BadFile{"jpeg-greyscale.jpg", true}, BadFile{"jpeg-422-sampling.jpg", true}),
    FileTestName);

TEST_F(ImageDecodeTest, YCbCrToRgbKnownValues) {
  EXPECT_EQ(JpegYCbCrToRgb(128, 0, 0), 0x808080u);
  EXPECT_EQ(JpegYCbCrToRgb(100, 50, -20), (71u << 16) | (97u << 8) | 188u);
  EXPECT_EQ(JpegYCbCrToRgb(255, 100, 100), (255u << 16) | (149u << 8) | 255u);
  EXPECT_EQ(JpegYCbCrToRgb(-40, 0, 0), 0u) << "negative results clamp to 0";
}

TEST_F(ImageDecodeTest, InverseDctOfALoneDcIsAnEighth) {
  for (auto [Dc, Sample] : {std::pair{64, 7}, std::pair{-64, -9}}) {
    INT16 Block[64] = {};
    Block[0] = INT16(Dc);
    for (int Row = 0; Row < 8; Row++) {
      JpegInverseDct8(Block + Row * 8, 1);
    }
    for (int Column = 0; Column < 8; Column++) {
      JpegInverseDct8(Block + Column, 8);
    }
    for (INT16 Value : Block) {
      ASSERT_EQ(Value, Sample) << "DC " << Dc;
    }
  }
}

// The fast transform against the defining formula of T.81 A.3.3, on blocks
// shaped like real dequantised data. The 14-bit steps truncate, which costs
// about one level on average; a wrong constant or output order costs tens.
TEST_F(ImageDecodeTest, InverseDctFollowsTheDefinition) {
  uint32_t Seed = 12345;
  auto Random = [&](int Range) {
    Seed = Seed * 1103515245 + 12345;
    return int((Seed >> 8) % (2 * Range + 1)) - Range;
  };
  double Total = 0;
  int Samples = 0;
  for (int Trial = 0; Trial < 200; Trial++) {
    INT16 Block[64];
    for (int V = 0; V < 8; V++) {
      for (int U = 0; U < 8; U++) {
        Block[V * 8 + U] = INT16(Random(U + V == 0 ? 1000 : 400 / (1 + U + V)));
      }
    }
    double Want[64];
    for (int Y = 0; Y < 8; Y++) {
      for (int X = 0; X < 8; X++) {
        double Sum = 0;
        for (int V = 0; V < 8; V++) {
          for (int U = 0; U < 8; U++) {
            double Cu = U == 0 ? M_SQRT1_2 : 1, Cv = V == 0 ? M_SQRT1_2 : 1;
            Sum += Cu * Cv * Block[V * 8 + U] * std::cos((2 * X + 1) * U * M_PI / 16) *
                   std::cos((2 * Y + 1) * V * M_PI / 16);
          }
        }
        Want[Y * 8 + X] = Sum / 4;
      }
    }
    for (int Row = 0; Row < 8; Row++) {
      JpegInverseDct8(Block + Row * 8, 1);
    }
    for (int Column = 0; Column < 8; Column++) {
      JpegInverseDct8(Block + Column, 8);
    }
    for (int Index = 0; Index < 64; Index++) {
      ASSERT_NEAR(Block[Index], Want[Index], 9.0) << "trial " << Trial << " sample " << Index;
      Total += std::abs(Block[Index] - Want[Index]);
      Samples++;
    }
  }
  EXPECT_LT(Total / Samples, 1.5);
}

TEST_F(ImageDecodeTest, HuffmanListIsTheCanonicalCode) {
  // Two codes of length 2, one of length 3, one of length 5.
  std::vector<uint8_t> Table = {0x10, 0, 2, 1, 0, 1, 0,    0,    0,    0,   0,
                                0,    0, 0, 0, 0, 0, 0xA1, 0xA2, 0xB1, 0xC1};
  std::vector<UINT16> List(3 * 4 + 1);
  ASSERT_EQ(JpegBuildHuffmanTable(List.data(), Table.data()), List.size() - 1);
  EXPECT_EQ(List, (std::vector<UINT16>{2, 0, 0xA1, 2, 1, 0xA2, 3, 4, 0xB1, 5, 20, 0xC1, 17}));
}

/// A baseline JPEG built byte by byte: both quantisation tables (all 1) in one
/// DQT segment, all four Huffman tables in one DHT segment. DC 0 codes "0"
/// (difference 0) and "1" (a 7-bit difference); DC 1 and AC 1 only "0" (0, end
/// of block); AC 0 "0" (end of block) and "1" (a run of 16 zeros).
class JpegBuilder {
public:
  JpegBuilder(uint16_t Width, uint16_t Height, uint8_t Sampling, uint16_t Restart = 0) {
    Bytes = {0xFF, 0xD8};
    std::vector<uint8_t> Quant = {0x00};
    Quant.insert(Quant.end(), 64, 1);
    Quant.push_back(0x01);
    Quant.insert(Quant.end(), 64, 1);
    Segment(0xDB, Quant);
    Segment(0xC0, {8, uint8_t(Height >> 8), uint8_t(Height), uint8_t(Width >> 8), uint8_t(Width), 3,
                   1, Sampling, 0, 2, 0x11, 1, 3, 0x11, 1});
    std::vector<uint8_t> Huffman;
    auto Table = [&](uint8_t Id, std::vector<uint8_t> Values) {
      Huffman.push_back(Id);
      Huffman.push_back(uint8_t(Values.size()));
      Huffman.insert(Huffman.end(), 15, 0);
      Huffman.insert(Huffman.end(), Values.begin(), Values.end());
    };
    Table(0x00, {0x00, 0x07});
    Table(0x01, {0x00});
    Table(0x10, {0x00, 0xF0});
    Table(0x11, {0x00});
    Segment(0xC4, Huffman);
    if (Restart != 0) {
      Segment(0xDD, {uint8_t(Restart >> 8), uint8_t(Restart)});
    }
    Segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  }
  void Bits(const std::string &Text) {
    for (char Bit : Text) {
      Current = uint8_t(Current << 1 | (Bit == '1'));
      if (++Count == 8) {
        Flush();
      }
    }
  }
  /// A Y block whose DC difference is +64 ("1" "1000000"), -64 or 0, then end of block.
  void YBlock(int Difference) {
    Bits(Difference == 64 ? "110000000" : Difference == -64 ? "101111110" : "00");
  }
  void ChromaBlocks() { Bits("0000"); }
  void Restart(uint8_t N) {
    PadByte();
    Bytes.insert(Bytes.end(), {0xFF, uint8_t(0xD0 + N)});
  }
  std::vector<uint8_t> Finish() {
    PadByte();
    Bytes.insert(Bytes.end(), {0xFF, 0xD9});
    return Bytes;
  }

private:
  void Segment(uint8_t Marker, const std::vector<uint8_t> &Body) {
    Bytes.insert(Bytes.end(),
                 {0xFF, Marker, uint8_t((Body.size() + 2) >> 8), uint8_t(Body.size() + 2)});
    Bytes.insert(Bytes.end(), Body.begin(), Body.end());
  }
  void Flush() {
    Bytes.push_back(Current);
    if (Current == 0xFF) {
      Bytes.push_back(0x00);
    }
    Current = 0;
    Count = 0;
  }
  void PadByte() {
    while (Count != 0) {
      Bits("1");
    }
  }
  std::vector<uint8_t> Bytes;
  uint8_t Current = 0;
  int Count = 0;
};

TEST_F(ImageDecodeTest, JpegLoneDcGivesItsLevelInEverySample) {
  for (auto [Difference, Level] : {std::pair{64, 135}, std::pair{-64, 119}}) {
    JpegBuilder Jpeg(8, 8, 0x11);
    Jpeg.YBlock(Difference);
    Jpeg.ChromaBlocks();
    std::vector<Rgb> Pixels;
    ASSERT_EQ(Decode(JpegDecodeToBlt, Jpeg.Finish(), &Pixels), EFI_SUCCESS);
    for (const Rgb &P : Pixels) {
      ASSERT_TRUE(P.R == Level && P.G == Level && P.B == Level) << "DC " << Difference;
    }
  }
}

TEST_F(ImageDecodeTest, JpegPredictorCarriesAcrossMcusAndRestartsAtMarkers) {
  // Without restarts the second MCU's difference 0 keeps the level; with a
  // restart after every MCU the predictor is 0 again, so +64 gives it anew.
  JpegBuilder Plain(16, 8, 0x11);
  Plain.YBlock(64);
  Plain.ChromaBlocks();
  Plain.YBlock(0);
  Plain.ChromaBlocks();
  JpegBuilder Restarted(16, 8, 0x11, 1);
  Restarted.YBlock(64);
  Restarted.ChromaBlocks();
  Restarted.Restart(0);
  Restarted.YBlock(64);
  Restarted.ChromaBlocks();
  for (JpegBuilder *Jpeg : {&Plain, &Restarted}) {
    std::vector<Rgb> Pixels;
    ASSERT_EQ(Decode(JpegDecodeToBlt, Jpeg->Finish(), &Pixels), EFI_SUCCESS);
    EXPECT_EQ(Pixels[0].G, 135);
    EXPECT_EQ(Pixels[15].G, 135) << "second MCU";
  }
}

TEST_F(ImageDecodeTest, JpegDamagedEntropyDataIsRefused) {
  // Four runs of 16 zeros pass coefficient 63.
  JpegBuilder RunPastEnd(8, 8, 0x11);
  RunPastEnd.Bits("0"
                  "1111");
  EXPECT_EQ(Decode(JpegDecodeToBlt, RunPastEnd.Finish()), EFI_UNSUPPORTED);
  // Cb's DC list holds only "0": a run of ones matches no code of 16 bits or less.
  JpegBuilder NoCode(8, 8, 0x11);
  NoCode.YBlock(0);
  NoCode.Bits(std::string(30, '1'));
  EXPECT_EQ(Decode(JpegDecodeToBlt, NoCode.Finish()), EFI_UNSUPPORTED);
  // 4:2:0 wants four Y blocks per MCU; the data ends after one.
  JpegBuilder Short(16, 16, 0x22);
  Short.YBlock(0);
  Short.ChromaBlocks();
  std::vector<uint8_t> File = Short.Finish();
  File.resize(File.size() - 2);
  EXPECT_EQ(Decode(JpegDecodeToBlt, File), EFI_UNSUPPORTED);
}

// Damage anywhere in a good file: every outcome is a status, never a crash, an
// overread (ASan) or a leaked block.
TEST_F(ImageDecodeTest, RandomDamageEndsInAStatus) {
  uint32_t Seed = 2024;
  auto Random = [&](uint32_t Range) {
    Seed = Seed * 1103515245 + 12345;
    return (Seed >> 8) % Range;
  };
  struct {
    DECODE_FN Fn;
    const char *File;
  } Goods[] = {{BmpDecodeToBlt, "bmp-8-bit-4x1.bmp"},
               {JpegDecodeToBlt, "jpeg-444-16x16.jpg"},
               {JpegDecodeToBlt, "jpeg-420-17x9.jpg"}};
  for (const auto &Good : Goods) {
    std::vector<uint8_t> File = ReadData(Good.File);
    for (int Trial = 0; Trial < 1500; Trial++) {
      std::vector<uint8_t> Damaged = File;
      for (uint32_t Flips = 1 + Random(4); Flips > 0; Flips--) {
        Damaged[Random(Damaged.size())] = uint8_t(Random(256));
      }
      if (Random(4) == 0) {
        Damaged.resize(Random(Damaged.size()) + 1);
      }
      UINTN W = 0, H = 0;
      EFI_STATUS Status = Decode(Good.Fn, Damaged, nullptr, &W, &H);
      ASSERT_TRUE(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED) << Good.File << " " << Trial;
      ASSERT_EQ(sim::Pool().Blocks, 0u);
    }
  }
}

// The caller's pixel bound (the POST screen's: what its largest mode can show)
// refuses an image from its header, before the pool is asked for anything;
// an image exactly at the bound decodes.
TEST_F(ImageDecodeTest, ImagesPastTheCallersBoundAreRefusedBeforeAllocating) {
  JpegBuilder Jpeg(16, 8, 0x11);
  for (int Mcu = 0; Mcu < 2; Mcu++) {
    Jpeg.YBlock(64);
    Jpeg.ChromaBlocks();
  }
  struct {
    const char *Name;
    std::vector<uint8_t> File;
    UINT64 Pixels;
  } Cases[] = {
      {"BMP", BuildBmp(8, 8, 24, {}, [](int X, int Y) { return uint32_t(X * 16 + Y); }), 64},
      {"JPEG", Jpeg.Finish(), 128},
  };
  for (const auto &C : Cases) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN W = 0, H = 0;
    ASSERT_EQ(ImageDecodeWithin(C.File.data(), C.File.size(), C.Pixels, &Blt, &W, &H), EFI_SUCCESS)
        << C.Name;
    EXPECT_EQ((UINT64)W * H, C.Pixels) << C.Name;
    EXPECT_EQ(Bs->FreePool(Blt), EFI_SUCCESS);
    Blt = nullptr;
    sim::FailAllocation(1);
    EXPECT_EQ(ImageDecodeWithin(C.File.data(), C.File.size(), C.Pixels - 1, &Blt, &W, &H),
              EFI_UNSUPPORTED)
        << C.Name;
    sim::FailAllocation(0);
    EXPECT_EQ(Blt, nullptr) << C.Name;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN W = 0, H = 0;
  const uint8_t Text[] = "GIF89a";
  EXPECT_EQ(ImageDecodeWithin(Text, sizeof(Text), ~0ull, &Blt, &W, &H), EFI_UNSUPPORTED);
  EXPECT_EQ(ImageDecodeWithin(Cases[0].File.data(), Cases[0].File.size(), ~0ull, nullptr, &W, &H),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

// A 3.3 MB JPEG whose frame claims 16384 x 16383: enough entropy-coded bytes
// for every block, so only a bound from the display stops it from asking for
// a 1 GiB working buffer (which the unbounded decode does).
TEST_F(ImageDecodeTest, AHugeJpegIsRefusedFromItsFrameHeader) {
  JpegBuilder Jpeg(16384, 16383, 0x11);
  std::vector<uint8_t> File = Jpeg.Finish();
  File.insert(File.end() - 2, 3300000, 0x00);
  const UINT64 UhdScreen = 3840ull * 2160;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN W = 0, H = 0;
  sim::FailAllocation(1);
  EXPECT_EQ(ImageDecodeWithin(File.data(), File.size(), UhdScreen * 4, &Blt, &W, &H),
            EFI_UNSUPPORTED);
  EXPECT_EQ(ImageDecodeWithin(File.data(), File.size(), ~0ull, &Blt, &W, &H), EFI_OUT_OF_RESOURCES)
      << "without a bound the frame passes every other check";
  sim::FailAllocation(0);
  EXPECT_EQ(Blt, nullptr);
}

} // namespace
