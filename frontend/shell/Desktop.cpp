/*
 * Builds and tears down the element tree the setup pages are drawn in and connects it to the
 * shared pointer router, compositor and application. The screen root holds the page layer, tip box
 * and pointer sprite, and the desktop is attached to the page layer as its widget.
 * ShellDesktopBuild makes the tree first, then saves the router's root, attaches the compositor
 * and finally switches the router over. ShellDesktopRelease unhooks these users before it lets the
 * tree go.
 */
#include "frontend/shell/Desktop.h"

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "gui/input/PointerSprite.h"
#include "gui/render/Compositor.h"
#include "gui/text/Label.h"
#include "platform/Memory.h"

namespace {

// Doubles as the "desktop is built" flag: ShellDesktopRelease does nothing while it is null.
CElement *mPageLayer = nullptr;

/// The router keeps earlier roots as pointer-sized entries of its byte stack.
BOOLEAN PushRouterRoot(CPointerRouter *Router) {
  ROOT_STACK *Stack = &Router->rootStack;
  // Length and Capacity count bytes, and the stack grows by eight entries at a time. With 8-byte
  // pointers the first push on an empty stack allocates 64 bytes, and the ninth (64 + 8 > 64)
  // grows it to 128.
  if (Stack->Length + sizeof(CElement *) > Stack->Capacity) {
    UINT32 Capacity = Stack->Capacity + 8 * sizeof(CElement *);
    UINT8 *Grown = static_cast<UINT8 *>(PoolRealloc(Stack->Data, Stack->Capacity, Capacity));
    if (Grown == nullptr) {
      return FALSE;
    }
    Stack->Data = Grown;
    Stack->Capacity = Capacity;
  }
  // The root is stored even when it is null, so popping brings back exactly what was there.
  CopyMem(Stack->Data + Stack->Length, &Router->root, sizeof(CElement *));
  Stack->Length += sizeof(CElement *);
  return TRUE;
}

// An empty stack leaves the router with a null root. The buffer itself stays allocated for later
// pushes.
VOID PopRouterRoot(CPointerRouter *Router) {
  ROOT_STACK *Stack = &Router->rootStack;
  CElement *Earlier = nullptr;
  if (Stack->Data != nullptr && Stack->Length >= sizeof(CElement *)) {
    Stack->Length -= sizeof(CElement *);
    CopyMem(&Earlier, Stack->Data + Stack->Length, sizeof(CElement *));
  }
  Router->root = Earlier;
}

EFI_STATUS AttachCompositor(CElement *Root, INT32 Width, INT32 Height, CDesktop *Desktop) {
  CScreenCompositor *Compositor = CScreenCompositor::GetInstance();
  // The back buffer comes first, so a failure returns before any event handler is registered.
  if (Compositor == nullptr || !Compositor->AllocateBackBuffer(Width, Height)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Compositor->root = Root;
  Compositor->screenRect = SkRect::MakeWH((SkScalar)Width, (SkScalar)Height);
  CApplication *App = CApplication::GetInstance();
  // The slot numbers are remembered so that DetachCompositor can find these two registrations
  // again.
  Compositor->layoutSlot = App->AddEventHandler(Compositor, GUI_EVENT_LAYOUT, 0);
  Compositor->paintSlot = App->AddEventHandler(Compositor, GUI_EVENT_PAINT, 1);
  Compositor->tip = Desktop->mTipBox != nullptr ? Desktop->mTipBox->GetElement() : nullptr;
  Compositor->cursor =
      Desktop->mPointerSprite != nullptr ? Desktop->mPointerSprite->GetElement() : nullptr;
  // Starts the cursor at mid-screen, for example at 960, 540 on a 1920 x 1080 screen.
  if (Compositor->cursor != nullptr) {
    Compositor->cursor->SetX(Width / 2);
    Compositor->cursor->SetY(Height / 2);
  }
  Root->Invalidate();
  return EFI_SUCCESS;
}

VOID DetachCompositor(VOID) {
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor == nullptr) {
    return;
  }
  CApplication *App = CApplication::GetInstance();
  const INT32 Slots[] = {Compositor->layoutSlot, Compositor->paintSlot};
  for (INT32 Slot : Slots) {
    // A slot is cleared only if its number is in range and it still belongs to the compositor, so
    // another handler's registration is left alone.
    if (Slot >= 0 && Slot < kEventSlotCount && App->eventSlots[Slot].Handler == Compositor) {
      App->eventSlots[Slot] = EVENT_SLOT{};
    }
  }
  // Comes after the slots are cleared, so the application has no event entry left for a compositor
  // that is gone.
  CScreenCompositor::Shutdown();
}

} // namespace

EFI_STATUS ShellDesktopBuild(IN UINT32 Width, IN UINT32 Height) {
  // Only one desktop is tracked, so an earlier one is released before its pointer is overwritten.
  if (mPageLayer != nullptr) {
    ShellDesktopRelease();
  }
  CDesktop *Desktop = CDesktop::GetInstance();
  CElement *Root = Desktop != nullptr ? PoolNew<CElement>() : nullptr;
  if (Root == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Root->SetWidth((INT32)Width);
  Root->SetHeight((INT32)Height);
  CElement *PageLayer = PoolNew<CElement>(Root);
  // Until mPageLayer is set, ShellDesktopRelease would do nothing, so this failure has to release
  // the root by hand.
  if (PageLayer == nullptr) {
    Root->Release();
    return EFI_OUT_OF_RESOURCES;
  }
  PageLayer->SetWidth((INT32)Width);
  PageLayer->SetHeight((INT32)Height);
  PageLayer->SetWidget(Desktop);
  Desktop->mScreenRoot = Root;
  Desktop->mScreenWidth = (INT32)Width;
  Desktop->mScreenHeight = (INT32)Height;
  // The elements hold the tip box and the sprite; the desktop only names them.
  CTipBox *Tip = PoolNew<CTipBox>(Root);
  if (Tip != nullptr) {
    Tip->Release();
  }
  Desktop->mTipBox = Tip;
  CWidget *Sprite = InitPointerSprite(Root);
  if (Sprite != nullptr) {
    Sprite->Release();
  }
  Desktop->mPointerSprite = Sprite;
  // Must be set before the steps below that can fail, since their error path relies on
  // ShellDesktopRelease.
  mPageLayer = PageLayer;
  CPointerRouter *Router = CPointerRouter::GetInstance();
  if (Tip == nullptr || Sprite == nullptr || !PushRouterRoot(Router) ||
      EFI_ERROR(AttachCompositor(Root, (INT32)Width, (INT32)Height, Desktop))) {
    ShellDesktopRelease();
    return EFI_OUT_OF_RESOURCES;
  }
  // The switch comes last, when the earlier root is already on the stack and the compositor is
  // attached.
  Router->root = PageLayer;
  return EFI_SUCCESS;
}

VOID ShellDesktopRelease(VOID) {
  if (mPageLayer == nullptr) {
    return;
  }
  CPointerRouter *Router = CPointerRouter::GetInstance();
  // If something else is the root by now, it stays in place and the stack is not touched.
  if (Router->root == mPageLayer) {
    PopRouterRoot(Router);
  }
  // The compositor keeps plain pointers to the root, tip and cursor elements, so it has to go
  // before the tree does.
  DetachCompositor();
  CApplication::GetInstance()->ClearFocusChains();
  mPageLayer = nullptr;
  CDesktop *Desktop = CDesktop::GetInstance();
  if (Desktop != nullptr) {
    // These pointers hold no reference, and their targets go with the tree, so they are cleared
    // before the release.
    Desktop->mTipBox = nullptr;
    Desktop->mPointerSprite = nullptr;
    // The page layer holds the desktop's one reference: the desktop and its
    // screen root's tree go together.
    Desktop->Release();
  }
}

CElement *ShellPageLayer(VOID) {
  return mPageLayer;
}
