// The clock on the time-stamp counter and the timer service's ticks.
#include "gui/port/Clock.h"

#include "gui/core/Element.h"
#include "gui/core/TimerService.h"
#include "gui/core/Widget.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::GuiTest;

class TimeTest : public GuiTest {};

TEST(Clock, TscToMsIsExactForAnyCounterValue) {
  const UINT64 Max = ~0ull;
  struct {
    UINT64 Value, Rate;
  } const Cases[] = {
      {0, 3000000000ull},       {2999999999ull, 3000000000ull}, {3000000000ull, 3000000000ull},
      {Max - 1, 3000000000ull}, // just below 2^64: a signed or 128-bit-free naive form breaks here
      {Max, 3800000000ull},     {Max, (1ull << 62) + 12345}, // a remainder above 2^33 takes the
                                                             // shifted path
  };
  for (const auto &Case : Cases) {
    unsigned __int128 Exact = (unsigned __int128)Case.Value * 1000 / Case.Rate;
    UINT64 Got = TscToMs(Case.Value, Case.Rate);
    EXPECT_LE(Got, (UINT64)Exact) << Case.Value << " at " << Case.Rate;
    EXPECT_GE(Got + 1, (UINT64)Exact) << Case.Value << " at " << Case.Rate;
    if (Case.Rate == 3000000000ull) {
      EXPECT_EQ(Got, (UINT64)Exact) << "a remainder under 2^33 loses nothing";
    }
  }
  EXPECT_EQ(TscToMs(12345, 0), 0u);
}

TEST_F(TimeTest, TscRateIsMeasuredOnceOverAOneMillisecondStall) {
  // The fixture made the first call; it stalled three times 1 ms on the virtual clock.
  EXPECT_EQ(sim::Now100ns(), 30000u) << "three 1 ms stalls";
  uint64_t Before = sim::Now100ns();
  EXPECT_EQ(TscTicksPerSecond(), 3800000000ull) << "the board's 3.8 GHz counter";
  EXPECT_EQ(sim::Now100ns(), Before) << "a later call does not stall";
  UINT64 Start = ReadTimeMs();
  sim::Step(250 * 10000);
  EXPECT_EQ(ReadTimeMs() - Start, 250u);
}

// A notification that runs inside the first calibration stall and takes 5 ms of its own (as
// a busy host or a long notification stretches a stall) leaves the rate as it is.
class StretchedStallTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }
  static VOID EFIAPI TakeFiveMs(EFI_EVENT, VOID *) { sim::Step(5 * 10000); }
};

TEST_F(StretchedStallTest, TheShortestStallSetsTheRate) {
  HardwareAccessReset();
  ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  EFI_EVENT Slow = nullptr;
  ASSERT_EQ(
      gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TakeFiveMs, nullptr, &Slow),
      EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(Slow, TimerRelative, 5000), EFI_SUCCESS); // 0.5 ms: inside the first
  EXPECT_EQ(TscTicksPerSecond(), 3800000000ull) << "the board's 3.8 GHz counter";
  EXPECT_EQ(sim::Now100ns(), 75000u) << "the first stall lasted 5.5 ms, the other two 1 ms";
  gBS->CloseEvent(Slow);
  HardwareAccessReset();
}

class CCountingCallback : public CTimerCallback {
public:
  void OnTimer() override { Fired[Count++] = Tick; }
  int Tick = 0;
  int Count = 0;
  int Fired[16] = {};
};

TEST_F(TimeTest, CallbackTimerFiresEveryPeriodTicks) {
  CTimerService *Timers = CTimerService::GetInstance();
  CCountingCallback Callback;
  UINT32 Id = Timers->AddCallbackTimer(&Callback, 5);
  EXPECT_EQ(Id, kCallbackTimerBit + 0);
  for (Callback.Tick = 1; Callback.Tick <= 15; ++Callback.Tick) {
    Timers->OnTick();
  }
  ASSERT_EQ(Callback.Count, 3);
  EXPECT_EQ(Callback.Fired[0], 5);
  EXPECT_EQ(Callback.Fired[1], 10);
  EXPECT_EQ(Callback.Fired[2], 15);
  Timers->StopTimer(Id);
  Timers->OnTick();
  EXPECT_EQ(Callback.Count, 3) << "a stopped timer is silent";
}

TEST_F(TimeTest, MissedTicksAreCaughtUp) {
  CTimerService *Timers = CTimerService::GetInstance();
  CCountingCallback Callback;
  Timers->AddCallbackTimer(&Callback, 1);
  Pass(0); // the service's clock starts here
  Pass(50);
  EXPECT_EQ(Callback.Count, 0) << "half a tick";
  Pass(60);
  EXPECT_EQ(Callback.Count, 1);
  Pass(450); // a busy loop: at 560 ms the ticks of 200, 300, 400 and 500 are due
  EXPECT_EQ(Callback.Count, 5);
}

TEST_F(TimeTest, PeriodZeroAndThe65thTimerAreRefused) {
  CTimerService *Timers = CTimerService::GetInstance();
  CCountingCallback Callback;
  EXPECT_EQ(Timers->AddCallbackTimer(&Callback, 0), kTimerRefused);
  EXPECT_EQ(Timers->AddCallbackTimer(&Callback, -3), kTimerRefused);
  EXPECT_EQ(Timers->AddCallbackTimer(nullptr, 5), kTimerRefused);
  for (UINT32 Index = 0; Index < kTimerCount; ++Index) {
    EXPECT_EQ(Timers->AddCallbackTimer(&Callback, 2), kCallbackTimerBit + Index);
  }
  EXPECT_EQ(Timers->AddCallbackTimer(&Callback, 2), kTimerRefused);
  Timers->StopTimer(kTimerRefused); // the refused id stops nothing
  Timers->StopTimer(kCallbackTimerBit + 7);
  EXPECT_EQ(Timers->AddCallbackTimer(&Callback, 2), kCallbackTimerBit + 7);
}

TEST_F(TimeTest, AnElementTimerTakesTheFirstFreeEntry) {
  CTimerService *Timers = CTimerService::GetInstance();
  CElement *Element = PoolNew<CElement>();
  EXPECT_EQ(Timers->AddElementTimer(nullptr, 5), kTimerRefused);
  EXPECT_EQ(Timers->AddElementTimer(Element, 0), kTimerRefused);
  Timers->mElementTimers[0].Active = TRUE;
  ASSERT_EQ(Timers->AddElementTimer(Element, 4), 1u);
  const ELEMENT_TIMER &Timer = Timers->mElementTimers[1];
  EXPECT_EQ(Timer.Element, Element);
  EXPECT_EQ(Timer.Period, 4);
  EXPECT_EQ(Timer.Countdown, 4);
  EXPECT_EQ(Timer.TimerId, 1u) << "the id is the entry's index";
  for (UINT32 Index = 2; Index < kTimerCount; ++Index) {
    Timers->mElementTimers[Index].Active = TRUE;
  }
  EXPECT_EQ(Timers->AddElementTimer(Element, 4), kTimerRefused);
  for (ELEMENT_TIMER &Each : Timers->mElementTimers) {
    Each.Active = FALSE;
  }
  Element->Release();
}

class CTimerWidget : public CWidget {
public:
  void OnTimer(UINT32 TimerId) override { LastId = TimerId, ++Count; }
  UINT32 LastId = 0;
  int Count = 0;
};

TEST_F(TimeTest, ElementTimerReachesTheElementsWidget) {
  CElement *Element = PoolNew<CElement>();
  CTimerWidget *Widget = PoolNew<CTimerWidget>();
  Element->SetWidget(Widget);
  Widget->Release();
  CTimerService *Timers = CTimerService::GetInstance();
  Timers->mElementTimers[3] = {TRUE, Element, 10, 10, 3};
  for (int Tick = 0; Tick < 25; ++Tick) {
    Timers->OnTick();
  }
  EXPECT_EQ(Widget->Count, 2);
  EXPECT_EQ(Widget->LastId, 3u);
  Timers->StopTimer(3);
  Element->Release();
}

// An element's timers end with it: the next tick must not reach freed memory
// (ASan would report it), and the entry is free again.
TEST_F(TimeTest, AnElementsTimersStopWhenItIsDestroyed) {
  CElement *Element = PoolNew<CElement>();
  CTimerWidget *Widget = PoolNew<CTimerWidget>();
  Element->SetWidget(Widget);
  Widget->Release();
  CTimerService *Timers = CTimerService::GetInstance();
  Timers->mElementTimers[5] = {TRUE, Element, 1, 1, 5};
  Element->Release();
  EXPECT_FALSE(Timers->mElementTimers[5].Active);
  Timers->OnTick();
}

} // namespace
