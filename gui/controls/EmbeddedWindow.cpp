/*
 * Frames the picture of another driver's window inside the widget tree and keeps the two in step.
 * SyncWithWindow carries place, size and pixels from that window to the frame, while OnLeftUp
 * carries the place of a dragged frame back through the protocol's Move. Pointer enter and leave
 * events record in onFrame whether the pointer is over the frame, and the next press copies that
 * into dragToMove, so they have to come before the press. SyncWithWindow is static and reaches its
 * object through gOskWindow, which must be set first.
 */
#include "gui/controls/EmbeddedWindow.h"

#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"

CEmbeddedWindow *gOskWindow = nullptr;
OSK_WINDOW_PROTOCOL *gOskKeyboard = nullptr;
UINT8 gOskVisible = 0;
UINT8 gOskEditShown = 0;

namespace {

constexpr UINT32 kFrameColour = 0xfff08040;
constexpr UINT32 kSurfaceColour = 0xffefefef;
// The frame around the picture: 2 pixels left, right and below it.
constexpr INT32 kBorder = 2;

} // namespace

CEmbeddedWindow::CEmbeddedWindow(CElement *Parent) : CControl(Parent) {
  if (mElement != nullptr) {
    mElement->SetBackgroundColour(kFrameColour);
    mElement->SetFocusable(TRUE);
    mElement->SetAcceptsPointer(TRUE);
  }
  dragToMove = 0;
  // The surface stays null when there is no inner element or the allocation fails; the size and
  // place handlers and SyncWithWindow test for that.
  if (mInner != nullptr) {
    surface = PoolNew<CElement>(mInner);
  }
  if (surface != nullptr) {
    surface->SetBackgroundColour(kSurfaceColour);
    surface->SetFocusable(TRUE);
    surface->SetAcceptsPointer(TRUE);
    surface->SetX(kBorder);
    surface->SetY(titleHeight);
  }
}

CEmbeddedWindow::~CEmbeddedWindow() {
  // Only the registered window clears the global. SyncWithWindow then answers EFI_NOT_FOUND
  // instead of using a freed object.
  if (gOskWindow == this) {
    gOskWindow = nullptr;
  }
}

void CEmbeddedWindow::OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  // Set before the base class gets the press, so that this same press is already handled with the
  // right drag setting.
  dragToMove = onFrame;
  CPanel::OnLeftDown(X, Y, Buttons, Target);
  pressed = 1;
}

void CEmbeddedWindow::OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  CPanel::OnLeftUp(X, Y, Buttons, Target);
  pressed = 0;
  CFrameBuffer *Frame = CFrameBuffer::GetInstance();
  // A screen size of 0 must skip the clamp: any window at 0 or beyond would be pushed to minus its
  // own width. With a screen 800 wide, a window 300 wide dropped at 600 goes back to 500.
  if (mElement != nullptr && Frame->screenWidth != 0 && Frame->screenHeight != 0) {
    INT32 Left = mElement->GetX();
    INT32 Top = mElement->GetY();
    if (Left < 0) {
      Left = 0;
    } else if (Left + mElement->GetWidth() > Frame->screenWidth) {
      Left = Frame->screenWidth - mElement->GetWidth();
    }
    if (Top < 0) {
      Top = 0;
    } else if (Top + mElement->GetHeight() > Frame->screenHeight) {
      Top = Frame->screenHeight - mElement->GetHeight();
    }
    mElement->SetX(Left);
    mElement->SetY(Top);
  }
  OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
  if (Keyboard != nullptr && Keyboard->Move != nullptr && mInner != nullptr) {
    // Runs after the clamp, so the keyboard gets the final place. What it gets is the corner of
    // the picture, not of the frame, and the vertical coordinate goes first.
    Keyboard->Move(Keyboard, 0, mInner->GetScreenY() + titleHeight, mInner->GetScreenX() + kBorder);
  }
  onFrame = 0;
  dragToMove = 0;
}

// Over the outer element itself the pointer is on the frame; over the surface it is not.
void CEmbeddedWindow::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons;
  onFrame = Target == mElement;
}

void CEmbeddedWindow::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons;
  // Leaving the surface counts as moving onto the frame; leaving the outer element clears the
  // flag.
  onFrame = Target != mElement;
}

void CEmbeddedWindow::OnXChanged() {
  if (surface != nullptr && mInner != nullptr) {
    surface->SetX(mInner->GetX() + kBorder);
  }
}

void CEmbeddedWindow::OnYChanged() {
  if (surface != nullptr && mInner != nullptr) {
    surface->SetY(mInner->GetY() + titleHeight);
  }
}

void CEmbeddedWindow::OnWidthChanged() {
  CControl::OnWidthChanged();
  if (surface != nullptr && mInner != nullptr) {
    surface->SetWidth(mInner->GetWidth() - 2 * kBorder);
  }
}

void CEmbeddedWindow::OnHeightChanged() {
  CControl::OnHeightChanged();
  if (surface != nullptr && mInner != nullptr) {
    surface->SetHeight(mInner->GetHeight() - titleHeight - kBorder);
  }
}

EFI_STATUS CEmbeddedWindow::SyncWithWindow(OSK_WINDOW_PROTOCOL *Window, BOOLEAN Copy,
                                           const UINT32 *Pixels, UINTN ByteLength) {
  CEmbeddedWindow *Self = gOskWindow;
  CElement *Outer = Self != nullptr ? Self->GetElement() : nullptr;
  if (Outer == nullptr || Self->surface == nullptr) {
    return EFI_NOT_FOUND;
  }
  // These defaults are the picture's present place, the inverse of the Left and Top sums below.
  // Without a Window, the horizontal place therefore comes out unchanged.
  INT32 X = Outer->GetX() + Self->insetX + kBorder;
  INT32 Y = Outer->GetY() + Self->insetY + Self->titleHeight;
  INT32 W = Self->windowWidth;
  INT32 H = Self->windowHeight;
  if (Window != nullptr) {
    if (Window->GetPosition != nullptr) {
      Window->GetPosition(Window, 0, &Y, &X);
    }
    if (Window->GetSize != nullptr) {
      Window->GetSize(Window, &W, &H);
    }
  }
  // The keyboard's numbers are another driver's: a picture larger than the
  // screen, or one whose bytes do not fit, gets the frame only.
  CFrameBuffer *Frame = CFrameBuffer::GetInstance();
  BOOLEAN Sane = W > 0 && H > 0 && W <= Frame->screenWidth && H <= Frame->screenHeight;
  if (!Sane) {
    W = W < 0 ? 0 : W > Frame->screenWidth ? Frame->screenWidth : W;
    H = H < 0 ? 0 : H > Frame->screenHeight ? Frame->screenHeight : H;
  }
  // The title strip is a fifth of the picture's height: 200 gives 40, and the outer height becomes
  // 40 + 200 + 2 plus both insets. A height of 0 keeps the previous strip.
  if (H != 0) {
    Self->titleHeight = H / 5;
  }
  Self->windowWidth = W;
  Self->windowHeight = H;
  // Must follow the titleHeight update: the picture's corner is fixed, so a taller strip moves the
  // frame's top up.
  INT32 Left = X - Self->insetX - kBorder;
  INT32 Top = Y - Self->insetY - Self->titleHeight;
  INT32 Width = W + 2 * Self->insetX + 2 * kBorder;
  INT32 Height = Self->titleHeight + 2 * Self->insetY + kBorder + H;
  if (Outer->GetX() != Left) {
    Outer->SetX(Left);
  }
  if (Outer->GetY() != Top) {
    Outer->SetY(Top);
  }
  if (Outer->GetWidth() != Width) {
    Outer->SetWidth(Width);
  }
  if (Outer->GetHeight() != Height) {
    Outer->SetHeight(Height);
  }
  // The title strip may have changed with the height: the surface follows it.
  Self->OnYChanged();
  Self->OnHeightChanged();
  if (!Sane) {
    Self->surface->SetImageBitmap(nullptr);
    return EFI_BAD_BUFFER_SIZE;
  }
  // Both sizes are positive and within the screen here, so the casts cannot turn a negative number
  // into a huge one. 600 by 200 pixels need 480000 bytes.
  UINTN Bytes = (UINTN)W * (UINTN)H * sizeof(UINT32);
  UINT32 *Taken = nullptr;
  // The failure returns from here on leave the frame at its new place and size and do not touch
  // the surface's image.
  if (Copy) {
    if (Window == nullptr || Window->GetPixels == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    UINT32 *Own = static_cast<UINT32 *>(MemAllocZeroed(Bytes));
    if (Own == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Taken = Own;
    EFI_STATUS Status = Window->GetPixels(Window, &Taken);
    if (EFI_ERROR(Status) || Taken != Own) {
      // A buffer the keyboard swapped in has no size we know: it is not shown,
      // and ours goes back as well.
      if (Taken != Own) {
        FreeAndNull(&Taken);
      }
      FreeAndNull(&Own);
      return EFI_ERROR(Status) ? Status : EFI_INVALID_PARAMETER;
    }
    Pixels = Taken;
  } else if (Pixels == nullptr || ByteLength < Bytes) {
    return EFI_INVALID_PARAMETER;
  }
  Self->surface->SetShowImage(TRUE);
  Self->surface->SetRawImage(Pixels, Bytes,
                             reinterpret_cast<const UINT8 *>(&gOskWindowProtocolGuid));
  // Taken is set only when Copy is TRUE, so pixels passed in by the caller stay the caller's to
  // free.
  FreeAndNull(&Taken);
  return EFI_SUCCESS;
}
