// The hover tip the frame's buttons (and the other pages' hover buttons)
// show under the pointer: the compositor's one tip element, placed below the
// pointer, given its text from the driver's package list and raised; the
// pointer leaving sends it back.
#include "frontend/advanced/AdvancedMode.h"

#include "engine/HiiHelpers.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/Shell.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "gui/render/Compositor.h"
#include "gui/text/Label.h"
#include "platform/Memory.h"

namespace {

/// The tip's height, and how far below the pointer it goes.
constexpr INT32 kTipHeight = 25;
constexpr INT32 kTipBelowPointer = 32;
/// A tip is placed only when this much room is left below the pointer.
constexpr INT32 kTipRoomBelow = 57;
/// Where a tip that must be shown goes when it would leave the screen.
constexpr INT32 kTipFromRightEdge = 125;

/// The tips' text buffer, grown as the texts need it (shared by every tip).
CHAR16 *mTipText = nullptr;
UINTN mTipTextSize = 0;

} // namespace

VOID ShowHoverTip(UINT16 Text, UINT32 Width, BOOLEAN AlwaysShow, UINT8 State) {
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  CElement *Tip = Compositor != nullptr ? Compositor->tip : nullptr;
  if (Tip == nullptr) {
    return;
  }
  // A frame button's tip is for the page it stands on: with a popup or another page in
  // front (the language list opened by this very button) the pointer's return to the
  // button shows nothing.
  if (State != HOVER_ENTERED || gShownPage != gMainPage) {
    HideHoverTip();
    return;
  }
  // The pointer's sprite follows the pointer only after its events were
  // handled, so while one is handled the sprite still stands where the
  // pointer was: the position taken is the one being handled.
  CApplication *App = CApplication::GetInstance();
  INT32 X = App->pointerX;
  INT32 Y = App->pointerY;
  BOOLEAN Fits = X + (INT32)Width < (INT32)gScreenWidth && Y + kTipRoomBelow < (INT32)gScreenHeight;
  if (!Fits && AlwaysShow) {
    X = (INT32)gScreenWidth - kTipFromRightEdge;
    Fits = TRUE;
  }
  if (Fits) {
    Tip->SetX(X);
    Tip->SetY(Y + kTipBelowPointer);
    Tip->SetWidth((INT32)Width);
    Tip->SetHeight(kTipHeight);
    Tip->SetVisible(TRUE);
    CWidget *Widget = Tip->GetWidget();
    if (Widget != nullptr &&
        !EFI_ERROR(HiiStringReadGrowBuffer(gEngineHiiHandle, Text, &mTipTextSize, &mTipText))) {
      (VOID) static_cast<CTipBox *>(Widget)->SetText(mTipText);
    }
  }
  Tip->BringToFront();
}

VOID FreeHoverTipText(VOID) {
  FreeAndNull(&mTipText);
  mTipTextSize = 0;
}
