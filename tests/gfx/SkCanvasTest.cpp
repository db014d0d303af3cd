// The canvas: fills, clips, matrices, strokes, hairlines and bitmaps, checked
// pixel by pixel on small bitmaps.
#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkCanvas.h"
#include "platform/Memory.h"
#include "tests/gfx/GfxTest.h"

namespace {

using gfxtest::Alpha;
using gfxtest::GfxTest;
using gfxtest::Surface;

// Opaque, so premultiplying leaves it unchanged and tests can compare pixels with the same
// literal, 0xFFFF0000.
constexpr SkColor kRed = 0xFFFF0000;

SkPaint Fill(SkColor Color, bool AntiAlias = false) {
  SkPaint P;
  P.setColor(Color);
  P.setAntiAlias(AntiAlias);
  return P;
}

// A Width of 0 asks for a hairline, a line one pixel wide, and not for an invisible stroke.
SkPaint Stroke(SkColor Color, SkScalar Width, bool AntiAlias = false) {
  SkPaint P = Fill(Color, AntiAlias);
  P.setStyle(SkPaint::kStroke_Style);
  P.setStrokeWidth(Width);
  return P;
}

// Lit pixels of a row as a string of '#' and '.', for readable expectations.
std::string Row(const Surface &S, int Y) {
  // Any nonzero pixel counts as lit, so faint coverage shows as '#' just like full colour. The
  // surface must start at 0 for this to tell anything; on a white one the whole row would read as
  // lit.
  std::string Out;
  for (int X = 0; X < S.Bitmap.width(); ++X) {
    Out += S.At(X, Y) != 0 ? '#' : '.';
  }
  return Out;
}

// The same picture for a column, top to bottom: character Y of the string is row Y.
std::string Column(const Surface &S, int X) {
  std::string Out;
  for (int Y = 0; Y < S.Bitmap.height(); ++Y) {
    Out += S.At(X, Y) != 0 ? '#' : '.';
  }
  return Out;
}

TEST_F(GfxTest, DrawColorBlendsPremultipliedSourceOver) {
  Surface S(2, 2, SK_ColorWHITE);
  S.Canvas.drawColor(0x80FF0000);
  // The premultiplied source is 0x80800000. White keeps (256 - 0x80) / 256 of its 255, which is
  // 127, so green and blue end at 0x7F and red and alpha at 0x80 + 0x7F = 0xFF.
  EXPECT_EQ(S.At(1, 1), 0xFFFF7F7Fu);
  // The colour channels are zero, so premultiplying changes nothing. An alpha of 0x40 on an opaque
  // surface can only come from replacing, since blending would leave it at 255.
  S.Canvas.drawColor(0x40000000, SkXfermode::kSrc_Mode);
  EXPECT_EQ(S.At(0, 0), 0x40000000u) << "source mode replaces";
  S.Canvas.clear(0);
  EXPECT_EQ(S.At(0, 1), 0u);
}

TEST_F(GfxTest, RectWithoutAntiAliasCoversPixelsWhoseCentresAreInside) {
  Surface S(8, 8);
  S.Canvas.drawRect(SkRect::MakeLTRB(2, 2, 5, 5), Fill(kRed));
  EXPECT_EQ(Row(S, 2), "..###...");
  EXPECT_EQ(Row(S, 5), "........") << "bottom edge excluded";
  EXPECT_EQ(S.At(2, 2), 0xFFFF0000u);
  Surface T(8, 8);
  // The edges act as if rounded, with halves going up: left 1.4 to 1, top 1.6 to 2, right 4.5 to
  // 5, bottom 5.49 to 5. Columns 1 to 4 and rows 2 to 4 are lit, and the centre lying exactly on
  // the right edge counts as inside.
  T.Canvas.drawRect(SkRect::MakeLTRB(1.4f, 1.6f, 4.5f, 5.49f), Fill(kRed));
  EXPECT_EQ(Column(T, 1), "..###...");
  EXPECT_EQ(Row(T, 3), ".####...");
}

TEST_F(GfxTest, AntiAliasedRectEdgesCarryPartialCoverage) {
  Surface S(4, 1);
  S.Canvas.drawRect(SkRect::MakeLTRB(0.5f, 0, 3, 1), Fill(kRed, true));
  // Half of pixel 0 is covered, and 0.5 x 255 is about 128. The tolerance leaves room for the
  // rounding of coverage.
  EXPECT_NEAR(Alpha(S.At(0, 0)), 128, 2);
  EXPECT_NEAR(gfxtest::Red(S.At(0, 0)), 128, 2) << "premultiplied";
  EXPECT_EQ(S.At(1, 0), 0xFFFF0000u);
  EXPECT_EQ(S.At(2, 0), 0xFFFF0000u);
  EXPECT_EQ(S.At(3, 0), 0u);
}

TEST_F(GfxTest, ClipRectIsHalfOpenAndRestoreBringsBackMatrixAndClip) {
  Surface S(6, 6);
  // The returned value is the depth before this save, which is also what getSaveCount must report
  // after the matching restore.
  EXPECT_EQ(S.Canvas.save(), 0);
  S.Canvas.translate(1, 1);
  // The clip is given in local units: moved by (1, 1) it becomes device (2, 2, 4, 4), so columns
  // and rows 2 and 3 stay open.
  EXPECT_TRUE(S.Canvas.clipRect(SkRect::MakeLTRB(1, 1, 3, 3)));
  S.Canvas.drawPaint(Fill(kRed));
  EXPECT_EQ(Row(S, 2), "..##..");
  EXPECT_EQ(Row(S, 4), "......");
  S.Canvas.restore();
  EXPECT_EQ(S.Canvas.getSaveCount(), 0);
  S.Canvas.drawRect(SkRect::MakeLTRB(0, 0, 1, 1), Fill(kRed));
  EXPECT_NE(S.At(0, 0), 0u) << "matrix and clip are back";
  // The rectangle lies wholly outside the 6 x 6 device. The result tells whether any clip is left,
  // and here none is.
  EXPECT_FALSE(S.Canvas.clipRect(SkRect::MakeLTRB(10, 10, 20, 20)));
  EXPECT_TRUE(S.Canvas.isClipEmpty());
}

TEST_F(GfxTest, ClipPathLimitsDrawingToTheInside) {
  Surface S(10, 10);
  SkPath Triangle;
  Triangle.moveTo(0, 0);
  // The slanted edge is the line x + y = 10. The centre of pixel (0, 8) sums to 9 and is inside;
  // that of (6, 6) sums to 13 and is outside.
  Triangle.lineTo(10, 0);
  Triangle.lineTo(0, 10);
  Triangle.close();
  S.Canvas.save();
  S.Canvas.clipPath(Triangle);
  S.Canvas.drawPaint(Fill(kRed));
  S.Canvas.restore();
  EXPECT_NE(S.At(1, 1), 0u);
  EXPECT_NE(S.At(0, 8), 0u);
  EXPECT_EQ(S.At(8, 8), 0u);
  EXPECT_EQ(S.At(6, 6), 0u);
  SkIRect Bounds;
  S.Canvas.getClipDeviceBounds(&Bounds);
  EXPECT_EQ(Bounds, SkIRect::MakeWH(10, 10)) << "restored";
}

TEST_F(GfxTest, RotateAboutAPointTurnsTheDrawing) {
  Surface S(8, 8);
  // A quarter turn about (4, 4) takes (x, y) to (8 - y, x), so the 2 x 1 rectangle becomes x 3 to
  // 4 and y 4 to 6: column 3, rows 4 and 5.
  S.Canvas.rotate(90, 4, 4);
  S.Canvas.drawRect(SkRect::MakeLTRB(4, 4, 6, 5), Fill(kRed));
  EXPECT_EQ(Column(S, 3), "....##..");
  EXPECT_EQ(Column(S, 4), "........");
}

TEST_F(GfxTest, HairlineLightsExactlyOneRowWithoutAntiAliasing) {
  Surface S(101, 3);
  // The surface is one pixel wider than the line is long, to show that the pixel at the end point,
  // x = 100, stays unlit. A y of exactly 1 belongs to row 1, not to row 0 above it.
  S.Canvas.drawLine(0, 1, 100, 1, Stroke(0xFF123456, 0));
  EXPECT_EQ(Row(S, 0), std::string(101, '.'));
  EXPECT_EQ(Row(S, 1), std::string(100, '#') + ".");
  EXPECT_EQ(Row(S, 2), std::string(101, '.'));
  EXPECT_EQ(S.At(50, 1), 0xFF123456u) << "full colour, no coverage fringe";
  Surface V(3, 5);
  V.Canvas.drawLine(2, 0, 2, 5, Fill(0xFF00FF00)); // a line ignores the fill style
  EXPECT_EQ(Column(V, 2), "#####");
  EXPECT_EQ(Column(V, 1), ".....");
}

TEST_F(GfxTest, PolylineJointsAreNotBlendedTwice) {
  Surface S(8, 8);
  // The half coordinates put the points on pixel centres, and both segments touch pixel (5, 0).
  // Blending it once per segment would give 0x80 + 0x40 = 0xC0 instead of 0x80.
  SkPoint Points[3] = {{0, 0.5f}, {5.5f, 0.5f}, {5.5f, 6}};
  S.Canvas.drawPoints(SkCanvas::kPolygon_PointMode, 3, Points, Fill(0x80FFFFFF));
  for (int X = 0; X <= 5; ++X) {
    EXPECT_EQ(Alpha(S.At(X, 0)), 0x80) << X;
  }
  EXPECT_EQ(Alpha(S.At(5, 3)), 0x80);
  EXPECT_EQ(S.At(6, 3), 0u);
}

TEST_F(GfxTest, StrokedRectHasSquareCornersAndAHollowInside) {
  Surface S(12, 12);
  // A width of 2 reaches one pixel to each side of the edge: the outline runs from 1 to 9 and the
  // hole from 3 to 7. Row 4 is therefore lit in columns 1, 2, 7 and 8.
  S.Canvas.drawRect(SkRect::MakeLTRB(2, 2, 8, 8), Stroke(kRed, 2));
  EXPECT_EQ(Row(S, 1), ".########...");
  EXPECT_EQ(Row(S, 4), ".##....##...");
  EXPECT_EQ(Row(S, 8), ".########...");
  EXPECT_EQ(Row(S, 9), "............");
}

TEST_F(GfxTest, HairlineRectFramesEveryEdgeOnce) {
  Surface S(10, 10);
  // A hairline frame includes the right and bottom coordinates, here column 7 and row 6, where a
  // fill of the same rectangle would stop at column 6 and row 5. The translucent colour exposes
  // corners drawn by two edges.
  S.Canvas.drawRect(SkRect::MakeLTRB(2, 2, 7, 6), Stroke(0x80FF0000, 0));
  EXPECT_EQ(Row(S, 2), "..######..");
  EXPECT_EQ(Row(S, 4), "..#....#..");
  EXPECT_EQ(Row(S, 6), "..######..") << "the far corner too";
  EXPECT_EQ(Alpha(S.At(2, 2)), 0x80) << "corners are not blended twice";
  EXPECT_EQ(Alpha(S.At(7, 6)), 0x80);
}

TEST_F(GfxTest, AntiAliasedRoundRectIsRoundedAndFilled) {
  Surface S(20, 20);
  // The corner arc has its centre at (6, 6). Even the nearest point of pixel (0, 0) is 7.07 away,
  // beyond the radius of 6, so it gets no coverage. Pixel (1, 1) spans distances from 7.07 to 5.66
  // and is cut by the arc.
  S.Canvas.drawRoundRect(SkRect::MakeLTRB(0, 0, 20, 20), 6, 6, Fill(kRed, true));
  EXPECT_EQ(S.At(0, 0), 0u) << "corner cut away";
  EXPECT_EQ(S.At(10, 10), 0xFFFF0000u);
  EXPECT_EQ(S.At(0, 10), 0xFFFF0000u) << "straight edge on a pixel boundary";
  int Corner = Alpha(S.At(1, 1));
  EXPECT_GT(Corner, 0);
  EXPECT_LT(Corner, 255) << "anti-aliased curve";
}

TEST_F(GfxTest, StrokedRoundRectIsARingOfTheStrokeWidth) {
  Surface S(30, 30);
  // The sample column x = 15 meets the straight part of the top edge, which runs from 10 to 20.
  // The stroke covers y from 4 to 6 there, exactly rows 4 and 5, so no partial coverage is
  // expected.
  S.Canvas.drawRoundRect(SkRect::MakeLTRB(5, 5, 25, 25), 5, 5, Stroke(kRed, 2, true));
  EXPECT_EQ(S.At(15, 4), 0xFFFF0000u) << "the stroke straddles the edge";
  EXPECT_EQ(S.At(15, 5), 0xFFFF0000u);
  EXPECT_EQ(S.At(15, 3), 0u);
  EXPECT_EQ(S.At(15, 6), 0u);
  EXPECT_EQ(S.At(15, 15), 0u) << "hollow";
}

TEST_F(GfxTest, CapsAndJoinsFollowThePaint) {
  // The stroke reaches 3 to each side. Square and round caps pass x = 15 by up to 3 and cover (16,
  // 10). The centre (2.5, 7.5) is 3.54 from the turn, too far for a round join, and a bevel cuts
  // it off along x + y = 12; only a miter covers it.
  struct Case {
    SkPaint::Cap Cap;
    SkPaint::Join Join;
    bool PastTheEnd;  // pixel (16, 10), beyond the line's end at x = 15
    bool OuterCorner; // pixel (2, 7), outside the turn at (5, 10)
  };
  const Case Cases[] = {
      {SkPaint::kButt_Cap, SkPaint::kMiter_Join, false, true},
      {SkPaint::kSquare_Cap, SkPaint::kMiter_Join, true, true},
      {SkPaint::kRound_Cap, SkPaint::kBevel_Join, true, false},
      {SkPaint::kButt_Cap, SkPaint::kRound_Join, false, false},
  };
  for (const Case &C : Cases) {
    // Cap times ten plus join names the table row in a failure message.
    SCOPED_TRACE(C.Cap * 10 + C.Join);
    Surface S(24, 24);
    SkPaint P = Stroke(kRed, 6);
    P.setStrokeCap(C.Cap);
    P.setStrokeJoin(C.Join);
    SkPath Path;
    Path.moveTo(15, 10);
    Path.lineTo(5, 10);
    Path.lineTo(5, 20);
    S.Canvas.drawPath(Path, P);
    EXPECT_EQ(S.At(16, 10) != 0, C.PastTheEnd);
    EXPECT_EQ(S.At(2, 7) != 0, C.OuterCorner) << "the miter's square corner";
    EXPECT_NE(S.At(4, 9), 0u) << "the inside of the turn is always covered";
  }
}

TEST_F(GfxTest, StrokeAndFillCoversBothAndClipBoundsMapBack) {
  Surface S(12, 12);
  SkPaint P = Fill(kRed);
  P.setStyle(SkPaint::kStrokeAndFill_Style);
  P.setStrokeWidth(2);
  // The fill spans 3 to 9 and the stroke widens it to 2 to 10, so column 2 is lit and column 1 is
  // not.
  S.Canvas.drawRect(SkRect::MakeLTRB(3, 3, 9, 9), P);
  EXPECT_NE(S.At(6, 6), 0u);
  EXPECT_NE(S.At(2, 6), 0u);
  EXPECT_EQ(S.At(1, 6), 0u);
  S.Canvas.scale(2, 2);
  S.Canvas.clipRect(SkRect::MakeLTRB(1, 1, 3, 3));
  SkRect Local;
  ASSERT_TRUE(S.Canvas.getClipBounds(&Local));
  EXPECT_FLOAT_EQ(Local.fLeft, 0.5f) << "device (2, 2, 6, 6) plus a pixel, in local units";
  EXPECT_FLOAT_EQ(Local.fRight, 3.5f);
  // With the scale of 2 this rectangle is device (10, 10, 12, 12), clear of the clip that ends at
  // 6. The next one starts at device 4 and overlaps it.
  EXPECT_TRUE(S.Canvas.quickReject(SkRect::MakeLTRB(5, 5, 6, 6)));
  EXPECT_FALSE(S.Canvas.quickReject(SkRect::MakeLTRB(2, 2, 4, 4)));
}

TEST_F(GfxTest, ThickLineCoversPixelCentresWithinHalfTheWidth) {
  Surface S(10, 10);
  // The band runs from y = 3.5 to 6.5, so the centres of rows 3 and 6 lie exactly on its edges.
  // The upper one counts and the lower one does not, which gives three rows, not two or four.
  S.Canvas.drawLine(0, 5, 10, 5, Stroke(kRed, 3));
  EXPECT_EQ(Column(S, 4), "...###....");
}

// Red grows with X and green with Y, so each pixel has its own colour and a shifted or turned copy
// is noticed. This holds up to 16 pixels a side; beyond that X * 16 no longer fits a byte.
SkBitmap Pattern(int W, int H, bool Opaque) {
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, W, H);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns one.
  EXPECT_TRUE(B.allocPixels());
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      *B.getAddr32(X, Y) = SkPackARGB32(0xFF, X * 16, Y * 16, 0x10);
    }
  }
  // Only the flag differs: the pixels have full alpha either way.
  B.setIsOpaque(Opaque);
  return B;
}

TEST_F(GfxTest, DrawBitmapCopiesPixelsAtTheOffset) {
  Surface S(8, 8, SK_ColorWHITE);
  SkBitmap B = Pattern(4, 4, true);
  S.Canvas.drawBitmap(B, 2, 3);
  EXPECT_EQ(S.At(2, 3), *B.getAddr32(0, 0));
  EXPECT_EQ(S.At(5, 6), *B.getAddr32(3, 3));
  EXPECT_EQ(S.At(6, 6), 0xFFFFFFFFu);
  SkPaint Half;
  Half.setAlpha(0x80);
  Surface T(4, 4);
  T.Canvas.drawBitmap(B, 0, 0, &Half);
  EXPECT_NEAR(Alpha(T.At(1, 1)), 0x80, 1);
}

TEST_F(GfxTest, DrawBitmapRectScalesASourceRectangleNearestNeighbour) {
  Surface S(4, 4);
  SkBitmap B = Pattern(4, 4, true);
  // Two source pixels spread over four, so each covers a 2 x 2 block. The centre of device column
  // 2 maps to 2.5 / 2 + 1 = 2.25, source column 2, while column 1 maps to 1.75, source column 1.
  SkIRect Src = {1, 1, 3, 3};
  S.Canvas.drawBitmapRect(B, &Src, SkRect::MakeWH(4, 4));
  EXPECT_EQ(S.At(0, 0), *B.getAddr32(1, 1));
  EXPECT_EQ(S.At(1, 1), *B.getAddr32(1, 1));
  EXPECT_EQ(S.At(2, 1), *B.getAddr32(2, 1));
  EXPECT_EQ(S.At(3, 3), *B.getAddr32(2, 2));
}

TEST_F(GfxTest, FilterBitmapFlagInterpolatesBetweenPixels) {
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 2, 1);
  ASSERT_TRUE(B.allocPixels());
  *B.getAddr32(0, 0) = 0xFF000000;
  *B.getAddr32(1, 0) = 0xFFFFFFFF;
  Surface Nearest(8, 1), Smooth(8, 1);
  // Each source pixel covers four columns: the centre 3.5 / 4 = 0.875 still falls in pixel 0 and
  // 4.5 / 4 = 1.125 in pixel 1.
  Nearest.Canvas.drawBitmapRect(B, nullptr, SkRect::MakeWH(8, 1));
  SkPaint Filter;
  Filter.setFilterBitmap(true);
  Smooth.Canvas.drawBitmapRect(B, nullptr, SkRect::MakeWH(8, 1), &Filter);
  EXPECT_EQ(Nearest.At(3, 0), 0xFF000000u);
  EXPECT_EQ(Nearest.At(4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Smooth.At(0, 0), 0xFF000000u) << "edges repeat";
  EXPECT_EQ(Smooth.At(7, 0), 0xFFFFFFFFu);
  EXPECT_NEAR(gfxtest::Red(Smooth.At(3, 0)), 96, 2) << "3.5 / 4 - 0.5 = 0.375 of the way";
  EXPECT_LT(gfxtest::Red(Smooth.At(2, 0)), gfxtest::Red(Smooth.At(3, 0)));
}

TEST_F(GfxTest, TranslucentBitmapComposesSourceOver) {
  Surface S(1, 1, SK_ColorWHITE);
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 1, 1);
  ASSERT_TRUE(B.allocPixels());
  // Half-transparent black adds no colour, so white only dims to 255 x 128 / 256 = 127, or 0x7F,
  // while alpha sums back to 0xFF.
  B.eraseColor(0x80000000);
  S.Canvas.drawBitmap(B, 0, 0);
  EXPECT_EQ(S.At(0, 0), 0xFF7F7F7Fu);
}

// A bitmap of one colour drawn as a fill of that colour gives the pixels the
// bitmap itself gives, over a background of every alpha and in runs long and
// short enough for the vector loops and their tails.
TEST_F(GfxTest, ASolidBitmapDrawnAsAFillGivesTheBitmapsPixels) {
  // Premultiplied pixels, not SkColor values: opaque, translucent, the least alpha there is, and
  // fully transparent.
  const SkPMColor Colours[] = {0xFF336699, 0x80102030, 0x01010000, 0};
  const unsigned Alphas[] = {255, 200, 1, 0};
  // On the 48 x 8 surface the first lies inside, the second is cut at the left and top, the third
  // at the right and bottom, and the last is a single pixel.
  const SkIRect Rects[] = {SkIRect::MakeLTRB(3, 1, 40, 6), SkIRect::MakeLTRB(-5, -2, 9, 3),
                           SkIRect::MakeLTRB(30, 4, 60, 9), SkIRect::MakeLTRB(1, 1, 2, 2)};
  auto Background = [](Surface *S) {
    for (int Y = 0; Y < S->Bitmap.height(); ++Y) {
      for (int X = 0; X < S->Bitmap.width(); ++X) {
        // Alpha changes from pixel to pixel, and premultiplying keeps the channels no larger than
        // it, as a valid destination needs. The colour terms stay within a byte at this size: X *
        // 5 ends at 235 and 255 - Y * 9 at 192.
        unsigned A = (X * 37 + Y * 11) & 0xFF;
        *S->Bitmap.getAddr32(X, Y) = SkPremultiplyARGBInline(A, X * 5, 255 - Y * 9, 0x80);
      }
    }
  };
  for (SkPMColor Colour : Colours) {
    for (unsigned Alpha : Alphas) {
      for (bool Opaque : {false, true}) {
        for (const SkIRect &R : Rects) {
          SkBitmap Solid;
          Solid.setConfig(SkBitmap::kARGB_8888_Config, R.width(), R.height());
          ASSERT_TRUE(Solid.allocPixels());
          for (int Y = 0; Y < R.height(); ++Y) {
            for (int X = 0; X < R.width(); ++X) {
              *Solid.getAddr32(X, Y) = Colour;
            }
          }
          // The flag is set for translucent colours too, so both draws must treat a marked bitmap
          // alike whatever its pixels hold.
          Solid.setIsOpaque(Opaque);
          Surface Want(48, 8), Got(48, 8);
          Background(&Want);
          Background(&Got);
          SkPaint Paint;
          Paint.setAlpha(Alpha);
          // The bitmap has the size of R, so it is drawn without scaling and the comparison is
          // about blending and clipping alone.
          Want.Canvas.drawBitmapRect(Solid, nullptr, SkRect::Make(R), &Paint);
          ASSERT_TRUE(Got.Canvas.drawSolidBitmapRect(R, Colour, Opaque, Alpha));
          // Mismatches are counted so that a broken combination gives one message and not one for
          // each of its 384 pixels.
          int Wrong = 0;
          for (int Y = 0; Y < 8; ++Y) {
            for (int X = 0; X < 48; ++X) {
              Wrong += Want.At(X, Y) != Got.At(X, Y);
            }
          }
          EXPECT_EQ(Wrong, 0) << std::hex << Colour << std::dec << " at alpha " << Alpha
                              << (Opaque ? ", marked opaque" : "") << ", rect from " << R.fLeft
                              << "," << R.fTop;
        }
      }
    }
  }
}

TEST_F(GfxTest, ASolidFillLeavesTurnedAndMaskedCanvasesToTheBitmapDraw) {
  Surface S(8, 8);
  const SkIRect R = SkIRect::MakeWH(8, 8);
  S.Canvas.save();
  S.Canvas.rotate(30);
  // False means that nothing was drawn and the caller has to draw the bitmap itself. A partial
  // fill before the refusal would be blended a second time by that draw.
  EXPECT_FALSE(S.Canvas.drawSolidBitmapRect(R, 0xFFFFFFFF, true, 255));
  S.Canvas.restore();
  S.Canvas.save();
  SkPath Round;
  Round.addCircle(4, 4, 3);
  S.Canvas.clipPath(Round, SkCanvas::ClipOp::kIntersect_Op, true);
  EXPECT_FALSE(S.Canvas.drawSolidBitmapRect(R, 0xFFFFFFFF, true, 255));
  S.Canvas.restore();
  for (int Y = 0; Y < 8; ++Y) {
    EXPECT_EQ(Row(S, Y), "........") << "nothing drawn where the fill was refused";
  }
  S.Canvas.clipRect(SkRect::MakeLTRB(2, 0, 6, 8));
  EXPECT_TRUE(S.Canvas.drawSolidBitmapRect(R, 0xFFFFFFFF, true, 255));
  EXPECT_EQ(Row(S, 3), "..####..") << "a rectangular clip cuts the fill";
}

TEST_F(GfxTest, RotatedBitmapLandsOnTheTurnedPixels) {
  Surface S(4, 4);
  SkBitmap B = Pattern(2, 1, true);
  // The turn about (2, 2) takes (x, y) to (4 - y, x). The bitmap's pixel centres (2.5, 2.5) and
  // (3.5, 2.5) land on (1.5, 2.5) and (1.5, 3.5), one below the other.
  S.Canvas.rotate(90, 2, 2);
  S.Canvas.drawBitmap(B, 2, 2);
  EXPECT_EQ(S.At(1, 2), *B.getAddr32(0, 0));
  EXPECT_EQ(S.At(1, 3), *B.getAddr32(1, 0));
}

TEST_F(GfxTest, ExtremeCoordinatesAreClippedNotOverflowed) {
  Surface S(16, 16);
  S.Canvas.drawLine(-1e9f, 5, 1e9f, 5, Fill(kRed));
  EXPECT_EQ(Row(S, 5), std::string(16, '#')) << "walked only across the clip";
  // These coordinates are far outside the range of int, so they must be cut to the clip before
  // they are turned into integers. The triangle still covers the whole surface.
  SkPath Huge;
  Huge.moveTo(-1e30f, -1e30f);
  Huge.lineTo(1e30f, -1e30f);
  Huge.lineTo(0, 1e30f);
  Huge.close();
  S.Canvas.drawPath(Huge, Fill(0xFF00FF00, true));
  EXPECT_EQ(S.At(8, 8), 0xFF00FF00u);
  const float NaN = __builtin_nanf("");
  Surface T(16, 16);
  T.Canvas.drawRect(SkRect::MakeLTRB(NaN, 0, 8, 8), Fill(kRed, true));
  T.Canvas.drawLine(NaN, 0, 8, NaN, Fill(kRed));
  SkPaint Blur = Fill(kRed);
  // The paint takes its own reference, and unref gives up the one Create returned.
  Blur.setMaskFilter(SkBlurMaskFilter::Create(1e9f, SkBlurMaskFilter::kNormal_BlurStyle))->unref();
  T.Canvas.drawRect(SkRect::MakeLTRB(2, 2, 6, 6), Blur);
  // 3e9 is beyond the largest 32-bit int, 2147483647, so the moved rectangle must be rejected
  // while it is still in floating point.
  T.Canvas.translate(3e9f, 0);
  T.Canvas.drawRect(SkRect::MakeLTRB(0, 0, 4, 4), Fill(kRed));
  EXPECT_EQ(T.At(0, 15), 0u);
}

// Number of allocations that may still succeed. It is a global because lambdas that become plain
// function pointers cannot capture.
int gBudget;

TEST_F(GfxTest, DrawsSurviveThePoolRunningOutAtAnyAllocation) {
  // With a budget of 2 the first two requests succeed. The third finds 0 and fails, as do those
  // after it, since the count goes on below zero.
  SkMemoryPort Limited = {
      [](size_t Size) -> void * { return gBudget-- > 0 ? MemAlloc(Size) : nullptr; },
      [](void *Block) { FreeAndNull(&Block); }};
  Surface S(64, 64);
  SkPath Triangle;
  Triangle.moveTo(2, 2);
  Triangle.lineTo(60, 10);
  Triangle.lineTo(20, 60);
  Triangle.close();
  // Taken once the surface and the triangle exist, so what they hold is not mistaken for a leak.
  size_t Before = sim::Pool().Blocks;
  bool Drew = false;
  // Each round lets one more allocation through, which moves the failure to the next place in the
  // drawing code. The loop ends at the first round that draws; 60 only bounds it.
  for (int N = 0; N < 60 && !Drew; ++N) {
    S.Bitmap.eraseColor(0);
    gBudget = N;
    SkSetMemoryPort(&Limited);
    {
      SkPaint P;
      P.setAntiAlias(true);
      // Create may return null here when its allocation is refused, hence the null-tolerant
      // SkSafeUnref.
      SkMaskFilter *Blur = SkBlurMaskFilter::Create(3, SkBlurMaskFilter::kSolid_BlurStyle);
      P.setMaskFilter(Blur);
      SkSafeUnref(Blur);
      S.Canvas.save();
      S.Canvas.clipPath(Triangle, SkCanvas::ClipOp::kIntersect_Op, true);
      S.Canvas.drawRoundRect(SkRect::MakeLTRB(4, 4, 60, 60), 8, 8, P);
      P.setStyle(SkPaint::kStroke_Style);
      P.setStrokeWidth(3);
      S.Canvas.drawLine(0, 0, 63, 63, P);
      S.Canvas.restore();
    }
    // The paint is gone by now, so its effects were released through the same port that allocated
    // them.
    SkSetMemoryPort(nullptr);
    // The pixel lies inside the triangle, in the round rectangle and on the diagonal, so either
    // draw can light it.
    Drew = S.At(20, 20) != 0;
    EXPECT_EQ(sim::Pool().Blocks, Before) << "after failing allocation " << N;
  }
  EXPECT_TRUE(Drew) << "enough memory draws";
}

TEST_F(GfxTest, CanvasWithoutDeviceDrawsNothingAndFreesItsStack) {
  SkCanvas Canvas;
  Canvas.save();
  // There are no pixels to write to and the clip is empty, so the draw must end without touching
  // memory. Save and restore have to stay balanced all the same.
  Canvas.drawPaint(Fill(kRed));
  EXPECT_TRUE(Canvas.isClipEmpty());
  Canvas.restore();
}

} // namespace
