/*
 * Turns clock readings into 100 ms ticks and counts two fixed tables of timers down on them.
 * RunDue works out how many ticks are due, and OnTick serves the element timers before the
 * callback timers. The Active flag alone marks an entry as taken, so a stopped entry, and with it
 * its id, can go to a later timer.
 */
#include "gui/core/TimerService.h"

#include "gui/core/Element.h"

namespace {
CTimerService mTimerService;
} // namespace

CTimerService *CTimerService::GetInstance() {
  return &mTimerService;
}

UINT32 CTimerService::AddCallbackTimer(CTimerCallback *Callback, INT32 Period) {
  // A period of 0 would count down past 0 and not fire again for 2^32 ticks.
  if (Callback == nullptr || Period <= 0) {
    return kTimerRefused;
  }
  for (UINT32 Index = 0; Index < kTimerCount; ++Index) {
    CALLBACK_TIMER &Timer = mCallbackTimers[Index];
    if (!Timer.Active) {
      Timer = {TRUE, Callback, Period, Period};
      return kCallbackTimerBit + Index;
    }
  }
  return kTimerRefused;
}

UINT32 CTimerService::AddElementTimer(CElement *Element, INT32 Period) {
  if (Element == nullptr || Period <= 0) {
    return kTimerRefused;
  }
  for (UINT32 Index = 0; Index < kTimerCount; ++Index) {
    ELEMENT_TIMER &Timer = mElementTimers[Index];
    if (!Timer.Active) {
      Timer = {TRUE, Element, Period, Period, Index};
      return Index;
    }
  }
  return kTimerRefused;
}

void CTimerService::StopTimer(UINT32 Id) {
  UINT32 Index = Id & ~kCallbackTimerBit;
  if (Id == kTimerRefused || Index >= kTimerCount) {
    return;
  }
  if ((Id & kCallbackTimerBit) != 0) {
    mCallbackTimers[Index].Active = FALSE;
  } else {
    mElementTimers[Index].Active = FALSE;
  }
}

void CTimerService::StopElementTimers(const CElement *Element) {
  for (ELEMENT_TIMER &Timer : mElementTimers) {
    // Entries already stopped match too, since StopTimer leaves the element pointer in place.
    if (Timer.Element == Element) {
      Timer.Active = FALSE;
      Timer.Element = nullptr;
    }
  }
}

void CTimerService::OnTick() {
  for (ELEMENT_TIMER &Timer : mElementTimers) {
    if (Timer.Active && --Timer.Countdown <= 0) {
      // Reloaded before the call, so whatever the handler does to this entry, such as stopping it,
      // stands afterwards.
      Timer.Countdown = Timer.Period;
      if (Timer.Element != nullptr) {
        Timer.Element->OnTimer(Timer.TimerId);
      }
    }
  }
  for (CALLBACK_TIMER &Timer : mCallbackTimers) {
    if (Timer.Active && --Timer.Countdown <= 0) {
      Timer.Countdown = Timer.Period;
      Timer.Callback->OnTimer();
    }
  }
}

UINT32 CTimerService::RunDue(UINT64 NowMs) {
  if (!mStarted) {
    mStarted = TRUE;
    mLastRunMs = NowMs;
    return 0;
  }
  UINT32 Ticks = 0;
  // The last run moves on by whole ticks, which keeps the remainder: from 1000, a reading of 1250
  // runs two ticks and leaves 1200. The second test stops a clock that went back, whose unsigned
  // difference would be huge.
  while (NowMs - mLastRunMs >= kTimerTickMs && NowMs >= mLastRunMs) {
    mLastRunMs += kTimerTickMs;
    OnTick();
    ++Ticks;
  }
  return Ticks;
}
