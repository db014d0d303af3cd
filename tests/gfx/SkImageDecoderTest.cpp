// Image decoders: the registry, PNG through libpng, BMP, the sampler, and
// malformed files that must fail cleanly without leaking.
#include <png.h>

#include <cstring>

#include "gfx/SkImageDecoder.h"
#include "gfx/SkScaledBitmapSampler.h"
#include "platform/Memory.h"
#include "tests/gfx/GfxTest.h"
#include "tests/support/Bmp.h"
#include "tests/support/Files.h"

namespace {

using gfxtest::GfxTest;

// An in-memory PNG written with libpng (hosted allocator).
struct PngSpec {
  // Unequal sides let a decoder that swaps width and height be noticed.
  int Width = 4, Height = 3;
  int ColorType = PNG_COLOR_TYPE_RGBA;
  // Must be 8 or 16, because MakePng works with Depth / 8 whole bytes per channel.
  int Depth = 8;
  bool Interlaced = false;
  // Has an effect only with the palette colour type, where MakePng then adds a transparency table.
  bool PaletteAlpha = false;
};

// Write callback for libpng. The io pointer is the output vector that MakePng registered, so each
// chunk of encoded data lands at its end.
void AppendBytes(png_structp Png, png_bytep Data, png_size_t Length) {
  auto *Out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(Png));
  Out->insert(Out->end(), Data, Data + Length);
}

// Pixel (x, y) of the test image as straight RGBA.
void TestPixel(int X, int Y, uint8_t Rgba[4]) {
  // The cast wraps from column 7 on: 40 * 7 + 10 = 290 becomes 34. Tests that call this function
  // for their expected values wrap in the same way.
  Rgba[0] = static_cast<uint8_t>(40 * X + 10);
  Rgba[1] = static_cast<uint8_t>(60 * Y + 5);
  Rgba[2] = 200;
  // One opaque column beside translucent ones exercises both ends of premultiplying and keeps the
  // RGBA image as a whole from being opaque.
  Rgba[3] = static_cast<uint8_t>(X == 0 ? 255 : 128);
}

// Encodes the test pattern in the requested format and returns the file's bytes, or an empty
// vector when libpng reports an error.
std::vector<uint8_t> MakePng(const PngSpec &S) {
  std::vector<uint8_t> Out;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  // libpng reports errors by jumping back here, so this point has to be set before the calls that
  // write.
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    return {};
  }
  png_set_write_fn(Png, &Out, AppendBytes, nullptr);
  png_set_IHDR(Png, Info, S.Width, S.Height, S.Depth, S.ColorType,
               S.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (S.ColorType == PNG_COLOR_TYPE_PALETTE) {
    // Index 0 is red and index 1 is blue. With PaletteAlpha the blue entry gets alpha 64 and the
    // red one stays opaque.
    png_color Palette[2] = {{255, 0, 0}, {0, 0, 255}};
    png_set_PLTE(Png, Info, Palette, 2);
    if (S.PaletteAlpha) {
      png_byte Trans[2] = {255, 64};
      png_set_tRNS(Png, Info, Trans, 2, nullptr);
    }
  }
  png_write_info(Png, Info);
  int Channels = S.ColorType == PNG_COLOR_TYPE_RGBA ? 4 : S.ColorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  int Bytes = S.Depth / 8;
  // Returns 7 for Adam7 and 1 otherwise. Complete rows are handed over in each pass, and libpng
  // picks out the pixels belonging to that pass.
  int Passes = png_set_interlace_handling(Png);
  for (int Pass = 0; Pass < Passes; ++Pass) {
    for (int Y = 0; Y < S.Height; ++Y) {
      std::vector<uint8_t> Row(S.Width * Channels * Bytes);
      for (int X = 0; X < S.Width; ++X) {
        uint8_t P[4];
        TestPixel(X, Y, P);
        for (int C = 0; C < Channels; ++C) {
          // A palette sample is an index that alternates by column, and a grey sample borrows the
          // green value. Pixel (1, 0) is therefore index 1, or grey 5.
          uint8_t V = S.ColorType == PNG_COLOR_TYPE_PALETTE ? static_cast<uint8_t>(X & 1)
                      : S.ColorType == PNG_COLOR_TYPE_GRAY  ? P[1]
                                                            : P[C];
          // At 16 bits the same byte fills both halves, so 50 is written as 0x3232 and reducing it
          // to 8 bits gives 50 again.
          for (int B = 0; B < Bytes; ++B) {
            Row[(X * Channels + C) * Bytes + B] = V;
          }
        }
      }
      png_write_row(Png, Row.data());
    }
  }
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return Out;
}

// Takes the full route of a caller: the factory chooses a decoder from the stream's content, then
// that decoder reads the same stream. False means either that no decoder was found or that
// decoding failed. Format is written in the second case but left untouched in the first.
bool Decode(const std::vector<uint8_t> &Data, SkBitmap *Bitmap, int SampleSize = 1,
            SkImageDecoder::Format *Format = nullptr,
            SkImageDecoder::Mode Mode = SkImageDecoder::kDecodePixels_Mode) {
  SkMemoryStream Stream(Data.data(), Data.size());
  SkImageDecoder *Decoder = SkImageDecoder::Factory(&Stream);
  if (Decoder == nullptr) {
    return false;
  }
  Decoder->setSampleSize(SampleSize);
  bool Ok = Decoder->decode(&Stream, Bitmap, SkBitmap::kARGB_8888_Config, Mode);
  if (Format != nullptr) {
    *Format = Decoder->getFormat();
  }
  // The factory hands over ownership, so the decoder is deleted on success and failure alike; the
  // pool counts in later tests depend on nothing staying behind.
  delete Decoder;
  return Ok;
}

TEST_F(GfxTest, PngDecodesToPremultipliedArgb) {
  SkBitmap B;
  SkImageDecoder::Format Format;
  ASSERT_TRUE(Decode(MakePng(PngSpec()), &B, 1, &Format));
  EXPECT_EQ(Format, SkImageDecoder::kPNG_Format);
  ASSERT_EQ(B.width(), 4);
  ASSERT_EQ(B.height(), 3);
  EXPECT_EQ(B.config(), SkBitmap::kARGB_8888_Config);
  for (int Y = 0; Y < 3; ++Y) {
    for (int X = 0; X < 4; ++X) {
      uint8_t P[4];
      TestPixel(X, Y, P);
      // Pixel (1, 0) is 50, 5, 200 with alpha 128, so its stored red is about 50 * 128 / 255 = 25.
      EXPECT_EQ(*B.getAddr32(X, Y), SkPremultiplyARGBInline(P[3], P[0], P[1], P[2])) << X << Y;
    }
  }
  EXPECT_FALSE(B.isOpaque());
}

TEST_F(GfxTest, PngColourTypesAllEndInArgb) {
  struct Case {
    int ColorType, Depth;
    bool Interlaced, PaletteAlpha;
    uint32_t Pixel10; // expected pixel (1, 0)
    bool Opaque;
  };
  // 0xFF3205C8 spells out the pattern's 50, 5, 200 at pixel (1, 0). Only formats carrying alpha go
  // through premultiplying, and those are the ones expected not to be opaque.
  const Case Cases[] = {
      {PNG_COLOR_TYPE_RGB, 8, false, false, 0xFF3205C8, true},
      {PNG_COLOR_TYPE_RGB, 16, false, false, 0xFF3205C8, true},
      {PNG_COLOR_TYPE_GRAY, 8, false, false, 0xFF050505, true},
      {PNG_COLOR_TYPE_PALETTE, 8, false, false, 0xFF0000FF, true},
      {PNG_COLOR_TYPE_PALETTE, 8, false, true, SkPremultiplyARGBInline(64, 0, 0, 255), false},
      {PNG_COLOR_TYPE_RGBA, 8, true, false, SkPremultiplyARGBInline(128, 50, 5, 200), false},
  };
  for (const Case &C : Cases) {
    PngSpec S;
    // Nine pixels a side reach past one 8 x 8 Adam7 tile, so all seven passes hold pixels.
    S.Width = 9;
    S.Height = 9;
    S.ColorType = C.ColorType;
    S.Depth = C.Depth;
    S.Interlaced = C.Interlaced;
    S.PaletteAlpha = C.PaletteAlpha;
    SkBitmap B;
    // Packs both numbers into one, so 16-bit RGB, whose colour type is 2, shows as 216 in a
    // failure message.
    SCOPED_TRACE(C.ColorType * 100 + C.Depth);
    ASSERT_TRUE(Decode(MakePng(S), &B));
    EXPECT_EQ(*B.getAddr32(1, 0), C.Pixel10);
    EXPECT_EQ(B.isOpaque(), C.Opaque);
  }
}

TEST_F(GfxTest, SampleSizeKeepsEveryNthPixel) {
  PngSpec S;
  S.Width = 100;
  S.Height = 50;
  S.ColorType = PNG_COLOR_TYPE_RGB;
  SkBitmap B;
  ASSERT_TRUE(Decode(MakePng(S), &B, 2));
  EXPECT_EQ(B.width(), 50);
  EXPECT_EQ(B.height(), 25);
  // Sampled from source column 1 + 2x and row 1 + 2y.
  uint8_t P[4];
  TestPixel(3, 1, P);
  EXPECT_EQ(*B.getAddr32(1, 0), SkPackARGB32(0xFF, P[0], P[1], P[2]));
  SkScaledBitmapSampler Sampler(7, 3, 4);
  EXPECT_EQ(Sampler.scaledWidth(), 1);
  // 3 / 4 is zero in whole numbers, and the sampler raises it to one.
  EXPECT_EQ(Sampler.scaledHeight(), 1) << "never below one pixel";
}

// A decoder of the framework's kind: its own format, rows handed to the sampler.
class RgbRowsDecoder : public SkImageDecoder {
protected:
  // The order matters: the sampler settles the output size, the bitmap is configured to it and
  // given pixels, and only then can begin() attach the sampler to them. The stream is ignored,
  // which is why the test can pass an empty one.
  bool onDecode(SkStream *, SkBitmap *Bitmap, SkBitmap::Config, Mode) override {
    const uint8_t Rows[2][9] = {{10, 20, 30, 40, 50, 60, 70, 80, 90},
                                {11, 21, 31, 41, 51, 61, 71, 81, 91}};
    SkScaledBitmapSampler Sampler(3, 2, getSampleSize());
    Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Sampler.scaledWidth(), Sampler.scaledHeight());
    // Goes through the base class so that an allocator set on the decoder is used.
    // CountingAllocator sees its call this way.
    if (!allocPixelRef(Bitmap, nullptr) ||
        !Sampler.begin(Bitmap, SkScaledBitmapSampler::kRGB, getDitherImage())) {
      return false;
    }
    // The sampler chooses the source rows. At sample size 1 both are passed on; at size 2 the loop
    // starts at row 1 and ends after it.
    for (int Y = Sampler.srcY0(); Y < 2; Y += Sampler.srcDY()) {
      Sampler.next(Rows[Y]);
    }
    Bitmap->setIsOpaque(true);
    return true;
  }
};

// Counts requests and leaves the real work to the heap allocator, so bitmaps decoded through it
// are fully usable.
class CountingAllocator : public SkBitmap::Allocator {
public:
  bool allocPixelRef(SkBitmap *Bitmap, SkColorTable *Table) override {
    ++Calls;
    return SkBitmap::HeapAllocator().allocPixelRef(Bitmap, Table);
  }
  int Calls = 0;
};

TEST_F(GfxTest, DecodersAllocateThroughTheirAllocatorAndSampleRows) {
  RgbRowsDecoder Decoder;
  CountingAllocator Counter;
  Decoder.setAllocator(&Counter);
  SkMemoryStream Empty;
  SkBitmap B;
  ASSERT_TRUE(Decoder.decode(&Empty, &B, SkImageDecoder::kDecodePixels_Mode));
  EXPECT_EQ(Counter.Calls, 1);
  ASSERT_EQ(B.width(), 3);
  EXPECT_EQ(*B.getAddr32(0, 0), 0xFF0A141Eu);
  // The last pixel of row 1 is 71, 81, 91, which is 0x47, 0x51, 0x5B in hexadecimal.
  EXPECT_EQ(*B.getAddr32(2, 1), 0xFF47515Bu);
  Decoder.setSampleSize(2);
  SkBitmap Half;
  ASSERT_TRUE(Decoder.decode(&Empty, &Half, SkImageDecoder::kDecodePixels_Mode));
  EXPECT_EQ(Half.width(), 1);
  EXPECT_EQ(*Half.getAddr32(0, 0), 0xFF29333Du)
      << "row 1, column 1: the centre of the first 2 x 2 block";
  std::vector<uint8_t> Png = MakePng(PngSpec());
  SkMemoryStream Stream(Png.data(), Png.size());
  SkPNGImageDecoder PngDecoder;
  PngDecoder.setAllocator(&Counter);
  ASSERT_TRUE(PngDecoder.decode(&Stream, &B, SkImageDecoder::kDecodePixels_Mode));
  // One allocation for each of the three decodes, two by the row decoder and one by the PNG
  // decoder.
  EXPECT_EQ(Counter.Calls, 3);
}

TEST_F(GfxTest, SamplerClampsPaletteIndexesToTheTable) {
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 3, 1);
  ASSERT_TRUE(B.allocPixels());
  const SkPMColor Table[2] = {0xFF111111, 0xFF222222};
  SkScaledBitmapSampler Sampler(3, 1, 1);
  EXPECT_FALSE(Sampler.begin(&B, SkScaledBitmapSampler::kIndex, false)) << "no table";
  ASSERT_TRUE(Sampler.begin(&B, SkScaledBitmapSampler::kIndex, false, Table, 2));
  // Index 200 lies beyond the two-entry table and is drawn with the last entry, 1.
  const uint8_t Row[3] = {1, 0, 200};
  Sampler.next(Row);
  EXPECT_EQ(*B.getAddr32(0, 0), 0xFF222222u);
  EXPECT_EQ(*B.getAddr32(2, 0), 0xFF222222u);
}

TEST_F(GfxTest, BoundsModeGivesTheSizeWithoutPixels) {
  SkBitmap B;
  ASSERT_TRUE(Decode(MakePng(PngSpec()), &B, 1, nullptr, SkImageDecoder::kDecodeBounds_Mode));
  EXPECT_EQ(B.width(), 4);
  // The size is filled in, yet no pixel memory is attached.
  EXPECT_TRUE(B.isNull());
}

// A BMP built field by field: 40-byte header, optional palette.
std::vector<uint8_t> MakeBmp(int Width, int Height, int Bpp, const std::vector<uint8_t> &Palette,
                             const std::vector<uint8_t> &Pixels, uint32_t Compression = 0,
                             const std::vector<uint32_t> &Masks = {}) {
  return support::BmpFile(Width, Height, Bpp, Palette, Pixels, Compression, Masks);
}

TEST_F(GfxTest, BmpDecodesEveryDepthBottomUpAndTopDown) {
  // 2 x 2 images: bottom row first unless the height is negative.
  const std::vector<uint8_t> Palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  struct Case {
    const char *Name;
    std::vector<uint8_t> File;
    uint32_t TopLeft, BottomRight;
  };
  // Each row is padded to four bytes, and colours are stored blue first. In the 24-bit case the
  // second stored row starts with 7, 8, 9 and is the top one, hence 0xFF090807. The 4-bit row 0x20
  // holds index 2 in its high half, which is the left pixel. In the 1-bit case 0x80 sets the
  // leftmost pixel.
  const Case Cases[] = {
      {"24-bit", MakeBmp(2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
       0xFF090807, 0xFF060504},
      {"24-bit top-down",
       MakeBmp(2, -2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), 0xFF030201,
       0xFF0C0B0A},
      {"32-bit", MakeBmp(2, 2, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
       0xFF090807, 0xFF060504},
      {"8-bit", MakeBmp(2, 2, 8, Palette, {0, 1, 0, 0, 2, 0, 0, 0}), 0xFF0000FF, 0xFF00FF00},
      {"4-bit", MakeBmp(2, 2, 4, Palette, {0x01, 0, 0, 0, 0x20, 0, 0, 0}), 0xFF0000FF, 0xFF00FF00},
      {"1-bit", MakeBmp(2, 2, 1, {0, 0, 0, 0, 255, 255, 255, 0}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
       0xFFFFFFFF, 0xFFFFFFFF},
      {"16-bit 565", MakeBmp(2, 1, 16, {}, {0x00, 0xF8, 0x1F, 0x00}, 3, {0xF800, 0x07E0, 0x001F}),
       0xFFFF0000, 0xFF0000FF},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    SkBitmap B;
    SkImageDecoder::Format Format;
    ASSERT_TRUE(Decode(C.File, &B, 1, &Format));
    EXPECT_EQ(Format, SkImageDecoder::kBMP_Format);
    EXPECT_EQ(*B.getAddr32(0, 0), C.TopLeft);
    EXPECT_EQ(*B.getAddr32(B.width() - 1, B.height() - 1), C.BottomRight);
    // Holds for the 32-bit case too, although its fourth bytes are zero: they are not taken as
    // alpha.
    EXPECT_TRUE(B.isOpaque());
  }
}

TEST_F(GfxTest, MalformedFilesFailCleanly) {
  const char *Files[] = {
      "bmp-palette-index-past-end.bmp", "bmp-truncated-pixels.bmp",
      "bmp-huge-dimensions.bmp",        "png-truncated.png",
      "png-huge-dimensions.png",        "png-bad-header-crc.png",
  };
  for (const char *Name : Files) {
    SCOPED_TRACE(Name);
    std::vector<uint8_t> Data = support::ReadFileBytes(gfxtest::DataPath(Name));
    // An unreadable file would also fail to decode and let the test pass for the wrong reason.
    ASSERT_FALSE(Data.empty());
    SkBitmap B;
    // A 1 x 1 setup serves as a marker, so a decoder that changes the width before it fails is
    // noticed.
    B.setConfig(SkBitmap::kARGB_8888_Config, 1, 1);
    EXPECT_FALSE(Decode(Data, &B));
    EXPECT_EQ(B.width(), 1) << "the caller's bitmap is left as it was";
  }
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(GfxTest, EverySingleByteCorruptionOfABmpIsSurvived) {
  const std::vector<uint8_t> Palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  const std::vector<uint8_t> Files[] = {
      MakeBmp(3, 2, 8, Palette, {0, 1, 2, 0, 2, 1, 0, 0}),
      MakeBmp(2, 2, 16, {}, {0x00, 0xF8, 0x1F, 0x00, 0xE0, 0x07, 0, 0}, 3,
              {0xF800, 0x07E0, 0x001F}),
  };
  for (const std::vector<uint8_t> &Good : Files) {
    for (size_t At = 0; At < Good.size(); ++At) {
      // Zero, the largest and smallest signed byte, and all ones. In the top byte of a
      // little-endian field, 0x80 and 0xFF turn a signed value negative.
      for (uint8_t Value : {0x00, 0x7F, 0x80, 0xFF}) {
        std::vector<uint8_t> Bad = Good;
        Bad[At] = Value;
        SkBitmap B;
        // Some changes, such as one in a pixel byte, still leave a valid image. Both outcomes are
        // accepted, but success must come with a size and pixels.
        if (Decode(Bad, &B)) {
          EXPECT_GT(B.width(), 0);
          EXPECT_FALSE(B.isNull());
        }
      }
    }
  }
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(GfxTest, EveryTruncationOfAGoodPngFailsWithoutLeaking) {
  std::vector<uint8_t> Good = MakePng(PngSpec());
  // The closing IEND chunk takes 12 bytes, so stopping before it means each cut also loses part of
  // the chunks ahead of it.
  for (size_t Length = 0; Length + 12 < Good.size(); Length += 3) {
    std::vector<uint8_t> Cut(Good.begin(), Good.begin() + Length);
    SkBitmap B;
    EXPECT_FALSE(Decode(Cut, &B)) << Length;
  }
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

TEST_F(GfxTest, FactoryPicksByContentAndRewinds) {
  std::vector<uint8_t> Png = MakePng(PngSpec());
  SkMemoryStream PngStream(Png.data(), Png.size());
  SkImageDecoder *D = SkImageDecoder::Factory(&PngStream);
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->getFormat(), SkImageDecoder::kPNG_Format);
  EXPECT_EQ(PngStream.remaining(), Png.size()) << "rewound after the look";
  delete D;
  // Shares only the first letter with a BMP signature, so a check of one byte would accept it.
  const uint8_t Junk[] = {'B', 'X', 1, 2, 3};
  SkMemoryStream JunkStream(Junk, sizeof(Junk));
  EXPECT_EQ(SkImageDecoder::Factory(&JunkStream), nullptr);
  const uint8_t Short[] = {'B', 'M'};
  SkMemoryStream ShortStream(Short, sizeof(Short));
  EXPECT_EQ(CreateBmpDecoder(&ShortStream), nullptr) << "BMP wants more than two bytes";
  // The registry starts with the PNG factory, then BMP.
  const SkImageDecoder_DecodeReg *R = SkImageDecoder_DecodeReg::Head();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->factory(), &CreatePngDecoder);
  ASSERT_NE(R->next(), nullptr);
  EXPECT_EQ(R->next()->factory(), &CreateBmpDecoder);
}

TEST_F(GfxTest, BmpDecoderRefusesOtherData) {
  // Used directly rather than through the factory, so the decoder itself has to recognise foreign
  // data.
  SkBMPImageDecoder Decoder;
  std::vector<uint8_t> Png = MakePng(PngSpec());
  SkMemoryStream Stream(Png.data(), Png.size());
  SkBitmap B;
  EXPECT_FALSE(Decoder.decode(&Stream, &B, SkImageDecoder::kDecodePixels_Mode));
}

TEST_F(GfxTest, DecodeFailsCleanlyWhenThePoolRunsOut) {
  std::vector<uint8_t> Png = MakePng(PngSpec());
  std::vector<uint8_t> Bmp = MakeBmp(2, 2, 24, {}, std::vector<uint8_t>(16, 7));
  // Fail the Nth allocation for every N until a decode gets through.
  static int Budget;
  // The lambdas capture nothing so that they can serve as plain function pointers, which is why
  // Budget is static.
  SkMemoryPort Limited = {[](size_t Size) -> void * {
                            // With a budget of 2 the first two requests succeed and the third and
                            // later ones get null, since the counter keeps falling.
                            if (Budget-- <= 0) {
                              return nullptr;
                            }
                            return MemAlloc(Size);
                          },
                          [](void *Block) { FreeAndNull(&Block); }};
  for (const std::vector<uint8_t> *File : {&Png, &Bmp}) {
    bool Succeeded = false;
    for (int N = 0; N < 40 && !Succeeded; ++N) {
      Budget = N;
      SkSetMemoryPort(&Limited);
      SkBitmap B;
      Succeeded = Decode(*File, &B);
      // The limit covers the decode alone and is lifted before anything else runs.
      SkSetMemoryPort(nullptr);
      // Frees the pixels of a successful decode, which would otherwise be counted as a leak on the
      // next line.
      B.reset();
      EXPECT_EQ(sim::Pool().Blocks, 0u) << N;
    }
    // Without this the loop could use up its 40 tries on failures and prove nothing about the
    // successful path.
    EXPECT_TRUE(Succeeded);
  }
}

} // namespace
