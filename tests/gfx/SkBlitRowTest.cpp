// The row loops against the one-pixel formulas they stand for, on runs of
// every short width and start alignment, in buffers of exactly the run's
// size (so that the sanitizer sees any read or write past a run's ends), and
// the large-area fills and copies the blitter hands them.
#include "gfx/SkBlitRow.h"
#include "tests/gfx/GfxTest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using gfxtest::GfxTest;
using gfxtest::Surface;

// A run of Count pixels at a start address Offset pixels past a 16-byte boundary.
struct PixelRun {
  std::unique_ptr<SkPMColor[]> Storage;
  SkPMColor *Pixels;
  PixelRun(int Count, int Offset) : Storage(new SkPMColor[Count + 4]), Pixels(Storage.get()) {
    while ((reinterpret_cast<uintptr_t>(Pixels) & 15) != 0) {
      ++Pixels;
    }
    Pixels += Offset;
    // The bytes around the run must stay as they are.
    for (int I = 0; I < Count + 4; ++I) {
      Storage[I] = 0xA5A5A5A5u;
    }
  }
};

std::vector<SkPMColor> Backdrop(int Count, std::mt19937 &Random) {
  std::vector<SkPMColor> Out(Count);
  for (SkPMColor &P : Out) {
    unsigned A = Random() & 0xFF;
    P = SkPremultiplyARGBInline(A, Random() & 0xFF, Random() & 0xFF, Random() & 0xFF);
  }
  return Out;
}

// Coverage as a glyph row has it: runs of none and of full coverage between edges.
std::vector<uint8_t> Coverage(int Count, int Pattern, std::mt19937 &Random) {
  std::vector<uint8_t> Out(Count);
  for (int I = 0; I < Count; ++I) {
    switch (Pattern) {
    case 0:
      Out[I] = static_cast<uint8_t>(Random());
      break;
    case 1:
      Out[I] = (I / 3) % 2 == 0 ? 0 : 255;
      break;
    case 2:
      Out[I] = I == Count - 1 ? 1 : 0; // only the run's last pixel
      break;
    default:
      Out[I] = I < 8 ? 255 : static_cast<uint8_t>(Random() % 3 == 0 ? 0 : Random());
      break;
    }
  }
  return Out;
}

SkPMColor ColorMaskPixel(SkPMColor Dst, uint8_t Mask, SkPMColor Color) {
  return Mask == 0 ? Dst : SkPMSrcOver(SkAlphaMulQ(Color, SkAlpha255To256(Mask)), Dst);
}

TEST(BlitRowTest, ColorMaskMatchesThePixelFormulaForEveryWidthAndAlignment) {
  std::mt19937 Random(27);
  const SkPMColor Colors[] = {0xFF202020u, SkPremultiplyARGBInline(0xC0, 0x40, 0x80, 0xFF),
                              SkPremultiplyARGBInline(0x01, 0xFF, 0xFF, 0xFF)};
  for (SkPMColor Color : Colors) {
    for (int Count = 1; Count <= 40; ++Count) {
      for (int Offset = 0; Offset < 4; ++Offset) {
        for (int Pattern = 0; Pattern < 4; ++Pattern) {
          std::vector<SkPMColor> Before = Backdrop(Count, Random);
          // The mask in a heap block of exactly its size.
          std::vector<uint8_t> Mask = Coverage(Count, Pattern, Random);
          std::unique_ptr<uint8_t[]> Exact(new uint8_t[Count]);
          std::memcpy(Exact.get(), Mask.data(), Count);
          PixelRun R(Count, Offset);
          std::memcpy(R.Pixels, Before.data(), Count * sizeof(SkPMColor));
          SkBlitRow::ColorMask32(R.Pixels, Exact.get(), Color, Count);
          for (int I = 0; I < Count; ++I) {
            ASSERT_EQ(R.Pixels[I], ColorMaskPixel(Before[I], Mask[I], Color))
                << "colour " << std::hex << Color << std::dec << " width " << Count << " offset "
                << Offset << " pattern " << Pattern << " pixel " << I;
          }
          const SkPMColor *End = R.Pixels + Count;
          for (const SkPMColor *P = R.Storage.get(); P < R.Storage.get() + Count + 4; ++P) {
            if (P < R.Pixels || P >= End) {
              ASSERT_EQ(*P, 0xA5A5A5A5u) << "a pixel outside the run changed, width " << Count;
            }
          }
        }
      }
    }
  }
}

TEST(BlitRowTest, TranslucentColourRowsMatchThePixelFormulaForEveryWidthAndAlignment) {
  std::mt19937 Random(32);
  const SkPMColor Color = SkPremultiplyARGBInline(0xC0, 0xFF, 0xFF, 0xFF);
  for (int Count = 1; Count <= 40; ++Count) {
    for (int Offset = 0; Offset < 4; ++Offset) {
      std::vector<SkPMColor> Before = Backdrop(Count, Random);
      PixelRun R(Count, Offset);
      std::memcpy(R.Pixels, Before.data(), Count * sizeof(SkPMColor));
      SkBlitRow::Color32(R.Pixels, Color, Count);
      for (int I = 0; I < Count; ++I) {
        ASSERT_EQ(R.Pixels[I], SkPMSrcOver(Color, Before[I]))
            << "width " << Count << " offset " << Offset << " pixel " << I;
      }
      EXPECT_EQ(R.Pixels[Count], 0xA5A5A5A5u);
      if (Offset > 0) {
        EXPECT_EQ(R.Pixels[-1], 0xA5A5A5A5u);
      }
    }
  }
}

TEST(BlitRowTest, SourceOverMatchesThePixelFormulaAcrossOpaqueAndTransparentGroups) {
  std::mt19937 Random(8);
  for (int Count = 1; Count <= 40; ++Count) {
    for (int Offset = 0; Offset < 4; ++Offset) {
      for (int Pattern = 0; Pattern < 4; ++Pattern) {
        // Runs of opaque, transparent and translucent pixels of varied lengths.
        std::vector<SkPMColor> Src = Backdrop(Count, Random);
        for (int I = 0; I < Count; ++I) {
          int Kind = Pattern == 0   ? 2
                     : Pattern == 1 ? (I / 8) % 3
                     : Pattern == 2 ? (I / 5) % 3
                                    : (I / 4) % 2;
          if (Kind == 0) {
            Src[I] |= 0xFF000000u;
          } else if (Kind == 1) {
            Src[I] = 0;
          }
        }
        std::unique_ptr<SkPMColor[]> ExactSrc(new SkPMColor[Count]);
        std::copy(Src.begin(), Src.end(), ExactSrc.get());
        std::vector<SkPMColor> Before = Backdrop(Count, Random);
        PixelRun R(Count, Offset);
        std::copy(Before.begin(), Before.end(), R.Pixels);
        SkBlitRow::SrcOver32(R.Pixels, ExactSrc.get(), Count);
        for (int I = 0; I < Count; ++I) {
          ASSERT_EQ(R.Pixels[I], SkPMSrcOver(Src[I], Before[I]))
              << "width " << Count << " offset " << Offset << " pattern " << Pattern << " pixel "
              << I;
        }
        EXPECT_EQ(R.Pixels[Count], 0xA5A5A5A5u);
      }
    }
  }
}

TEST(BlitRowTest, BulkFillAndCopyWriteExactlyTheirRun) {
  std::mt19937 Random(18);
  for (int Count = 0; Count <= 40; ++Count) {
    for (int Offset = 0; Offset < 4; ++Offset) {
      PixelRun Fill(Count, Offset);
      SkBlitRow::BulkFill32(Fill.Pixels, 0xFF336699u, static_cast<size_t>(Count));
      std::vector<SkPMColor> Src = Backdrop(Count, Random);
      std::unique_ptr<SkPMColor[]> ExactSrc(new SkPMColor[Count + 1]);
      std::copy(Src.begin(), Src.end(), ExactSrc.get());
      // The source one pixel off the destination's alignment.
      PixelRun Copy(Count, (Offset + 1) % 4);
      SkBlitRow::BulkCopy32(Copy.Pixels, ExactSrc.get(), Count);
      SkBlitRow::BulkDone();
      for (int I = 0; I < Count; ++I) {
        ASSERT_EQ(Fill.Pixels[I], 0xFF336699u) << "width " << Count << " pixel " << I;
        ASSERT_EQ(Copy.Pixels[I], Src[I]) << "width " << Count << " pixel " << I;
      }
      EXPECT_EQ(Fill.Pixels[Count], 0xA5A5A5A5u);
      EXPECT_EQ(Copy.Pixels[Count], 0xA5A5A5A5u);
      if (Offset > 0) {
        EXPECT_EQ(Fill.Pixels[-1], 0xA5A5A5A5u);
      }
    }
  }
}

// Rectangles large enough for the bulk loops (a 1024 x 768 frame and more).
class BulkTest : public GfxTest {};

TEST_F(BulkTest, LargeFillsKeepToTheClipAndTheRowsOfAPaddedBitmap) {
  // Rows padded by 16 pixels: a full-width fill must not run into the padding.
  SkBitmap Padded;
  Padded.setConfig(SkBitmap::kARGB_8888_Config, 1024, 768, (1024 + 16) * 4);
  ASSERT_TRUE(Padded.allocPixels());
  Padded.eraseColor(0);
  for (int Y = 0; Y < 768; ++Y) {
    for (int X = 1024; X < 1040; ++X) {
      Padded.getAddr32(0, Y)[X] = 0x12345678u;
    }
  }
  SkCanvas Canvas;
  Canvas.setBitmapDevice(Padded);
  SkPaint P;
  P.setColor(0xFF336699);
  Canvas.drawRect(SkRect::MakeWH(1024, 768), P);
  for (int Y = 0; Y < 768; Y += 37) {
    EXPECT_EQ(*Padded.getAddr32(0, Y), 0xFF336699u);
    EXPECT_EQ(*Padded.getAddr32(1023, Y), 0xFF336699u);
    EXPECT_EQ(Padded.getAddr32(0, Y)[1024], 0x12345678u) << "row " << Y;
    EXPECT_EQ(Padded.getAddr32(0, Y)[1039], 0x12345678u) << "row " << Y;
  }

  // A clip that starts and ends off any alignment, and a whole frame without padding.
  Surface S(1024, 768, 0xFF000000);
  S.Canvas.save();
  S.Canvas.clipRect(SkRect::MakeLTRB(3, 2, 1019, 767));
  S.Canvas.drawRect(SkRect::MakeWH(1024, 768), P);
  S.Canvas.restore();
  for (int Y : {0, 1, 2, 400, 766, 767}) {
    for (int X : {0, 2, 3, 4, 500, 1018, 1019, 1023}) {
      bool Inside = X >= 3 && X < 1019 && Y >= 2 && Y < 767;
      EXPECT_EQ(S.At(X, Y), Inside ? 0xFF336699u : 0xFF000000u) << X << "," << Y;
    }
  }
  Surface Whole(1024, 768, 0);
  Whole.Canvas.drawRect(SkRect::MakeWH(1024, 768), P);
  EXPECT_EQ(Whole.At(0, 0), 0xFF336699u);
  EXPECT_EQ(Whole.At(1023, 767), 0xFF336699u);
}

TEST_F(BulkTest, LargeDrawsPickTheSameWriteAsSmallOnes) {
  // A translucent colour blends, in source mode it replaces; an opaque
  // bitmap is copied, one with alpha is blended, whatever the size.
  for (int Size : {16, 1024}) {
    Surface Over(Size, 768, 0xFF000000);
    SkPaint Glass;
    Glass.setColor(0x80FFFFFF);
    Over.Canvas.drawRect(SkRect::MakeWH(Size, 768), Glass);
    EXPECT_EQ(Over.At(Size - 1, 700), SkPMSrcOver(SkPreMultiplyColor(0x80FFFFFF), 0xFF000000u))
        << Size;
    Surface Replace(Size, 768, 0xFF000000);
    Glass.setXfermodeMode(SkXfermode::kSrc_Mode);
    Replace.Canvas.drawRect(SkRect::MakeWH(Size, 768), Glass);
    EXPECT_EQ(Replace.At(Size - 1, 700), SkPreMultiplyColor(0x80FFFFFF)) << Size;

    for (bool Opaque : {true, false}) {
      SkBitmap Picture;
      Picture.setConfig(SkBitmap::kARGB_8888_Config, Size, 768);
      ASSERT_TRUE(Picture.allocPixels());
      for (int Y = 0; Y < 768; ++Y) {
        for (int X = 0; X < Size; ++X) {
          *Picture.getAddr32(X, Y) =
              SkPremultiplyARGBInline(Opaque ? 255 : (X + Y) & 0xFF, X & 0xFF, Y & 0xFF, 0x80);
        }
      }
      Picture.setIsOpaque(Opaque);
      Surface D(Size + 7, 770, 0xFF204060);
      D.Canvas.drawBitmap(Picture, 5, 1);
      for (int Y : {0, 1, 2, 500, 768, 769}) {
        for (int X : {0, 4, 5, 6, Size / 2, Size + 4, Size + 5, Size + 6}) {
          bool Inside = X >= 5 && X < Size + 5 && Y >= 1 && Y < 769;
          SkPMColor Expected =
              !Inside ? 0xFF204060u : SkPMSrcOver(*Picture.getAddr32(X - 5, Y - 1), 0xFF204060u);
          EXPECT_EQ(D.At(X, Y), Expected)
              << Size << (Opaque ? " opaque " : " alpha ") << X << "," << Y;
        }
      }
    }
  }
}

} // namespace
