// Whole scenes compared with golden images (tolerance for rounding changes);
// a mismatch writes *_actual.png beside the golden for inspection.
#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkColorMatrixFilter.h"
#include "gfx/SkGradientShader.h"
#include "tests/gfx/GfxTest.h"

namespace {

using gfxtest::GfxTest;
using gfxtest::Surface;

// Paints three scenes in memory and compares each finished bitmap with a stored image, using this
// one tolerance for all. The scenes combine features whose interplay matters: blur and strokes
// under rotation, gradients on thin lines, and clipping with scaled, recoloured bitmaps. Later
// drawing covers or blends with earlier drawing, so reordering calls changes the picture. Effect
// objects are attached to a paint and unreferenced in the same statement, which leaves the paint
// holding them.
constexpr int kTolerance = 3;

// The control frame: outer-blur shadow, fill and a one-pixel outline of a
// rounded rectangle inset by the shadow margin.
void PaintFrame(SkCanvas &Canvas, int Width, int Height, int Margin, int Radius) {
  SkRect R = SkRect::MakeLTRB(Margin, Margin, Width - Margin, Height - Margin);
  SkPaint Shadow;
  Shadow.setAntiAlias(true);
  Shadow.setColor(0xFF000000);
  // The blur radius stays two below the margin, so a margin of 10 gives 8. The outer style leaves
  // the inside unpainted, which keeps the shadow from showing through the translucent fill.
  Shadow.setMaskFilter(SkBlurMaskFilter::Create(Margin - 2, SkBlurMaskFilter::kOuter_BlurStyle))
      ->unref();
  Canvas.drawRoundRect(R, Radius, Radius, Shadow);
  SkPaint Fill;
  Fill.setAntiAlias(true);
  Fill.setColor(0x80FFFFFF);
  Canvas.drawRoundRect(R, Radius, Radius, Fill);
  SkPaint Frame;
  Frame.setAntiAlias(true);
  Frame.setStyle(SkPaint::kStroke_Style);
  Frame.setStrokeWidth(1);
  Frame.setColor(0xFF404040);
  Canvas.drawRoundRect(R, Radius, Radius, Frame);
}

TEST_F(GfxTest, GoldenControlFrames) {
  Surface S(160, 70, 0xFF3060A0);
  PaintFrame(S.Canvas, 80, 70, 10, 5);
  S.Canvas.save();
  S.Canvas.translate(80, 0);
  // The pivot is in translated coordinates: (40, 35) is the middle of the 80 x 70 frame, which
  // lies at (120, 35) on the surface.
  S.Canvas.rotate(8, 40, 35);
  PaintFrame(S.Canvas, 80, 70, 10, 12);
  S.Canvas.restore();
  EXPECT_TRUE(gfxtest::MatchesGolden(S.Bitmap, "golden-control-frames.png", kTolerance));
}

TEST_F(GfxTest, GoldenLinesBandsAndFades) {
  Surface S(120, 60, 0xFF202020);
  SkPaint Hair;
  Hair.setColor(0xFFFFFFFF);
  S.Canvas.drawLine(0, 4, 120, 4, Hair);
  SkPoint Chart[6] = {{0, 40}, {20, 20}, {40, 30}, {60, 12}, {80, 35}, {119, 25}};
  Hair.setColor(0x77FFFFFF);
  // Polygon mode joins neighbouring points without closing the shape, so six points give five
  // segments.
  S.Canvas.drawPoints(SkCanvas::kPolygon_PointMode, 6, Chart, Hair);
  SkPaint Band;
  Band.setStyle(SkPaint::kStroke_Style);
  Band.setStrokeWidth(2);
  Band.setColor(0xFFF2B700);
  SkColor Fade[2] = {0xFFF2B700, 0x00000000};
  // Null positions spread the two colours evenly, from full colour at x 60 to transparent at x 0
  // and x 120.
  Band.setShader(SkGradientShader::CreateRadial(SkPoint::Make(60, 50), 60, Fade, nullptr, 2,
                                                SkShader::kClamp_TileMode))
      ->unref();
  S.Canvas.drawLine(0, 50, 120, 50, Band);
  SkPaint Thick;
  Thick.setAntiAlias(true);
  Thick.setStrokeWidth(3);
  Thick.setColor(0xFFD06515);
  S.Canvas.save();
  // Turning about (100, 30) moves the line's top from (100, 15) to about (107.5, 17).
  S.Canvas.rotate(30, 100, 30);
  S.Canvas.drawLine(100, 15, 100, 25, Thick);
  S.Canvas.restore();
  EXPECT_TRUE(gfxtest::MatchesGolden(S.Bitmap, "golden-lines-bands-fades.png", kTolerance));
}

TEST_F(GfxTest, GoldenClippedImageWithColourMatrix) {
  SkBitmap Image;
  Image.setConfig(SkBitmap::kARGB_8888_Config, 16, 16);
  ASSERT_TRUE(Image.allocPixels());
  for (int Y = 0; Y < 16; ++Y) {
    for (int X = 0; X < 16; ++X) {
      *Image.getAddr32(X, Y) = ((X / 4 + Y / 4) & 1) ? 0xFFE04040 : 0xFF40E040;
    }
  }
  Image.setIsOpaque(true);
  Surface S(100, 50, 0xFFFFFFFF);
  SkPath Area;
  Area.moveTo(0, 50);
  Area.lineTo(10, 20);
  Area.lineTo(30, 35);
  Area.lineTo(45, 5);
  Area.lineTo(49, 50);
  Area.close();
  S.Canvas.save();
  S.Canvas.clipPath(Area);
  S.Canvas.drawBitmapRect(Image, nullptr, SkRect::MakeWH(50, 50));
  S.Canvas.restore();
  // Each row holds four channel factors and an offset. A green cell (64, 224, 64) gets red 0.39 *
  // 64 + 0.77 * 224 + 0.19 * 64, about 210.
  const SkScalar Sepia[20] = {0.39f, 0.77f, 0.19f, 0, 0, 0.35f, 0.69f, 0.17f, 0, 0,
                              0.27f, 0.53f, 0.13f, 0, 0, 0,     0,     0,     1, 0};
  SkPaint Filtered;
  Filtered.setAlpha(0xC0);
  Filtered.setColorFilter(SkColorMatrixFilter::Create(Sepia))->unref();
  S.Canvas.drawBitmapRect(Image, nullptr, SkRect::MakeXYWH(55, 5, 40, 40), &Filtered);
  EXPECT_TRUE(
      gfxtest::MatchesGolden(S.Bitmap, "golden-clipped-image-colour-matrix.png", kTolerance));
}

} // namespace
