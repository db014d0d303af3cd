/** @file
  Page containers: the control that holds one page of the graphical setup
  (or a region of one) and moves the keyboard focus among the elements
  inside it when its controls report navigation keys. It slides a page in
  from the right or fades it out, and gives its callback a periodic tick.
  CVelkSetupPageContainer is the Advanced Mode frame's container: it hands
  left and right to its tab strip and reports which control got the focus.
**/
#pragma once

#include "gui/controls/Control.h"
#include "gui/core/TimerService.h"

/// The timed refresh of controls runs only while this is 1; a slide clears it.
extern UINT8 gTimedRefreshEnabled;

/// The class-name slots the kind test compares (by address).
extern const CHAR8 gPageContainerClassName[];
extern const CHAR8 gVelkSetupPageContainerClassName[];

/// Navigation modes (property 353).
enum : UINT32 {
  PAGE_NAV_WRAP = 0,
  PAGE_NAV_DEFAULT = 1,
  PAGE_NAV_ROW_TAB = 2,
  PAGE_NAV_DOWN_OUT = 3,
  PAGE_NAV_UP_OUT = 4,
  PAGE_NAV_VERTICAL_OUT = 5,
  PAGE_NAV_ROW_STOP = 6,
  PAGE_NAV_PASS_ALL = 7,
};

/// The event a page container invalidates itself on and passes on.
constexpr UINT32 kPageEventRepaint = 0x10009;

/// Animation tags: the control's own scroll animation keeps tag 0.
enum : UINT32 { PAGE_ANIMATION_SLIDE_IN = 1, PAGE_ANIMATION_SLIDE = 2 };

/// The one operation the timer service calls for property 354.
class CPageTick : public CTimerCallback {
public:
  explicit CPageTick(class CPageContainer *Owner) : mOwner(Owner) {}
  void OnTimer() override;

private:
  class CPageContainer *mOwner;
};

class CPageContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The control, its class info, the tick, a 400 ms slide-in (ease-in cubic) and mode 1.
  explicit CPageContainer(CElement *Parent);
  /// Frees the slide-in and stops the property-354 timer.
  ~CPageContainer() override;

  /**
    Left and up move to the previous enabled element of the focus chains
    (wrapping to the last), right, down and Tab to the next (wrapping to
    the first), Home to the first and End to the last enabled one; other
    keys go to the callback, which handles them by setting its result byte.
  **/
  BOOLEAN OnKey(UINT32 Key) override;
  /// An element timer of the outer element: event 23 to the callback.
  void OnTimer(UINT32 TimerId) override;
  /// The navigation events by mode; 0x10001 remembers the focused descendant.
  void OnEvent(UINT32 Code) override;
  /// The base ids, then 353 (mode), 354 (tick period in 100 ms) and 405 (clipping).
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  CElement *GetChildHost() override { return mElement; }

  /**
    Slides the container in from its right edge to where it was at the
    first slide, or fades it out when fade is set; a slide still running
    ends at its final position first.
  **/
  virtual void SlideIn();

  void Started(UINT32 Tag) override { (void)Tag; }
  void Finished(UINT32 Tag) override;
  void Progress(UINT32 Tag, double Value) override;

  /// Event 23 to the callback.
  void RaiseTick();

  INT32 slideFromX = 0;
  INT32 slideFromY = 0;
  INT32 finalX = 0;
  INT32 finalY = 0;
  INT32 homeX = -1;
  INT32 homeY = -1;
  CAnimation *slideAnimation = nullptr;
  UINT32 navigationMode = PAGE_NAV_DEFAULT;
  UINT32 timerId = 0;
  UINT8 fade = 0;

protected:
  /// 0x10001: remember the focused descendant, become the most recently focused, pass it on.
  void RememberFocus(BOOLEAN FollowSelection);
  /// Sends Code from the outer element to the nearest ancestor with a widget.
  void PassOn(UINT32 Code);
  /// The outer element is the desktop's or has no parent: the page ignores events.
  BOOLEAN IsDetached() const;

private:
  void FinishSlide();
  BOOLEAN OfferEndToAncestors(CElement *Found);

  CPageTick mTick{this};
};

class CVelkSetupPageContainer : public CPageContainer {
public:
  ORN_GUI_POOL_DELETE
  explicit CVelkSetupPageContainer(CElement *Parent);

  /// Not handled: the widget default.
  BOOLEAN OnKey(UINT32 Key) override;
  /**
    Left and right go to the tab strip (the first child that is a horizontal
    list container), Tab is passed on, and a focus change inside the current
    page raises event 30 with the focused control's context.
  **/
  void OnEvent(UINT32 Code) override;
};
