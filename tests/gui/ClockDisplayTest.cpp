// The clock display: the sample date until the first tick, the formatted
// date, time and weekday on every tick of the timer service, dashes when the
// real-time clock fails, the element-timer road when every callback timer is
// taken, activation and the hover and focus colours.
#include <gtest/gtest.h>

#include "gui/controls/ClockDisplay.h"
#include "gui/controls/TextControl.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

constexpr UINT32 kWhite = 0xffffffff;
constexpr UINT32 kCyan = 0xff1cecfe;

// Seconds, nanoseconds and the daylight flag stay zero and the zone is unspecified. EFI_TIME has
// no weekday field, so the weekday a test expects has to come from the date: 7 March 2024 gives
// Thursday.
EFI_TIME At(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute) {
  return {Year, Month, Day, Hour, Minute, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
}

class ClockDisplayTest : public guitest::ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The timer service counts its ticks from its first run.
    CTimerService::GetInstance()->RunDue(ReadTimeMs());
  }
  void TearDown() override {
    // The timer service is a singleton, so its slots outlive a test. One test fills every callback
    // slot with a pointer to a local object; left active, those slots would call into a dead stack
    // frame and leave no callback timer for the next test's clock.
    for (CALLBACK_TIMER &Timer : CTimerService::GetInstance()->mCallbackTimers) {
      Timer = {};
    }
    for (ELEMENT_TIMER &Timer : CTimerService::GetInstance()->mElementTimers) {
      Timer = {};
    }
    ControlTest::TearDown();
  }

  /// A clock with the top bars' style.
  CClock *Clock() {
    CClock *C = Make<CClock>();
    Bind(C);
    // Tests that need further properties add them to Style before calling Clock(), because the
    // whole list is applied in one go here.
    Style.U32(303, 180).U32(304, 40).U32(305, kWhite).U32(314, kCyan).U32(316, kCyan);
    C->ApplyProperties(Style.Head());
    return C;
  }

  // The order is date, time, weekday; tests that look only at the date use index 0.
  std::vector<std::u16string> Texts(const CClock *C) const {
    return {guitest::LabelText(C->dateLabel), guitest::LabelText(C->timeLabel),
            guitest::LabelText(C->weekdayLabel)};
  }

  PropertyList Style;
};

TEST_F(ClockDisplayTest, TheFirstTickReplacesTheSampleDate) {
  ASSERT_TRUE(sim::SetClockTime(At(2024, 3, 7, 9, 5)));
  CClock *C = Clock();
  // Before the first tick the time and weekday already come from the real-time clock; only the
  // date is still the sample.
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"20130101", u"09:05", u"Thursday"}));
  Pass(100);
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"03/07/2024", u"09:05", u"Thursday"}));
  // This is the sample's own day, so the tick must give 01/01/2013 in the display format and not
  // 20130101.
  ASSERT_TRUE(sim::SetClockTime(At(2013, 1, 1, 23, 59)));
  Pass(100);
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"01/01/2013", u"23:59", u"Tuesday"}));
}

TEST_F(ClockDisplayTest, TicksWithinTheSameMinuteLeaveTheTextsAlone) {
  ASSERT_TRUE(sim::SetClockTime(At(2024, 3, 7, 9, 5)));
  CClock *C = Clock();
  Pass(100);
  // Keeps the buffers' addresses, not their characters: a text rebuilt with the same content would
  // pass a string comparison.
  const CHAR16 *Shown[] = {C->dateText, C->timeText, C->weekdayText};
  size_t Allocations = sim::Pool().Allocations;
  Pass(500);
  EXPECT_EQ(sim::Pool().Allocations, Allocations);
  EXPECT_EQ(C->dateText, Shown[0]);
  EXPECT_EQ(C->timeText, Shown[1]);
  EXPECT_EQ(C->weekdayText, Shown[2]);
  // A new minute, day or failure shows at the next tick.
  ASSERT_TRUE(sim::SetClockTime(At(2024, 3, 7, 9, 6)));
  Pass(100);
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"03/07/2024", u"09:06", u"Thursday"}));
  // Only the day changes and the time stays 09:06, so a check for change that looked at hour and
  // minute alone would fail here.
  ASSERT_TRUE(sim::SetClockTime(At(2024, 3, 8, 9, 6)));
  Pass(100);
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"03/08/2024", u"09:06", u"Friday"}));
  sim::FailGetTime(EFI_DEVICE_ERROR);
  Pass(100);
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"--/--/----", u"--:--", u"---"}));
  sim::FailGetTime(EFI_SUCCESS);
}

TEST_F(ClockDisplayTest, AFailedReadShowsDashesAndARecoveredOneTheTime) {
  ASSERT_TRUE(sim::SetClockTime(At(2024, 3, 7, 9, 5)));
  sim::FailGetTime(EFI_DEVICE_ERROR);
  CClock *C = Clock();
  // The failed read already shows in the time and weekday, while the date keeps its sample until a
  // tick.
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"20130101", u"--:--", u"---"}));
  Pass(100);
  EXPECT_EQ(Texts(C), (std::vector<std::u16string>{u"--/--/----", u"--:--", u"---"}));
  sim::FailGetTime(EFI_SUCCESS);
  // The same clock recovers by itself, so a failed read must not stop its timer.
  Pass(100);
  EXPECT_EQ(Texts(C)[0], u"03/07/2024");
}

// The labels sit in the upper quarter, the middle and the lower quarter; the button top right.
TEST_F(ClockDisplayTest, PropertiesPlaceTheLabelsAndTheButton) {
  CClock *C = Clock();
  CElement *Date = C->dateLabel->GetElement();
  CElement *Time = C->timeLabel->GetElement();
  CElement *Day = C->weekdayLabel->GetElement();
  EXPECT_EQ(Date->GetWidth(), 70);
  EXPECT_EQ(Date->GetHeight(), 15);
  // The divisions are integer ones: 10 - 7 + 4 puts the date at 7. In the same way the time lands
  // at 20 - 18 - 2 = 0 and the weekday at 10 + 20 - 7 = 23.
  EXPECT_EQ(Date->GetY(), 40 / 4 - 15 / 2 + 4);
  EXPECT_EQ(Time->GetX(), 70);
  EXPECT_EQ(Time->GetY(), 40 / 2 - 36 / 2 - 2);
  EXPECT_EQ(Day->GetY(), 40 / 4 + 40 / 2 - 15 / 2);
  EXPECT_EQ(C->button->GetElement()->GetX(), 152);
  EXPECT_EQ(C->timeLabel->fontSize, 32);
  // Children go into the date label's element, not the clock's own.
  EXPECT_EQ(C->GetChildHost(), Date);
}

TEST_F(ClockDisplayTest, ItTicksWithEveryCallbackTimerTakenAndStopsWhenItGoes) {
  struct : CTimerCallback {
    void OnTimer() override {}
  } Other;
  CTimerService *Timers = CTimerService::GetInstance();
  // The slots must be full before Clock() runs, since the clock has its timer by the time that
  // returns.
  for (INT32 Index = 0; Index < (INT32)kTimerCount; ++Index) {
    ASSERT_NE(Timers->AddCallbackTimer(&Other, 1000), kTimerRefused);
  }
  ASSERT_TRUE(sim::SetClockTime(At(2024, 3, 7, 9, 5)));
  CClock *C = Clock();
  // The bit in the handle tells the two kinds apart. Without it the handle is itself the index
  // into mElementTimers; with it, the index into mCallbackTimers is the handle less the bit.
  EXPECT_EQ(C->timerHandle & kCallbackTimerBit, 0u) << "an element timer";
  ASSERT_TRUE(Timers->mElementTimers[C->timerHandle].Active);
  Pass(100);
  EXPECT_EQ(Texts(C)[0], u"03/07/2024");
  // The handle is copied first because removing the element takes the clock with it, and C must
  // not be read afterwards.
  UINT32 Index = C->timerHandle;
  Root->RemoveChild(C->GetElement());
  EXPECT_FALSE(Timers->mElementTimers[Index].Active);
}

TEST_F(ClockDisplayTest, DestructionStopsTheCallbackTimer) {
  CClock *C = Clock();
  UINT32 Handle = C->timerHandle;
  ASSERT_NE(Handle & kCallbackTimerBit, 0u);
  ASSERT_TRUE(CTimerService::GetInstance()->mCallbackTimers[Handle - kCallbackTimerBit].Active);
  Root->RemoveChild(C->GetElement());
  EXPECT_FALSE(CTimerService::GetInstance()->mCallbackTimers[Handle - kCallbackTimerBit].Active);
  // Runs the service on after the clock has gone; a timer still active would call into the
  // destroyed object.
  Pass(200);
}

TEST_F(ClockDisplayTest, ActivationReportsNineOnlyWithARealOwnerAndAFocusableClock) {
  CClock *C = Clock();
  // A click, the select key and the button each have to report exactly one 9.
  C->OnClick(5, 5, 1, nullptr);
  EXPECT_TRUE(C->OnKey(UI_KEY_SELECT));
  C->button->Activate();
  EXPECT_EQ(Codes(), (std::vector<UINT32>{9, 9, 9}));
  // The button's hover reports do not activate.
  CONTROL_EVENT_RECORD Hover = {CONTROL_EVENT_HOVER_ENTERED};
  CClock::OnButtonEvent(C, &Hover, nullptr);
  CClock::OnButtonEvent(C, nullptr, nullptr);
  EXPECT_EQ(Raised().size(), 4u);
  Raised().clear();
  C->SetState(CONTROL_STATE_DISABLED);
  C->OnClick(5, 5, 1, nullptr);
  EXPECT_TRUE(Raised().empty()) << "a disabled clock ignores clicks";
  EXPECT_TRUE(C->OnKey(UI_KEY_SELECT)) << "Enter activates in any state";
  EXPECT_EQ(Raised().size(), 1u);
  // From here each refusal is tested alone: first a normal clock that cannot take focus, then a
  // focusable one whose context has all bits set. The count stays at the one report from the key
  // press.
  C->SetState(CONTROL_STATE_NORMAL);
  C->GetElement()->SetFocusable(FALSE);
  C->Activate();
  C->SetContext(reinterpret_cast<VOID *>(~(UINTN)0));
  C->GetElement()->SetFocusable(TRUE);
  C->Activate();
  EXPECT_EQ(Raised().size(), 1u);
}

TEST_F(ClockDisplayTest, HoverAndFocusTurnTheLabelsCyan) {
  CClock *C = Clock();
  auto Colours = [&] {
    return std::vector<UINT32>{C->dateLabel->GetElement()->GetForegroundColour(),
                               C->timeLabel->GetElement()->GetForegroundColour(),
                               C->weekdayLabel->GetElement()->GetForegroundColour()};
  };
  EXPECT_EQ(Colours(), std::vector<UINT32>(3, kWhite));
  C->OnPointerEnter(1, 1, 0, nullptr);
  EXPECT_EQ(Colours(), std::vector<UINT32>(3, kCyan));
  // Focus arrives while the pointer is still inside, so hover and focus overlap; the labels turn
  // white only once both have ended.
  C->OnFocusGained();
  C->OnPointerLeave(1, 1, 0, nullptr);
  EXPECT_EQ(Colours(), std::vector<UINT32>(3, kCyan)) << "still focused";
  C->OnFocusLost();
  EXPECT_EQ(Colours(), std::vector<UINT32>(3, kWhite));
  C->SetState(CONTROL_STATE_HIDDEN);
  EXPECT_FALSE(C->GetElement()->GetVisible());
  C->OnPointerEnter(1, 1, 0, nullptr);
  EXPECT_EQ(Colours(), std::vector<UINT32>(3, kWhite)) << "a hidden clock ignores the pointer";
}

// The button shows the first two extra images, and the fifth's properties show the third.
TEST_F(ClockDisplayTest, TheButtonShowsTheExtraImagesItsPropertiesName) {
  // Must come before Clock(), which applies the list.
  Style.U16(382, 781);
  CClock *C = Clock();
  EXPECT_TRUE(C->button->GetElement()->GetShowImage());
  // The pixel is compared with the one generated for image 781, which shows that the right image
  // was loaded and not just any.
  EXPECT_EQ(ImagePixel(C->button->GetElement()), GeneratedPixel(781));
  PropertyList Third;
  Third.U16(384, 782).U16(386, 1);
  // A second list on the same clock must replace the picture already on the button, 781 giving way
  // to 782.
  C->ApplyProperties(Third.Head());
  EXPECT_EQ(ImagePixel(C->button->GetElement()), GeneratedPixel(782));
}

} // namespace
