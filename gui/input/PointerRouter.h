/** @file
  The pointer router: turns the application's raw pointer events into
  element events. It hit-tests the element tree, keeps the pressed element
  (captured) for the drag and the release, tracks the hovered element,
  decides what is a click and moves the focus to a clicked element. It also
  builds the application's first focus chain.
**/
#pragma once

#include "gui/input/FocusChain.h"
#include "gui/input/PointerListener.h"

/// Most distance, per axis and inclusive, between press and release of a click.
constexpr INT32 kClickSlop = 20;

/// A growable byte buffer; the front end keeps earlier roots here.
struct ROOT_STACK {
  UINT8 *Data;
  UINT32 Length;
  UINT32 Capacity;
};

class CPointerRouter : public CPointerListener, public CKeyListener {
public:
  /**
    The one router, constructed on the first call: it takes the first free
    pointer-listener entry, and its focus chain the first free key-listener
    entry, of the application.

    @return The router; never destroyed.
  **/
  static CPointerRouter *GetInstance();

  void OnMove(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnLeftDown(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnLeftUp(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnRightDown(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnRightUp(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnThirdButton(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnButton6(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnButton7(INT32 X, INT32 Y, UINT32 Flags) override;
  void OnButton8(INT32 X, INT32 Y, UINT32 Flags) override;
  void ForgetHover() override;

  /// The key-listener face: hands Code to the key target's OnKey.
  void DispatchKey(UINT32 Code) override;
  /// Empties the root stack and drops the root.
  void Clear() override;
  /// Stores the key target.
  void SetFocus(CElement *Element) override;

  /// Releases the root stack's storage (a hosted boot's end); the router works on without it.
  void ReleaseRootStack();
  /// Lets go of an element that is being destroyed: its capture, hover and key
  /// target end, and it leaves the focus chain.
  void Forget(const CElement *Element) override;
  /// Forget on the router when it exists (an element's destructor); never makes it.
  static void ElementGone(const CElement *Element);

  CElement *keyTarget = nullptr;
  ROOT_STACK rootStack = {};
  CElement *root = nullptr;
  CElement *captured = nullptr;
  BOOLEAN disabled = FALSE;
  INT32 listenerIndex = -1;
  CElement *hovered = nullptr;
  INT32 pressX = -1;
  INT32 pressY = -1;
  CFocusChain focusChain;
  /// The right press (or a reserved button) that holds the capture until its
  /// own release, so that a left release in between does not end it.
  BOOLEAN rightCapture = FALSE;

private:
  CPointerRouter();
  BOOLEAN Active() const { return !disabled && root != nullptr; }
  CElement *Hit(INT32 X, INT32 Y) const;
  typedef void (CElement::*ELEMENT_EVENT)(INT32, INT32, UINT32, CElement *);
  static void Send(CElement *Receiver, ELEMENT_EVENT Event, INT32 X, INT32 Y, UINT32 Flags,
                   CElement *Target);
  CElement *Capture(INT32 X, INT32 Y);
  void PressReserved(INT32 X, INT32 Y, INT32 Which);
};
