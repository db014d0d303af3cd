// Effects: blur mask filter styles, the colour matrix filter and the radial gradient.
#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkColorMatrixFilter.h"
#include "gfx/SkGradientShader.h"
#include "tests/gfx/GfxTest.h"

namespace {

using gfxtest::Alpha;
using gfxtest::Blue;
using gfxtest::GfxTest;
using gfxtest::Red;
using gfxtest::Surface;

// A 10 x 10 square at (15, 15) through a blur of radius 4.
void DrawBlurred(Surface &S, SkBlurMaskFilter::BlurStyle Style) {
  // Opaque black on a cleared surface makes a pixel's alpha equal to the mask's coverage, which is
  // what the callers measure.
  SkPaint P;
  P.setColor(SK_ColorBLACK);
  SkMaskFilter *Blur = SkBlurMaskFilter::Create(4, Style);
  // On failure this leaves only the helper; the calling test goes on with an empty surface.
  ASSERT_NE(Blur, nullptr);
  P.setMaskFilter(Blur)->unref();
  // The square fills pixels 15 to 24 both ways, so 14 and 25 are the first pixels outside.
  S.Canvas.drawRect(SkRect::MakeXYWH(15, 15, 10, 10), P);
}

TEST_F(GfxTest, BlurStylesShapeCoverageInsideAndOutside) {
  struct Case {
    SkBlurMaskFilter::BlurStyle Style;
    bool InsideFull;   // the centre stays fully covered
    bool InsideEmpty;  // nothing inside
    bool OutsideFuzzy; // coverage spreads beyond the edge
    bool EdgeSolid;    // the pixel just inside the edge is fully covered
  };
  const Case Cases[] = {
      {SkBlurMaskFilter::kNormal_BlurStyle, false, false, true, false},
      {SkBlurMaskFilter::kSolid_BlurStyle, true, false, true, true},
      {SkBlurMaskFilter::kOuter_BlurStyle, false, true, true, false},
      {SkBlurMaskFilter::kInner_BlurStyle, false, false, false, false},
  };
  // InsideFull and InsideEmpty are checked only where they are true. OutsideFuzzy and EdgeSolid
  // are compared both ways, so a false there demands no spread or a softened edge.
  for (const Case &C : Cases) {
    Surface S(40, 40);
    DrawBlurred(S, C.Style);
    SCOPED_TRACE(static_cast<int>(C.Style));
    // Samples along row 20: the middle, the first pixel inside the left edge, and the second pixel
    // outside it.
    int Centre = Alpha(S.At(20, 20)), Edge = Alpha(S.At(15, 20)), Out = Alpha(S.At(13, 20));
    if (C.InsideFull) {
      EXPECT_EQ(Centre, 255);
    }
    if (C.InsideEmpty) {
      EXPECT_EQ(Centre, 0);
      EXPECT_EQ(Alpha(S.At(16, 16)), 0);
    } else {
      EXPECT_GT(Centre, 200);
    }
    EXPECT_EQ(Out > 0, C.OutsideFuzzy);
    EXPECT_EQ(Edge == 255, C.EdgeSolid);
    // For radius 4 that is about 7 pixels, ending near x = 8, so x = 2 is well clear.
    EXPECT_EQ(S.At(2, 20), 0u) << "the blur reaches about sqrt(3) radius, not further";
    // Coverage must not rise on the way out. The outer style is exempt, as its inside is empty
    // while its outside is lit.
    EXPECT_EQ(Alpha(S.At(14, 20)) <= Edge || C.InsideEmpty, true);
  }
}

TEST_F(GfxTest, NormalBlurIsSymmetricAndFallsOffOutward) {
  Surface S(40, 40);
  DrawBlurred(S, SkBlurMaskFilter::kNormal_BlurStyle);
  // The square is centred on 20, so pixel X mirrors to 39 - X: 13 to 26.
  EXPECT_EQ(S.At(13, 20), S.At(26, 20));
  EXPECT_EQ(S.At(20, 13), S.At(20, 26));
  EXPECT_GT(Alpha(S.At(14, 20)), Alpha(S.At(12, 20)));
  EXPECT_GT(Alpha(S.At(12, 20)), Alpha(S.At(10, 20)));
  // The two pixels lie at equal distances on either side of the edge at x = 15, where the blurred
  // step has fallen to half, so their coverages add up to about the whole.
  EXPECT_NEAR(Alpha(S.At(15, 20)) + Alpha(S.At(14, 20)), 255, 12)
      << "half on each side of the edge";
}

TEST_F(GfxTest, BlurRejectsBadArguments) {
  // The radius must be above zero and the style below kBlurStyleCount, which is one past the last
  // style; otherwise no filter is made.
  EXPECT_EQ(SkBlurMaskFilter::Create(0, SkBlurMaskFilter::kNormal_BlurStyle), nullptr);
  EXPECT_EQ(SkBlurMaskFilter::Create(-2, SkBlurMaskFilter::kNormal_BlurStyle), nullptr);
  EXPECT_EQ(SkBlurMaskFilter::Create(3, SkBlurMaskFilter::kBlurStyleCount), nullptr);
}

TEST_F(GfxTest, OuterBlurOfARoundRectFrameDrawsAShadowOnlyOutside) {
  Surface S(60, 40);
  SkPaint P;
  P.setAntiAlias(true);
  P.setColor(0xFF000000);
  P.setMaskFilter(SkBlurMaskFilter::Create(8, SkBlurMaskFilter::kOuter_BlurStyle))->unref();
  S.Canvas.drawRoundRect(SkRect::MakeLTRB(10, 10, 50, 30), 5, 5, P);
  // The centre is inside the shape, where the outer style removes all coverage. The next two
  // samples lie 2 pixels above the frame and 5 to its left, within reach of the blur.
  EXPECT_EQ(Alpha(S.At(30, 20)), 0);
  EXPECT_GT(Alpha(S.At(30, 8)), 0);
  EXPECT_GT(Alpha(S.At(5, 20)), 0);
}

// Each group of five values makes one output channel, in the order red, green, blue, alpha, from
// the four input channels and a constant on the 0 to 255 scale. Green becomes 0x20 + 16 = 0x30.
TEST_F(GfxTest, ColourMatrixMapsUnpremultipliedChannels) {
  // Red and blue swapped, alpha halved, green raised by 16.
  const SkScalar Swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 16, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0};
  Surface S(2, 1);
  SkPaint P;
  P.setColor(0xFFFF2000);
  P.setColorFilter(SkColorMatrixFilter::Create(Swap))->unref();
  S.Canvas.drawRect(SkRect::MakeWH(1, 1), P);
  // A' = 128 (rounded), R' = 0, G' = 0x30, B' = 0xFF, premultiplied.
  EXPECT_EQ(S.At(0, 0), SkPremultiplyARGBInline(128, 0, 0x30, 0xFF));
  // The filter changes the colour being drawn, not the surface, so its constant of 16 leaves the
  // pixel outside the rectangle at 0.
  EXPECT_EQ(S.At(1, 0), 0u);
}

TEST_F(GfxTest, ColourMatrixAppliesToBitmapsWithThePaintAlpha) {
  const SkScalar Gray[20] = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                             0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
  SkBitmap B;
  B.setConfig(SkBitmap::kARGB_8888_Config, 1, 1);
  ASSERT_TRUE(B.allocPixels());
  B.eraseColor(0xFF00FF00);
  Surface S(1, 1);
  SkPaint P;
  P.setColorFilter(SkColorMatrixFilter::Create(Gray))->unref();
  S.Canvas.drawBitmap(B, 0, 0, &P);
  EXPECT_EQ(S.At(0, 0), 0xFF969696u) << "0.59 x 255 = 150";
  // The paint's alpha comes on top of the filter: the grey of 150 is premultiplied to 150 x 128 /
  // 255 = 75, or 0x4B.
  P.setAlpha(0x80);
  Surface T(1, 1);
  T.Canvas.drawBitmap(B, 0, 0, &P);
  EXPECT_NEAR(Alpha(T.At(0, 0)), 0x80, 1);
  EXPECT_NEAR(Red(T.At(0, 0)), 0x4B, 1);
}

TEST_F(GfxTest, RadialGradientRunsFromCentreToRadiusAndClamps) {
  SkColor Colors[2] = {0xFFFF0000, 0xFF0000FF};
  // With null positions the stops are spread evenly, so these two lie at the centre and at the
  // radius.
  SkShader *Shader = SkGradientShader::CreateRadial(SkPoint::Make(10, 10), 10, Colors, nullptr, 2,
                                                    SkShader::kClamp_TileMode);
  ASSERT_NE(Shader, nullptr);
  SkPaint P;
  P.setShader(Shader)->unref();
  Surface S(30, 20);
  S.Canvas.drawPaint(P);
  // Pixel centres: (10.5, 10.5) lies 0.71 from the centre, (15.5, 10.5) 5.52.
  EXPECT_NEAR(Red(S.At(10, 10)), 237, 2);
  // 5.52 of a radius of 10 is 0.552 of the way: red is 0.448 x 255 = 114 and blue 0.552 x 255 =
  // 141.
  EXPECT_NEAR(Red(S.At(15, 10)), 114, 2);
  EXPECT_NEAR(Blue(S.At(15, 10)), 141, 2);
  EXPECT_EQ(S.At(25, 10), 0xFF0000FFu) << "the last stop is reached and held";
  EXPECT_EQ(S.At(29, 19), 0xFF0000FFu);
}

TEST_F(GfxTest, RadialGradientToTransparentFadesAStrokedBand) {
  // The separator's fading band: a 200 x 2 line, full colour in the middle.
  SkColor Colors[2] = {0xFFFFFFFF, 0x00000000};
  SkPaint P;
  P.setStyle(SkPaint::kStroke_Style);
  P.setStrokeWidth(2);
  P.setShader(SkGradientShader::CreateRadial(SkPoint::Make(100, 1), 100, Colors, nullptr, 2,
                                             SkShader::kClamp_TileMode))
      ->unref();
  // One column wider than the line, so that pixel 200 lies just past its end.
  Surface S(201, 2);
  S.Canvas.drawLine(0, 1, 200, 1, P);
  EXPECT_GT(Alpha(S.At(100, 0)), 250);
  EXPECT_GT(Alpha(S.At(100, 1)), 250);
  // The centre of pixel 0 is 99.5 from the middle, which leaves 0.005 x 255, about 1.
  EXPECT_LE(Alpha(S.At(0, 1)), 3);
  EXPECT_EQ(Alpha(S.At(200, 1)), 0) << "outside the band's length";
  EXPECT_GT(Alpha(S.At(50, 1)), Alpha(S.At(20, 1)));
  // A radius of 0 would leave no distance to spread the colours over, so no shader is made.
  EXPECT_EQ(SkGradientShader::CreateRadial(SkPoint::Make(0, 0), 0, Colors, nullptr, 2,
                                           SkShader::kClamp_TileMode),
            nullptr);
}

TEST_F(GfxTest, EffectsAreReleasedWithTheirLastPaint) {
  SkColor Colors[2] = {SK_ColorRED, SK_ColorBLUE};
  {
    SkPaint P;
    P.setShader(SkGradientShader::CreateRadial(SkPoint::Make(1, 1), 5, Colors, nullptr, 2,
                                               SkShader::kClamp_TileMode))
        ->unref();
    P.setMaskFilter(SkBlurMaskFilter::Create(2, SkBlurMaskFilter::kSolid_BlurStyle))->unref();
    SkPaint Copy(P);
    // One reference for each paint: copying shares the shader, and the creator's reference is
    // already gone.
    EXPECT_EQ(Copy.getShader()->getRefCnt(), 2);
  }
  // Read after the block, when both paints are destroyed. The count is compared with 0 and not
  // with an earlier value, so the pool has to be empty when the test starts.
  EXPECT_EQ(sim::Pool().Blocks, 0u);
}

} // namespace
