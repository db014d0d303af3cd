// Lines by their pixels: each line style on the screen, the separator's
// centred line and colour, and the progress bar's fill width.
#include <gtest/gtest.h>

#include "gui/controls/Line.h"
#include "gui/core/Element.h"

#include <cstring>
#include <initializer_list>
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

// Line runs a pass before it returns, so a test can read pixels straight away. Screen gives the
// colour without alpha: opaque green 0xff00ff00 reads as 0x00ff00, and an unlit pixel as 0.
class LineTest : public guitest::ControlTest {
protected:
  /// A line of Style at (0, 10) of W x H in opaque green.
  CElement *Line(UINT32 Style, INT32 W, INT32 H, UINT32 Orientation = 0, INT32 Y = 10) {
    CLineWidget *Widget = PoolNew<CLineWidget>(Root, Style, Orientation);
    EXPECT_NE(Widget, nullptr);
    // Root keeps the widget alive from here, so the returned element stays valid without a
    // reference of the test's own.
    Widget->Release();
    CElement *E = Widget->GetElement();
    E->SetY(Y);
    E->SetWidth(W);
    E->SetHeight(H);
    E->SetForegroundColour(0xff00ff00);
    Pass();
    return E;
  }
  /// The pixels of rows 10 .. 10 + H - 1 that are lit, counted.
  INT32 LitIn(INT32 W, INT32 H) {
    // Any non-zero pixel counts, however faint, so a total of 0 proves that nothing was drawn in
    // the area. Row 10 matches Line's default Y.
    INT32 Lit = 0;
    for (INT32 Y = 10; Y < 10 + H; ++Y) {
      for (INT32 X = 0; X < W; ++X) {
        Lit += Screen(X, Y) != 0 ? 1 : 0;
      }
    }
    return Lit;
  }
};

// At Y 10 with height 2 the element covers rows 10 and 11, and the line takes the lower one.
// Column 100 is the first past its width.
TEST_F(LineTest, HairlineLightsTheBottomRow) {
  Line(LINE_STYLE_HAIRLINE, 100, 2);
  for (INT32 X = 0; X < 100; ++X) {
    ASSERT_EQ(Screen(X, 11), 0x00ff00u) << X;
    ASSERT_EQ(Screen(X, 10), 0u) << X;
  }
  EXPECT_EQ(Screen(100, 11), 0u);
}

// Orientation 1 turns the line: of the columns 0 to 3 the last is lit, over all 20 rows.
TEST_F(LineTest, VerticalHairlineLightsTheRightColumn) {
  Line(LINE_STYLE_HAIRLINE, 4, 20, 1);
  for (INT32 Y = 10; Y < 30; ++Y) {
    EXPECT_EQ(Screen(3, Y), 0x00ff00u) << Y;
    EXPECT_EQ(Screen(2, Y), 0u) << Y;
  }
}

TEST_F(LineTest, BandFillsTheElement) {
  Line(LINE_STYLE_BAND, 50, 6);
  EXPECT_EQ(LitIn(50, 6), 50 * 6);
  EXPECT_EQ(Screen(25, 12), 0x00ff00u);
  // Row 16 is the first below the band (10 + 6). LitIn does not look there, so this check catches
  // a band that is too tall.
  EXPECT_EQ(Screen(25, 16), 0u);
}

TEST_F(LineTest, StylesWithoutAPictureDrawNothing) {
  for (UINT32 Style : {2u, 3u, 7u}) {
    Line(Style, 50, 4);
    EXPECT_EQ(LitIn(50, 4), 0) << Style;
  }
  // A fading band of width 0 has no length and gets no shader.
  Line(LINE_STYLE_FADE_LEFT, 0, 4);
  // Ten columns are searched although the element has none, to catch drawing outside it.
  EXPECT_EQ(LitIn(10, 4), 0);
}

TEST_F(LineTest, FadesRunAlongTheWidth) {
  // Style 6: full colour in the middle, nothing at both ends.
  Line(LINE_STYLE_FADE_ENDS, 150, 2);
  // The shift by 8 takes the green byte. The bounds leave some room because a pixel is sampled at
  // its centre, never exactly at an end of the fade.
  UINT32 Middle = Screen(75, 10);
  EXPECT_GE((Middle >> 8) & 0xff, 0xf0u);
  EXPECT_LE((Screen(0, 10) >> 8) & 0xff, 0x04u);
  EXPECT_LE((Screen(149, 10) >> 8) & 0xff, 0x06u);
  EXPECT_EQ(Screen(150, 10), 0u);
  // Style 4 is full at the right end, style 5 at the left end.
  Line(LINE_STYLE_FADE_LEFT, 100, 2, 0, 20);
  EXPECT_GT((Screen(99, 20) >> 8) & 0xff, 0xe0u);
  EXPECT_LT((Screen(1, 20) >> 8) & 0xff, 0x10u);
  Line(LINE_STYLE_FADE_RIGHT, 100, 2, 0, 30);
  EXPECT_GT((Screen(0, 30) >> 8) & 0xff, 0xe0u);
  EXPECT_LT((Screen(98, 30) >> 8) & 0xff, 0x10u);
}

TEST_F(LineTest, SeparatorCentresATwoPixelLine) {
  CSeparator *S = Make<CSeparator>();
  PropertyList List;
  List.U32(301, 10).U32(302, 20).U32(303, 120).U32(304, 30);
  // The insets shrink the inner box on both sides: height 30 - 2 x 10 = 10 and width 120 - 2 x 10
  // = 100. The line's top is then at half the inner height, 10 / 2 = 5.
  S->insetX = 10;
  S->insetY = 10;
  S->ApplyProperties(List.Head());
  CElement *L = S->line->GetElement();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->GetParent(), S->GetInner());
  EXPECT_EQ(S->GetInner()->GetHeight(), 10);
  EXPECT_EQ(L->GetY(), 5);
  EXPECT_EQ(L->GetHeight(), 2);
  EXPECT_EQ(L->GetWidth(), 100);
  // Without a colour the line is white.
  EXPECT_EQ(L->GetForegroundColour(), 0xffffffffu);
  // The inner element is moved by hand to the inset position, so the line starts on screen row 20
  // + 10 + 5 = 35 and fills 35 and 36, with 34 dark.
  S->GetInner()->SetX(10);
  S->GetInner()->SetY(10);
  Pass();
  EXPECT_EQ(Screen(60, 20 + 10 + 5), 0xffffffu);
  EXPECT_EQ(Screen(60, 20 + 10 + 6), 0xffffffu);
  EXPECT_EQ(Screen(60, 20 + 10 + 4), 0u);
  PropertyList Coloured;
  Coloured.U32(305, 0xff0000ff);
  S->ApplyProperties(Coloured.Head());
  EXPECT_EQ(L->GetForegroundColour(), 0xff0000ffu);
  // A colour of 0 counts as no colour: the line goes back to white instead of keeping the
  // red-channel value or turning transparent.
  PropertyList Zero;
  Zero.U32(305, 0);
  S->ApplyProperties(Zero.Head());
  EXPECT_EQ(L->GetForegroundColour(), 0xffffffffu);
}

// The fill is worked out in whole percent, rounded down, of a track 2 px narrower than the bar.
// For 1 of 3 in 302 px that is 33 % of 300 = 99, where a direct division would give 100. A width
// of 1 leaves no track, and the fill must be 0, not negative.
TEST_F(LineTest, ProgressFillWidths) {
  struct Case {
    INT32 Width;
    UINT32 Value, Maximum;
    INT32 Fill;
  } Cases[] = {
      {202, 50, 0, 100},                    // a maximum of 0 counts as 100
      {302, 1, 3, 99},                      // 33 % of 300
      {102, 150, 100, 100},                 // over the maximum: clamped to the track
      {202, 4294967295u, 4294967295u, 200}, // v x 100 needs 64 bits
      {202, 2147483647u, 4294967295u, 98},  // 49 % exactly, not a wrapped product
      {1, 5, 10, 0},
  };
  for (const Case &Row : Cases) {
    EXPECT_EQ(ProgressFillWidth(Row.Width, Row.Value, Row.Maximum), Row.Fill)
        << Row.Width << " " << Row.Value << "/" << Row.Maximum;
  }
}

TEST_F(LineTest, ProgressBarFillsItsShare) {
  CProgressBar *Bar = Make<CProgressBar>();
  PropertyList List;
  List.U32(301, 4).U32(302, 40).U32(303, 102).U32(304, 12).U32(339, 0xff808080);
  Bar->ApplyProperties(List.Head());
  EXPECT_EQ(Bar->GetElement()->GetBackgroundColour(), 0xffffffffu);
  auto *Value = static_cast<UINT32 *>(MemAllocZeroed(4));
  *Value = 25;
  Bar->SetValue(Value, 50);
  // 25 of 50 is 50 %, and the track is 102 - 2 = 100 px wide.
  EXPECT_EQ(Bar->fill->GetWidth(), 50);
  EXPECT_EQ(Bar->fill->GetBackgroundColour(), 0xfff08040u);
  Pass();
  // The fill starts one pixel inside the bar, at column 5 and row 41, and covers columns 5 to 54;
  // column 55 shows the white track again.
  EXPECT_EQ(Screen(4 + 1, 41), 0xf08040u);
  EXPECT_EQ(Screen(4 + 50, 41), 0xf08040u);
  EXPECT_EQ(Screen(4 + 51, 41), 0xffffffu);
  // The disabled fill takes the colour given as property 339 above.
  Bar->SetState(CONTROL_STATE_DISABLED);
  EXPECT_EQ(Bar->fill->GetBackgroundColour(), 0xff808080u);
  Bar->SetState(CONTROL_STATE_HIDDEN);
  EXPECT_FALSE(Bar->GetElement()->GetVisible());
  // A null value leaves the last fill width in place rather than emptying the bar.
  Bar->SetValue(nullptr, 0);
  EXPECT_EQ(Bar->fill->GetWidth(), 50);
}

} // namespace

namespace {

using guitest::PropertyList;

class LineChartTest : public guitest::ControlTest {
protected:
  // Builds a chart Count pixels wide and 50 high at (10, 10), one sample to a pixel column. Mode
  // goes into byte 0 of the settings block and FullScale into bytes 6 and 7.
  CLineChart *Chart(UINT8 Mode, UINT16 FullScale, UINT64 Count, const void *Curve = nullptr) {
    CLineChart *C = Make<CLineChart>();
    UINT8 Settings[16] = {};
    Settings[0] = Mode;
    std::memcpy(&Settings[6], &FullScale, 2);
    // Properties 387 and 361 carry the address of a block, not its bytes, hence the pointer's own
    // size. Settings ends with this call, so a chart has to take what it needs from it during
    // ApplyProperties.
    const void *SettingsAt = Settings;
    PropertyList List;
    List.U32(301, 10).U32(302, 10).U32(303, (UINT32)Count).U32(304, 50);
    List.Bytes(387, &SettingsAt, sizeof(SettingsAt));
    if (Curve != nullptr) {
      List.Bytes(361, &Curve, sizeof(Curve));
    }
    C->ApplyProperties(List.Head());
    return C;
  }
};

TEST_F(LineChartTest, SamplesRunFromTheBottomToTheTop) {
  CLineChart *C = Chart(0, 1000, 100);
  ASSERT_NE(C->samples, nullptr);
  EXPECT_EQ(C->GetElement()->GetWidth(), 100);
  C->samples[0] = 0;
  C->samples[50] = 1000;
  C->samples[99] = 500;
  // Y grows downwards, so a sample of 0 lies at the height, 50, full scale at 0, and 500 of 1000
  // at 25.
  EXPECT_EQ(C->SamplePoint(0).fY, 50);
  EXPECT_EQ(C->SamplePoint(50).fY, 0);
  EXPECT_EQ(C->SamplePoint(99).fY, 25);
  // Writing to samples directly does not mark the chart for drawing, so the test asks for it.
  C->GetElement()->Invalidate();
  Pass();
  // The history's line passes the top edge at the full-scale sample.
  EXPECT_NE(Screen(10 + 50, 10), 0u);
  EXPECT_EQ(Screen(10 + 20, 10), 0u);
}

TEST_F(LineChartTest, AFullScaleOfZeroDrawsNoSamples) {
  CLineChart *C = Chart(0, 0, 100);
  for (UINT64 Index = 0; Index < 100; ++Index) {
    // The samples are non-zero, so a dark chart can only come from the full scale, which would
    // otherwise be a division by zero.
    C->samples[Index] = 7;
  }
  C->GetElement()->Invalidate();
  Pass();
  for (INT32 Y = 10; Y < 60; ++Y) {
    for (INT32 X = 10; X < 110; ++X) {
      ASSERT_EQ(Screen(X, Y), 0u) << X << "," << Y;
    }
  }
}

TEST_F(LineChartTest, CurveModesPickTheirTable) {
  UINT8 Block[224] = {};
  // Writes the values as consecutive INT32s from byte At on. Each table is ten of them, 40 bytes,
  // so the one at 176 ends at 216, inside the block.
  auto Put = [&](UINT32 At, std::initializer_list<INT32> Values) {
    for (INT32 Value : Values) {
      std::memcpy(&Block[At], &Value, 4);
      At += 4;
    }
  };
  INT32 Mode = 3;
  std::memcpy(&Block[4], &Mode, 4);
  Put(176, {0, 20, 40, 60, 80, 45, 30, 25, 20, 10});
  CLineChart *C = Chart(1, 0, 100, Block);
  C->curveOffsetX = 2;
  SkPoint Points[8];
  ASSERT_EQ(C->CurvePoints(Points), 8);
  // Mode 3 draws its first point at the second one's height.
  EXPECT_EQ(Points[1].fY, 30);
  EXPECT_EQ(Points[2].fY, 30);
  EXPECT_EQ(Points[3].fY, 30);
  // The curve offset of 2 shifts the table's first X from 0 to 2 and pulls the closing point in
  // from the right edge to 98.
  EXPECT_EQ(Points[2].fX, 2);
  EXPECT_EQ(Points[7].fX, 100 - 2);
  EXPECT_EQ(Points[7].fY, 10);
  // The block is reused with the mode 3 table still in it, so the 11 below shows that mode 1 reads
  // from byte 96 and keeps its own first height.
  Mode = 1;
  std::memcpy(&Block[4], &Mode, 4);
  Put(96, {1, 2, 3, 4, 5, 11, 12, 13, 14, 15});
  CLineChart *D = Chart(1, 0, 100, Block);
  ASSERT_EQ(D->CurvePoints(Points), 8);
  EXPECT_EQ(Points[2].fY, 11);
  Mode = 5;
  std::memcpy(&Block[4], &Mode, 4);
  CLineChart *E = Chart(1, 0, 100, Block);
  // A mode without a table gives no points, and the array still holds those of the chart before,
  // so the count must be checked first.
  EXPECT_EQ(E->CurvePoints(Points), 0);
  E->SetState(CONTROL_STATE_HIDDEN);
  EXPECT_FALSE(E->GetElement()->GetVisible());
}

} // namespace
