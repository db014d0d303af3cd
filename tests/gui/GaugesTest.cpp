// The busy spinner's ticks on the virtual clock and its images, and the
// dial gauge's scale, needles and value label.
#include <gtest/gtest.h>

#include <vector>

#include "gui/controls/Gauges.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

// Checks two gauges by their numbers: the spinner's tick times, image order and turning angle, and
// the dial's tick table, needle angles and label. The spinner is driven in two ways, by passing
// virtual time while it runs and by calling its tick method directly, which needs no clock. The
// dial gets its scale from property records, and later lists change only the properties they name.
// One last check looks for the scale's colour in the drawn frame.
class GaugesTest : public guitest::ControlTest {
protected:
  /// Milliseconds from the start to each of the first Count ticks, stepping 1 ms.
  std::vector<UINT64> TickTimes(CBusySpinner *S, size_t Count) {
    std::vector<UINT64> Times;
    UINT64 Ticks = S->ticks;
    // The 5000 ms limit ends the loop for a spinner that never ticks; the caller then sees too few
    // times. The slowest style needs 3 * 500 = 1500 ms.
    for (UINT64 Ms = 1; Ms <= 5000 && Times.size() < Count; ++Ms) {
      Pass(1);
      if (S->ticks != Ticks) {
        Ticks = S->ticks;
        Times.push_back(Ms);
      }
    }
    return Times;
  }
  // Static because the tick callback is a lambda without captures and cannot reach the fixture.
  static std::vector<UINT64> &TickLog() {
    static std::vector<UINT64> Log;
    return Log;
  }
};

TEST_F(GaugesTest, SpinnerTicksAtItsStylesStep) {
  struct Case {
    int Style;
    UINT64 Step;
  } Cases[] = {{-1, 50}, {0, 33}, {1, 33}, {4, 500}, {5, 62}, {9, 50}};
  for (const Case &Row : Cases) {
    CBusySpinner *S = Make<CBusySpinner>();
    // The row with -1 leaves the style alone and so tests the default step, which style 9 also
    // gets.
    if (Row.Style >= 0) {
      S->SetStyle((UINT8)Row.Style);
    }
    S->SetRunning(1);
    std::vector<UINT64> Times = TickTimes(S, 3);
    ASSERT_EQ(Times.size(), 3u) << Row.Style;
    for (size_t Index = 0; Index < 3; ++Index) {
      EXPECT_NEAR((double)Times[Index], (double)(Row.Step * (Index + 1)), 2.0)
          << "style " << Row.Style << " tick " << Index;
    }
    S->SetRunning(0);
    EXPECT_EQ(S->angle, 0);
    UINT64 Stopped = S->ticks;
    // Longer than the slowest step of 500 ms, so a spinner that had not stopped would tick.
    Pass(600);
    EXPECT_EQ(S->ticks, Stopped);
  }
}

TEST_F(GaugesTest, SpinnerFramesTurnsAndCallback) {
  CBusySpinner *S = Make<CBusySpinner>();
  std::vector<UINT16> Shown;
  for (int Tick = 0; Tick < 7; ++Tick) {
    Shown.push_back(S->CurrentImageId());
    S->OnTick();
  }
  // Six images, counted down from 1844 to 1839; the seventh look is the first again.
  EXPECT_EQ(Shown, std::vector<UINT16>({1844, 1843, 1842, 1841, 1840, 1839, 1844}));
  S->SetStyle(1);
  // The ticks above moved the frame on, so it is put back before the ten images of style 1 are
  // counted.
  S->frame = 0;
  Shown.clear();
  for (int Tick = 0; Tick < 11; ++Tick) {
    Shown.push_back(S->CurrentImageId());
    S->OnTick();
  }
  EXPECT_EQ(Shown.front(), 1854);
  EXPECT_EQ(Shown[9], 1845);
  EXPECT_EQ(Shown[10], 1854);
  S->fixedImage = 1838;
  S->angle = 0;
  for (int Tick = 0; Tick < 15; ++Tick) {
    // A fixed image is turned instead of exchanged, by 24 degrees a tick, so 15 ticks make the
    // full 360 and return to 0.
    EXPECT_EQ(S->angle, Tick * 24 % 360);
    S->OnTick();
  }
  EXPECT_EQ(S->angle, 0);
  EXPECT_EQ(S->CurrentImageId(), 1838);
  TickLog().clear();
  S->tickCallback = [](UINT64 Ticks) { TickLog().push_back(Ticks); };
  S->SetRunning(1);
  TickTimes(S, 3);
  // Starts at 1 despite the direct ticks before it, because setting the spinner running restarts
  // the count. The second call below shows the same for one that is already running.
  EXPECT_EQ(TickLog(), std::vector<UINT64>({1, 2, 3}));
  S->SetRunning(1);
  TickTimes(S, 1);
  EXPECT_EQ(TickLog().back(), 1u);
  S->SetState(CONTROL_STATE_HIDDEN);
  EXPECT_FALSE(S->GetElement()->GetVisible());
}

TEST_F(GaugesTest, DialScaleTicksAndNumbers) {
  CDialGauge *D = Make<CDialGauge>();
  PropertyList List;
  List.U32(517, 0).U32(518, 270);
  D->ApplyProperties(List.Head());
  DIAL_TICK Ticks[64];
  // One tick every 6 degrees, both ends included: 270 / 6 + 1 = 46. Every fifth tick is major,
  // which gives ten numbers from 0 to 900.
  ASSERT_EQ(D->ScaleTicks(Ticks, 64), 46);
  std::vector<INT32> Numbers;
  for (int Index = 0; Index < 46; ++Index) {
    if (Ticks[Index].Major) {
      Numbers.push_back(Ticks[Index].Number);
    }
  }
  EXPECT_EQ(Numbers, std::vector<INT32>({0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
  // A whole turn: the last major tick coincides with the first and has no number.
  PropertyList Turn;
  // The start of 0 carries over from the first list. A full turn has 360 / 6 + 1 = 61 ticks, and
  // the 900 units spread over it: tick 55 is at 330 degrees, so 330 * 900 / 360 = 825.
  Turn.U32(518, 360);
  D->ApplyProperties(Turn.Head());
  INT32 Count = D->ScaleTicks(Ticks, 64);
  ASSERT_EQ(Count, 61);
  EXPECT_TRUE(Ticks[60].Major);
  EXPECT_EQ(Ticks[60].Number, -1);
  EXPECT_EQ(Ticks[55].Number, 825);
  EXPECT_EQ(Ticks[50].Number, 750);
  // An end below the start draws no ticks; equal ends one.
  PropertyList Backwards;
  Backwards.U32(517, 100).U32(518, 50);
  D->ApplyProperties(Backwards.Head());
  EXPECT_EQ(D->ScaleTicks(Ticks, 64), 0);
  PropertyList Point;
  Point.U32(517, 50).U32(518, 50);
  D->ApplyProperties(Point.Head());
  EXPECT_EQ(D->ScaleTicks(Ticks, 64), 1);
}

TEST_F(GaugesTest, DialNeedlesAndLabelFollowTheValue) {
  CDialGauge *D = Make<CDialGauge>();
  PropertyList List;
  List.U32(303, 200).U32(304, 200).U32(517, 0).U32(518, 270).U16(563, 515);
  D->ApplyProperties(List.Head());
  D->SetValueKind(VALUE_KIND_U16);
  struct Case {
    UINT16 Value;
    INT32 Angle;
    const char16_t *Text;
  } Cases[] = {{450, 225, u"450"}, {900, 360, u"900"}, {0, 90, u"0"}};
  for (const Case &Row : Cases) {
    auto *Value = static_cast<UINT16 *>(MemAlloc(2));
    *Value = Row.Value;
    D->SetValue(Value, 0);
    // The angle is 90 plus the value's share of the scale: 450 gives 90 + 450 * 270 / 900 = 225.
    // Going from 900 to 0 also checks the way back.
    EXPECT_EQ(D->needleA->GetRotation(), Row.Angle) << Row.Value;
    EXPECT_EQ(D->needleB->GetRotation(), Row.Angle) << Row.Value;
    EXPECT_EQ(std::u16string(D->valueLabel->text), Row.Text);
  }
  EXPECT_EQ(D->needleA->GetPivotX(), 100);
  // The cast cuts off the fraction, and 200 * 0.57 in double falls just short of 114, so the
  // expected position is 113.
  EXPECT_EQ(D->valueLabel->GetElement()->GetX(), (INT32)(200 * 0.57));
  // Needle A's id has no package GUID yet: nothing shown until one is given.
  EXPECT_EQ(D->needleA->GetImage(), nullptr);
  PropertyList Package;
  Package.Guid(560, gVelkImagePackageGuid);
  D->ApplyProperties(Package.Head());
  EXPECT_EQ(ImagePixel(D->needleA), GeneratedPixel(515));
  // The scale paints: a major tick's colour lands on the screen.
  Pass();
  bool Orange = false;
  for (INT32 Y = 0; Y < kHeight && !Orange; ++Y) {
    for (INT32 X = 0; X < kWidth && !Orange; ++X) {
      // Needs the exact colour, and both loops stop at the first hit.
      Orange = Screen(X, Y) == 0xd06515u;
    }
  }
  EXPECT_TRUE(Orange);
}

} // namespace
