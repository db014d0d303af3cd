/** @file
  The timer service: element timers and callback timers counted in ticks of
  100 ms. A callback timer is known by 0x80000000 + its index, an element
  timer by its index.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CElement;

/// An object a callback timer calls; its first operation takes no argument.
class CTimerCallback {
public:
  virtual void OnTimer() = 0;

protected:
  ~CTimerCallback() = default;
};

struct ELEMENT_TIMER {
  BOOLEAN Active;
  CElement *Element;
  INT32 Period;
  INT32 Countdown;
  UINT32 TimerId;
};

struct CALLBACK_TIMER {
  BOOLEAN Active;
  CTimerCallback *Callback;
  INT32 Period;
  INT32 Countdown;
};

constexpr UINT32 kTimerCount = 64;
constexpr UINT32 kCallbackTimerBit = 0x80000000u;
constexpr UINT32 kTimerRefused = 0xFFFFFFFFu;
constexpr UINT64 kTimerTickMs = 100;

class CTimerService {
public:
  /// The one timer service; it lives for the whole driver.
  static CTimerService *GetInstance();

  /**
    Starts a callback timer that first fires Period ticks from now and then
    every Period ticks.

    @return 0x80000000 + the timer's index; 0xFFFFFFFF when Callback is NULL,
            Period is not positive (it would never fire) or all 64 are active.
  **/
  UINT32 AddCallbackTimer(CTimerCallback *Callback, INT32 Period);
  /**
    Starts an element timer in the first inactive entry: it first fires
    Period ticks from now and then every Period ticks, reaching
    Element->OnTimer with the entry's index as its id.

    @return The entry's index; 0xFFFFFFFF when Element is NULL, Period is not
            positive or all 64 are active.
  **/
  UINT32 AddElementTimer(CElement *Element, INT32 Period);
  /// Stops the timer Id names (bit 31: callback timer); -1 and unknown ids stop nothing.
  void StopTimer(UINT32 Id);
  /// Stops every element timer of Element (its destructor calls this).
  void StopElementTimers(const CElement *Element);
  /// One 100 ms tick: every active timer counts down and fires at 0.
  void OnTick();
  /**
    Runs one tick for every 100 ms since the last run, so ticks missed while
    the loop was busy are caught up. The first call only sets the start.

    @return The number of ticks run.
  **/
  UINT32 RunDue(UINT64 NowMs);

  /// Taken through AddElementTimer; the page tick later points its own entry at another page.
  ELEMENT_TIMER mElementTimers[kTimerCount] = {};
  CALLBACK_TIMER mCallbackTimers[kTimerCount] = {};
  INT32 mPeriodicIndex = -1;

private:
  BOOLEAN mStarted = FALSE;
  UINT64 mLastRunMs = 0;
};
