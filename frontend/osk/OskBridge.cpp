#include "frontend/osk/OskBridge.h"

#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/Desktop.h"
#include "frontend/shell/Shell.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "platform/Memory.h"

// The keyboard is another driver's: every number it reports (its window's
// place and size) is checked before the bridge reads or writes pixels by it,
// and every block it draws must lie inside its own window.

namespace {

/// The bridge's part of the keyboard: the substitutes it was given and the
/// picture the embedded window shows.
struct OSK_BRIDGE {
  EFI_GRAPHICS_OUTPUT_PROTOCOL Gop;
  POINTER_DEVICE_PROTOCOL Pointer;
  UINT32 *Pixels; ///< the window's picture, PixelWidth x PixelHeight
  INT32 PixelWidth;
  INT32 PixelHeight;
};

OSK_BRIDGE mBridge = {};
constexpr UINTN kMaxUintn = ~(UINTN)0;

/// The keyboard window's rectangle in screen pixels, as the keyboard reports it.
struct OSK_RECT {
  INT32 X;
  INT32 Y;
  INT32 Width;
  INT32 Height;
};

CElement *WindowElement() {
  return gOskWindow != nullptr ? gOskWindow->GetElement() : nullptr;
}

/// Hides the window and repaints what it covered (an invisible element's own
/// invalidation repaints nothing).
VOID HideWindow(CElement *Element) {
  Element->AddOwnDirtyRect();
  Element->SetVisible(FALSE);
}

BOOLEAN KeyboardShown(const OSK_WINDOW_PROTOCOL *Keyboard) {
  return Keyboard != nullptr && (UINT8)Keyboard->Shown != 0;
}

OSK_RECT WindowRect(OSK_WINDOW_PROTOCOL *Keyboard) {
  OSK_RECT Rect = {};
  if (Keyboard->GetPosition == nullptr || Keyboard->GetSize == nullptr ||
      EFI_ERROR(Keyboard->GetPosition(Keyboard, 0, &Rect.Y, &Rect.X)) ||
      EFI_ERROR(Keyboard->GetSize(Keyboard, &Rect.Width, &Rect.Height))) {
    return OSK_RECT{};
  }
  return Rect;
}

/// Strictly inside: a point on the window's edge belongs to the page below.
BOOLEAN StrictlyInside(const OSK_RECT &Rect, INT32 X, INT32 Y) {
  return Rect.Width > 0 && Rect.Height > 0 && X > Rect.X && Y > Rect.Y &&
         (INT64)X < (INT64)Rect.X + Rect.Width && (INT64)Y < (INT64)Rect.Y + Rect.Height;
}

// Enabled is the embedded window's control state: neither disabled nor hidden.
BOOLEAN WindowEnabled() {
  return WindowElement() != nullptr && !gOskWindow->IsIdle();
}

/// A window size the picture may take: positive, within the screen, and its
/// bytes within UINTN.
BOOLEAN PictureSizeSane(INT32 Width, INT32 Height, UINTN *Bytes) {
  CFrameBuffer *Frame = CFrameBuffer::GetInstance();
  if (Width <= 0 || Height <= 0 || Width > Frame->screenWidth || Height > Frame->screenHeight) {
    return FALSE;
  }
  UINTN Pixels = (UINTN)Width * (UINTN)Height;
  if (Pixels / (UINTN)Width != (UINTN)Height || Pixels > kMaxUintn / sizeof(UINT32)) {
    return FALSE;
  }
  *Bytes = Pixels * sizeof(UINT32);
  return TRUE;
}

/// The block (X, Y, Width x Height) in screen coordinates, as an offset
/// inside the window; FALSE when any of it lies outside.
BOOLEAN BlockInside(const OSK_RECT &Rect, UINTN X, UINTN Y, UINTN Width, UINTN Height,
                    UINTN *Column, UINTN *Row) {
  if (Width == 0 || Height == 0 || X < (UINTN)(INT64)Rect.X || Y < (UINTN)(INT64)Rect.Y ||
      Rect.X < 0 || Rect.Y < 0) {
    return FALSE;
  }
  UINTN Left = X - (UINTN)Rect.X;
  UINTN Top = Y - (UINTN)Rect.Y;
  if (Left >= (UINTN)Rect.Width || Top >= (UINTN)Rect.Height || Width > (UINTN)Rect.Width - Left ||
      Height > (UINTN)Rect.Height - Top) {
    return FALSE;
  }
  *Column = Left;
  *Row = Top;
  return TRUE;
}

/// The bridge's picture at the window's size: kept when its size still
/// matches, else a new zeroed one.
UINT32 *PictureFor(INT32 Width, INT32 Height, UINTN Bytes) {
  if (mBridge.Pixels != nullptr && mBridge.PixelWidth == Width && mBridge.PixelHeight == Height) {
    return mBridge.Pixels;
  }
  UINT32 *Fresh = static_cast<UINT32 *>(MemAllocZeroed(Bytes));
  if (Fresh == nullptr) {
    return nullptr;
  }
  FreeAndNull(&mBridge.Pixels);
  mBridge.Pixels = Fresh;
  mBridge.PixelWidth = Width;
  mBridge.PixelHeight = Height;
  return Fresh;
}

/// Copies a block of the caller's rows (RowBytes apart) into the picture and
/// hands the picture to the embedded window.
EFI_STATUS OskBltCopy(OSK_WINDOW_PROTOCOL *Keyboard, const OSK_RECT &Rect,
                      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINTN Column, UINTN Row,
                      UINTN Width, UINTN Height, UINTN RowBytes) {
  UINTN Bytes = 0;
  if (!PictureSizeSane(Rect.Width, Rect.Height, &Bytes)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT32 *Picture = PictureFor(Rect.Width, Rect.Height, Bytes);
  if (Picture == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINT8 *Source = reinterpret_cast<const UINT8 *>(Buffer);
  for (UINTN Line = 0; Line < Height; Line++) {
    CopyMem(Picture + (Row + Line) * (UINTN)Rect.Width + Column, Source + Line * RowBytes,
            Width * sizeof(UINT32));
  }
  return CEmbeddedWindow::SyncWithWindow(Keyboard, FALSE, Picture, Bytes);
}

EFI_STATUS EFIAPI OskPointerUnused(POINTER_DEVICE_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

/// The substitutes: the real devices' operations with the bridge's own for
/// state, position and Blt.
VOID BuildSubstitutes() {
  if (gPointerProtocol != nullptr) {
    mBridge.Pointer = *gPointerProtocol;
  } else {
    mBridge.Pointer = POINTER_DEVICE_PROTOCOL{};
    mBridge.Pointer.Update = OskPointerUnused;
  }
  mBridge.Pointer.GetState = OskGetPointerState;
  mBridge.Pointer.GetPosition = OskGetPointerPosition;
  mBridge.Gop = EFI_GRAPHICS_OUTPUT_PROTOCOL{};
  mBridge.Gop.QueryMode = OskQueryMode;
  mBridge.Gop.SetMode = OskSetMode;
  mBridge.Gop.Blt = OskBlt;
  mBridge.Gop.Mode = gGopProtocol != nullptr ? gGopProtocol->Mode : nullptr;
}

/// Lets go of the keyboard: hidden, released, detached and forgotten.
VOID LetGo() {
  OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
  if (Keyboard == nullptr) {
    return;
  }
  if (Keyboard->Hide != nullptr) {
    Keyboard->Hide(Keyboard);
  }
  if (Keyboard->Release != nullptr) {
    Keyboard->Release(Keyboard);
  }
  if (Keyboard->UseGraphicsOutput != nullptr) {
    Keyboard->UseGraphicsOutput(Keyboard, nullptr, 0);
  }
  gOskKeyboard = nullptr;
  gOskVisible = 0;
  gOskEditShown = 0;
  FreeAndNull(&mBridge.Pixels);
  mBridge.PixelWidth = 0;
  mBridge.PixelHeight = 0;
}

/// Before the substitute pointer reads the real device: EFI_NOT_STARTED lets
/// it read; any other value is its answer (success with nothing while no
/// keyboard is bound).
EFI_STATUS PointerGate(BOOLEAN OutputsGiven) {
  if (gOskKeyboard == nullptr) {
    return EFI_SUCCESS;
  }
  if (!KeyboardShown(gOskKeyboard)) {
    return EFI_UNSUPPORTED;
  }
  return OutputsGiven && gPointerProtocol != nullptr ? EFI_NOT_STARTED : EFI_INVALID_PARAMETER;
}

/// The real pointer's reading handed on only while it is over the shown window.
EFI_STATUS PassPointer(INT32 X, INT32 Y) {
  OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
  if (!StrictlyInside(WindowRect(Keyboard), X, Y) || !WindowEnabled()) {
    return EFI_NOT_READY;
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS OskBind(VOID) {
  if (gOskKeyboard == nullptr) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS->LocateProtocol(&gOskWindowProtocolGuid, nullptr, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Interface == nullptr) {
      return EFI_NOT_FOUND;
    }
    OSK_WINDOW_PROTOCOL *Keyboard = static_cast<OSK_WINDOW_PROTOCOL *>(Interface);
    gOskKeyboard = Keyboard;
    BuildSubstitutes();
    if (Keyboard->UsePointer != nullptr) {
      Keyboard->UsePointer(Keyboard, &mBridge.Pointer);
    }
    if (Keyboard->UseGraphicsOutput != nullptr) {
      Keyboard->UseGraphicsOutput(Keyboard, &mBridge.Gop, 1);
    }
    if (Keyboard->Start != nullptr) {
      Keyboard->Start(Keyboard);
    }
  }
  CElement *Layer = ShellPageLayer();
  if (gOskWindow == nullptr && Layer != nullptr) {
    CEmbeddedWindow *Window = PoolNew<CEmbeddedWindow>(Layer);
    if (Window != nullptr) {
      // The element holds the window; gOskWindow only names it.
      Window->Release();
      gOskWindow = Window->GetElement() != nullptr ? Window : nullptr;
    }
    CDesktop *Desktop = CDesktop::GetInstance();
    CElement *Sprite = Desktop != nullptr ? ElementOf(Desktop->mPointerSprite) : nullptr;
    if (Sprite != nullptr) {
      // The pointer is drawn above the keyboard.
      Sprite->BringToFront();
    }
  }
  if (WindowElement() == nullptr) {
    LetGo();
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

VOID OskShow(VOID) {
  if (EFI_ERROR(OskBind())) {
    return;
  }
  CElement *Element = WindowElement();
  if (!KeyboardShown(gOskKeyboard)) {
    OskRedraw();
    Element->BringToFront();
    gOskVisible = 1;
  } else {
    if (gOskKeyboard->Hide != nullptr) {
      gOskKeyboard->Hide(gOskKeyboard);
    }
    HideWindow(Element);
    Element->SendToBack();
    gOskVisible = 0;
  }
  Element->Invalidate();
}

VOID OskRedraw(VOID) {
  OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
  CElement *Element = WindowElement();
  if (Keyboard == nullptr || Element == nullptr) {
    return;
  }
  if (Keyboard->Show != nullptr) {
    Keyboard->Show(Keyboard);
  }
  Element->SetVisible(TRUE);
  // The place and size only: the picture came through Blt.
  (VOID) CEmbeddedWindow::SyncWithWindow(Keyboard, FALSE, nullptr, 0);
  Element->Invalidate();
}

VOID OskHide(VOID) {
  OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
  // Away for a popup, the keyboard keeps the layout of the page it comes back to.
  if (Keyboard == nullptr || (gOskSuspended != 0 && !KeyboardShown(Keyboard))) {
    return;
  }
  if (gOskEditShown != 0) {
    if (Keyboard->Hide != nullptr) {
      Keyboard->Hide(Keyboard);
    }
    CElement *Element = WindowElement();
    if (Element != nullptr) {
      HideWindow(Element);
    }
    gOskEditShown = 0;
  }
  if (Keyboard->SetLayout != nullptr) {
    Keyboard->SetLayout(Keyboard, OSK_LAYOUT_NONE);
  }
}

BOOLEAN OskWindowShown(VOID) {
  return KeyboardShown(gOskKeyboard);
}

namespace {

// Whether an edit box at or below Node holds the focus.
BOOLEAN EditBoxFocusedIn(const LayoutNode *Node) {
  if (Node == nullptr) {
    return FALSE;
  }
  CControl *Control = Node->WidgetType == WIDGET_EDIT_BOX ? NodeControl(Node) : nullptr;
  if (Control != nullptr && Control->focused != 0) {
    return TRUE;
  }
  for (const LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    if (EditBoxFocusedIn(Child)) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

VOID OskBackFromPopup(IN CONST LayoutNode *Page, IN UINT8 ShownByUser) {
  gOskSuspended = 0;
  // The page may have been rebuilt behind the popups, or given the focus to
  // another row: a keyboard left up then would type into nothing, and stay
  // up over the next tab.
  if (ShownByUser != 0 || EditBoxFocusedIn(Page)) {
    OskShow();
  } else {
    OskHide();
  }
  gOskVisible = ShownByUser;
}

BOOLEAN OskHitTest(IN INT32 X, IN INT32 Y) {
  OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
  if (Keyboard == nullptr) {
    return FALSE;
  }
  BOOLEAN Inside =
      KeyboardShown(Keyboard) && StrictlyInside(WindowRect(Keyboard), X, Y) && WindowEnabled();
  if (Keyboard->UsePointer != nullptr) {
    Keyboard->UsePointer(Keyboard, Inside ? &mBridge.Pointer : nullptr);
  }
  return Inside;
}

VOID OskRelease(VOID) {
  LetGo();
}

EFI_STATUS EFIAPI OskGetPointerState(IN POINTER_DEVICE_PROTOCOL *This, OUT INT32 *X, OUT INT32 *Y,
                                     OUT INT32 *Buttons) {
  (void)This;
  EFI_STATUS Gate = PointerGate(X != nullptr && Y != nullptr && Buttons != nullptr);
  if (Gate != EFI_NOT_STARTED) {
    return Gate;
  }
  INT32 ReadX = 0;
  INT32 ReadY = 0;
  INT32 ReadButtons = 0;
  EFI_STATUS Status = gPointerProtocol->GetState(gPointerProtocol, &ReadX, &ReadY, &ReadButtons);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = PassPointer(ReadX, ReadY);
  *X = Status == EFI_SUCCESS ? ReadX : 0;
  *Y = Status == EFI_SUCCESS ? ReadY : 0;
  *Buttons = Status == EFI_SUCCESS ? ReadButtons : 0;
  return Status;
}

EFI_STATUS EFIAPI OskGetPointerPosition(IN POINTER_DEVICE_PROTOCOL *This,
                                        OUT ORN_POINTER_POSITION *Position) {
  (void)This;
  EFI_STATUS Gate = PointerGate(Position != nullptr);
  if (Gate != EFI_NOT_STARTED) {
    return Gate;
  }
  ORN_POINTER_POSITION Read = {};
  EFI_STATUS Status = gPointerProtocol->GetPosition(gPointerProtocol, &Read);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = PassPointer(Read.X, Read.Y);
  *Position = Status == EFI_SUCCESS ? Read : ORN_POINTER_POSITION{};
  return Status;
}

EFI_STATUS EFIAPI OskQueryMode(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN UINT32 ModeNumber,
                               OUT UINTN *SizeOfInfo,
                               OUT EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  (void)This;
  if (gGopProtocol == nullptr) {
    return EFI_NOT_READY;
  }
  return gGopProtocol->QueryMode(gGopProtocol, ModeNumber, SizeOfInfo, Info);
}

EFI_STATUS EFIAPI OskSetMode(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN UINT32 ModeNumber) {
  (void)This;
  if (gGopProtocol == nullptr) {
    return EFI_NOT_READY;
  }
  return gGopProtocol->SetMode(gGopProtocol, ModeNumber);
}

EFI_STATUS EFIAPI OskBlt(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                         IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer OPTIONAL,
                         IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, IN UINTN SourceX,
                         IN UINTN SourceY, IN UINTN DestinationX, IN UINTN DestinationY,
                         IN UINTN Width, IN UINTN Height, IN UINTN Delta OPTIONAL) {
  (void)This;
  if (BltOperation != EfiBltVideoToBltBuffer && BltOperation != EfiBltBufferToVideo) {
    return EFI_SUCCESS;
  }
  OSK_WINDOW_PROTOCOL *Keyboard = gOskKeyboard;
  CElement *Element = WindowElement();
  if (Keyboard == nullptr || Element == nullptr || gOskWindow->surface == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (BltOperation == EfiBltBufferToVideo && BltBuffer == nullptr) {
    HideWindow(Element);
    return EFI_SUCCESS;
  }
  if (BltBuffer == nullptr || Width > kMaxUintn / sizeof(UINT32)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN RowBytes = Delta != 0 ? Delta : Width * sizeof(UINT32);
  if (RowBytes < Width * sizeof(UINT32)) {
    return EFI_INVALID_PARAMETER;
  }
  OSK_RECT Rect = WindowRect(Keyboard);
  UINTN Column = 0;
  UINTN Row = 0;
  BOOLEAN ToVideo = BltOperation == EfiBltBufferToVideo;
  if (!BlockInside(Rect, ToVideo ? DestinationX : SourceX, ToVideo ? DestinationY : SourceY, Width,
                   Height, &Column, &Row)) {
    return EFI_INVALID_PARAMETER;
  }
  if (ToVideo) {
    if (!Element->GetVisible()) {
      Element->SetVisible(TRUE);
    }
    EFI_STATUS Status = OskBltCopy(Keyboard, Rect, BltBuffer, Column, Row, Width, Height, RowBytes);
    Element->Invalidate();
    return Status;
  }
  // Out of the picture: what was never drawn reads as black.
  UINT8 *Target = reinterpret_cast<UINT8 *>(BltBuffer);
  BOOLEAN Drawn = mBridge.Pixels != nullptr && mBridge.PixelWidth == Rect.Width &&
                  mBridge.PixelHeight == Rect.Height;
  for (UINTN Line = 0; Line < Height; Line++) {
    UINT8 *To = Target + Line * RowBytes;
    if (Drawn) {
      CopyMem(To, mBridge.Pixels + (Row + Line) * (UINTN)Rect.Width + Column,
              Width * sizeof(UINT32));
    } else {
      ZeroMem(To, Width * sizeof(UINT32));
    }
  }
  return EFI_SUCCESS;
}
