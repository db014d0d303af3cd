/** @file
  The application object: the event slots through which the loop raises the
  layout, paint and animation passes, and the flags that ask for them.
**/
#pragma once

#include "gui/core/GuiObject.h"

/// Application event kinds.
enum : INT32 {
  GUI_EVENT_LAYOUT = 1,
  GUI_EVENT_PAINT = 2,
  GUI_EVENT_ANIMATE = 3,
};

/// Receives the events of the slots it is registered in.
class CEventHandler {
public:
  virtual void OnEvent(INT32 Kind, INT32 Argument) = 0;

protected:
  ~CEventHandler() = default;
};

/// One event slot; a null handler is a free slot.
struct EVENT_SLOT {
  CEventHandler *Handler;
  INT32 Kind;
  INT32 Argument;
};

constexpr INT32 kApplicationEventSlots = 10;

class CApplication {
public:
  /// The one application object; it lives for the whole driver.
  static CApplication *GetInstance();

  /**
    Fills the first free event slot with Handler, Kind and Argument.

    @return The slot index; -1 when all 10 slots are in use or Handler is NULL.
  **/
  INT32 AddEventHandler(CEventHandler *Handler, INT32 Kind, INT32 Argument);
  /// Calls OnEvent (Kind, argument) of every slot of that kind, in slot order.
  void RaiseEvent(INT32 Kind);

  BOOLEAN raiseLayout = FALSE;
  BOOLEAN raisePaint = FALSE;
  BOOLEAN raiseAnimation = FALSE;
  EVENT_SLOT eventSlots[kApplicationEventSlots] = {};
};
