/** @file
  The interface the application sends raw pointer events through: the
  pointer router first, then the drag trackers and listeners that hold one
  of the other entries while a drag runs. Coordinates are screen pixels;
  flags is 0 from the application.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CPointerListener {
public:
  virtual void OnMove(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  virtual void OnLeftDown(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  virtual void OnLeftUp(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  virtual void OnRightDown(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  virtual void OnRightUp(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  /// Sent on every poll while the third button is down.
  virtual void OnThirdButton(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  /// Reserved pointer events; the application does not send them.
  virtual void OnButton6(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  virtual void OnButton7(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  virtual void OnButton8(INT32 X, INT32 Y, UINT32 Flags) { (void)X, (void)Y, (void)Flags; }
  /// Forget the hovered element without telling it.
  virtual void ForgetHover() { EmptyMethod(); }
  /// The application took this listener's entry away (CancelPointerInput):
  /// it holds none from now on.
  virtual void OnListenerDropped() { EmptyMethod(); }

protected:
  ~CPointerListener() = default;
};

/// Operation numbers of CPointerListener, in slot order.
enum : INT32 {
  POINTER_OP_MOVE = 0,
  POINTER_OP_LEFT_DOWN = 1,
  POINTER_OP_LEFT_UP = 2,
  POINTER_OP_RIGHT_DOWN = 3,
  POINTER_OP_RIGHT_UP = 4,
  POINTER_OP_THIRD = 5,
};
