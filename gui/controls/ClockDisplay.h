/** @file
  The clock display of the top bars: the real-time clock's date, time of day
  and weekday in three labels, refreshed on every timer-service tick, with a
  small image button beside the time. Activating it tells the owner, who
  opens the date and time popup.
**/
#pragma once

#include "gui/controls/Control.h"
#include "gui/core/TimerService.h"

class CButton;
class CLabel;
class CClock;

/// The clock's embedded timer object: the timer service calls it on every tick.
class CClockTimer : public CTimerCallback {
public:
  explicit CClockTimer(CClock *Owner) : mOwner(Owner) {}
  void OnTimer() override;

private:
  CClock *mOwner;
};

/// The text a date shows before the first tick.
extern const CHAR16 gClockSampleDate[];

class CClock : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /**
    The labels and the button on the inner element, a focusable outer
    element, and a callback timer of one tick; with every callback timer in
    use, an element timer of one tick on the outer element instead.
  **/
  explicit CClock(CElement *Parent);
  /// Stops the clock's timer, releases the texts, then the control's destruction.
  ~CClock() override;

  /// Unless disabled or hidden: Activate.
  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Enter activates in any state; other keys are the control's.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  /// The element-timer road of the refresh (when no callback timer was free).
  void OnTimer(UINT32 TimerId) override;
  /// Event 9 to the owner when the callback is real and the outer element focusable.
  void Activate() override;
  /// The control's ids, the button's images, the labels' font, sizes and the first texts.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// The control's, the button's alike; hidden hides the outer element.
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override;
  /// The hovered, else focused, else normal text colour on the three labels.
  void UpdateStateVisuals() override;

  /// One tick: the clock is read; the three texts are made and shown again when its minute, day
  /// or failure differs from what they show.
  void Refresh();

  /// The button's callback (its context is the clock): everything but its hover reports activates.
  static VOID OnButtonEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);

  CClockTimer timerCallback{this};
  CButton *button = nullptr;
  CLabel *dateLabel = nullptr;
  CLabel *timeLabel = nullptr;
  CLabel *weekdayLabel = nullptr;
  CHAR16 *dateText = nullptr;
  CHAR16 *timeText = nullptr;
  CHAR16 *weekdayText = nullptr;
  /// A callback-timer handle (bit 31), an element-timer index, or 0xFFFFFFFF for none.
  UINT32 timerHandle = kTimerRefused;
  UINTN weekday = 0;
  /// The last reading failed: the texts show dashes.
  BOOLEAN readFailed = FALSE;
  /// What the texts show: date and minute of the reading (even), kFailedReading, or kNoReading.
  UINT64 shownReading = kNoReading;
  static constexpr UINT64 kFailedReading = 1;
  static constexpr UINT64 kNoReading = ~0ULL;

private:
  void ReadClock(EFI_TIME *Time);
  CHAR16 *ReadingText(const EFI_TIME &Time, UINT32 Kind, const CHAR16 *Dashes) const;
  CHAR16 *WeekdayText() const;
  void PlaceLabel(CLabel *Label, CHAR16 **Owned, CHAR16 *New, INT32 X, INT32 Width, INT32 Height,
                  INT32 Row);
};
