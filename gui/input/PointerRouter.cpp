/*
 * Routes raw pointer events to elements, hit-testing from root and giving the receiver coordinates
 * relative to itself. A left press stores the captured element and the press point; moves then
 * reach that element as drags, and the release decides on a click and may move the focus. While
 * the router is disabled or has no root, no element gets pointer events. Elements are held as
 * plain pointers, so ElementGone has to run before an element's memory goes.
 */
#include "gui/input/PointerRouter.h"

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"

namespace {

constexpr UINT32 kRootStackCapacity = 20;

alignas(CPointerRouter) UINT8 mRouterStorage[sizeof(CPointerRouter)];
CPointerRouter *mRouter = nullptr;

} // namespace

CPointerRouter *CPointerRouter::GetInstance() {
  if (mRouter == nullptr) {
    // mRouter is set only after the constructor returns, so the constructor must not call
    // GetInstance itself.
    mRouter = ::new (mRouterStorage) CPointerRouter();
  }
  return mRouter;
}

void CPointerRouter::ElementGone(const CElement *Element) {
  if (mRouter != nullptr) {
    mRouter->Forget(Element);
  }
}

CPointerRouter::CPointerRouter() {
  rootStack.Data = static_cast<UINT8 *>(MemAllocZeroed(kRootStackCapacity));
  // A failed allocation leaves a capacity of 0, so the capacity never claims bytes that are not
  // there.
  rootStack.Capacity = rootStack.Data != nullptr ? kRootStackCapacity : 0;
  CApplication *App = CApplication::GetInstance();
  listenerIndex = App->AddPointerListener(this);
  focusChain.keyListenerIndex = App->AddKeyListener(&focusChain);
}

void CPointerRouter::ReleaseRootStack() {
  FreeAndNull(&rootStack.Data);
  rootStack.Length = rootStack.Capacity = 0;
}

void CPointerRouter::Forget(const CElement *Element) {
  if (Element == nullptr) {
    return;
  }
  // rightCapture describes the capture, so both end together; left set, it would make OnLeftUp
  // ignore a later capture by a reserved button.
  if (captured == Element) {
    captured = nullptr;
    rightCapture = FALSE;
  }
  if (hovered == Element) {
    hovered = nullptr;
  }
  if (keyTarget == Element) {
    keyTarget = nullptr;
  }
  if (root == Element) {
    root = nullptr;
  }
  focusChain.Forget(Element);
}

CElement *CPointerRouter::Hit(INT32 X, INT32 Y) const {
  return root->HitTest(X, Y, TRUE);
}

// An element event with the coordinates relative to the receiver.
void CPointerRouter::Send(CElement *Receiver, ELEMENT_EVENT Event, INT32 X, INT32 Y, UINT32 Flags,
                          CElement *Target) {
  (Receiver->*Event)(X - Receiver->GetScreenX(), Y - Receiver->GetScreenY(), Flags, Target);
}

// A press captures the element hit; NULL when it hits nothing.
CElement *CPointerRouter::Capture(INT32 X, INT32 Y) {
  // A miss leaves an earlier capture standing; a hit replaces it.
  CElement *HitElement = Active() ? Hit(X, Y) : nullptr;
  if (HitElement != nullptr) {
    captured = HitElement;
  }
  return HitElement;
}

void CPointerRouter::OnMove(INT32 X, INT32 Y, UINT32 Flags) {
  if (Active()) {
    CElement *HitElement = Hit(X, Y);
    // hovered is cleared before the notice goes out, so the leave handler already finds no hovered
    // element.
    if (hovered != nullptr && HitElement != hovered) {
      CElement *Left = hovered;
      hovered = nullptr;
      Send(Left, &CElement::OnPointerLeave, X, Y, Flags, Left);
    }
    if (captured != nullptr) {
      Send(captured, &CElement::OnDragMove, X, Y, Flags, HitElement);
    } else if (HitElement != nullptr) {
      // Reached on each move without a capture, so OnPointerEnter is repeated while the pointer
      // stays on the same element.
      hovered = HitElement;
      Send(HitElement, &CElement::OnPointerEnter, X, Y, Flags, HitElement);
    }
  }
  // Any reported movement cancels a click.
  pressX = pressY = -1;
}

void CPointerRouter::OnLeftDown(INT32 X, INT32 Y, UINT32 Flags) {
  CElement *HitElement = Capture(X, Y);
  if (HitElement != nullptr) {
    rightCapture = FALSE;
    pressX = X;
    pressY = Y;
    Send(HitElement, &CElement::OnLeftDown, X, Y, Flags, HitElement);
  }
}

void CPointerRouter::OnLeftUp(INT32 X, INT32 Y, UINT32 Flags) {
  // A right press holds its capture until the right release.
  if (Active() && captured != nullptr && !rightCapture) {
    CElement *HitElement = Hit(X, Y);
    // Read before any handler runs, since a handler may change the focus.
    CElement *Focused = focusChain.GetFocusedElement();
    CElement *Pressed = captured;
    captured = nullptr;
    // (-1, -1) after a move: no click, wherever the release lands.
    BOOLEAN Click = pressX != -1 && pressY != -1 &&
                    (X - pressX <= kClickSlop && pressX - X <= kClickSlop) &&
                    (Y - pressY <= kClickSlop && pressY - Y <= kClickSlop);
    if (Focused != nullptr && Focused != Pressed) {
      // Relative to the element under the release; over nothing, in screen pixels.
      INT32 OriginX = HitElement != nullptr ? HitElement->GetScreenX() : 0;
      INT32 OriginY = HitElement != nullptr ? HitElement->GetScreenY() : 0;
      Focused->OnLeftUpOutside(X - OriginX, Y - OriginY, Flags, HitElement);
    }
    Send(Pressed, &CElement::OnLeftUp, X, Y, Flags, HitElement);
    // With a press at (100, 100), a release at (120, 80) is 20 away on each axis and still clicks;
    // one at (121, 100) does not.
    if (Click) {
      if (Focused != nullptr && Focused != Pressed) {
        // Comes before OnClick, so the click handler runs after the focus change. With nothing
        // focused beforehand, a click leaves the focus alone.
        focusChain.SetFocus(Pressed);
      }
      Send(Pressed, &CElement::OnClick, X, Y, Flags, HitElement);
    }
  }
  pressX = pressY = -1;
}

// A right press captures the element hit until the right release.
void CPointerRouter::OnRightDown(INT32 X, INT32 Y, UINT32 Flags) {
  CElement *HitElement = Capture(X, Y);
  if (HitElement != nullptr) {
    rightCapture = TRUE;
    Send(HitElement, &CElement::OnRightDown, X, Y, Flags, HitElement);
  }
}

// The release goes to the element the right press captured, wherever it
// happens, and ends that capture.
void CPointerRouter::OnRightUp(INT32 X, INT32 Y, UINT32 Flags) {
  if (!Active()) {
    return;
  }
  CElement *HitElement = Hit(X, Y);
  CElement *Target = rightCapture && captured != nullptr ? captured : HitElement;
  if (Target == nullptr) {
    return;
  }
  if (rightCapture) {
    captured = nullptr;
    rightCapture = FALSE;
  } else {
    captured = Target;
  }
  Send(Target, &CElement::OnRightUp, X, Y, Flags, HitElement);
}

void CPointerRouter::OnThirdButton(INT32 X, INT32 Y, UINT32 Flags) {
  // No capture is taken: each poll goes to whatever lies under the pointer then.
  CElement *HitElement = Active() ? Hit(X, Y) : nullptr;
  if (HitElement != nullptr) {
    Send(HitElement, &CElement::OnThirdButton, X, Y, Flags, HitElement);
  }
}

// The reserved events reach the widget's reserved pointer operations.
void CPointerRouter::PressReserved(INT32 X, INT32 Y, INT32 Which) {
  CElement *HitElement = Capture(X, Y);
  CWidget *Widget = HitElement != nullptr ? HitElement->GetWidget() : nullptr;
  if (Widget == nullptr) {
    return;
  }
  if (Which == 6) {
    Widget->ReservedPointer11();
  } else if (Which == 7) {
    Widget->ReservedPointer12();
  } else {
    Widget->ReservedPointer13();
  }
}

void CPointerRouter::OnButton6(INT32 X, INT32 Y, UINT32 Flags) {
  (void)Flags;
  PressReserved(X, Y, 6);
}

void CPointerRouter::OnButton7(INT32 X, INT32 Y, UINT32 Flags) {
  (void)Flags;
  PressReserved(X, Y, 7);
}

void CPointerRouter::OnButton8(INT32 X, INT32 Y, UINT32 Flags) {
  (void)Flags;
  PressReserved(X, Y, 8);
}

void CPointerRouter::ForgetHover() {
  hovered = nullptr;
}

void CPointerRouter::DispatchKey(UINT32 Code) {
  // Only this element gets the key, with no bubbling; focusChain has its own key-listener entry
  // and keeps its focus apart from keyTarget.
  if (keyTarget != nullptr) {
    keyTarget->OnKey(Code);
  }
}

void CPointerRouter::Clear() {
  // Only the length is reset, so the storage stays for reuse. With root gone, Active is false and
  // pointer events reach no element until a root is set.
  rootStack.Length = 0;
  root = nullptr;
}

void CPointerRouter::SetFocus(CElement *Element) {
  keyTarget = Element;
}
