// Leaving the ZO Mode page and its bottom-bar buttons.
#include "frontend/advanced/AdvancedMode.h"
#include "boot/post/PostScreen.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/dialog/Commands.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/shell/GuiBootMenu.h"
#include "frontend/zo/ZoInternal.h"
#include "gui/controls/Gauges.h"
#include "platform/Memory.h"

// Hands the pending boot order and the tuning choice over before the page changes. The status of
// ApplyZoBootOrder is ignored, so leaving works without a pending order too. Both arguments are
// unused, which lets ZoModeToggle pass NULL.
VOID OnZoAdvancedMode(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  ZoUpdateFanSpinners(FALSE);
  ApplyZoBootOrder();
  if (BoardInfoOps.SetMemoryProfileChoice != nullptr) {
    BoardInfoOps.SetMemoryProfileChoice(gTuningChoice);
  }
  if (gAdvancedPage != nullptr) {
    gReturnBinding = gMenuItemBinding != nullptr ? gMenuItemBinding : NodeGetBinding(gAdvancedPage);
    ShowPage(gAdvancedPage, gReturnBinding);
    if (gCurrentFormPage != nullptr) {
      NodeTreeMarkChanged(gCurrentFormPage);
      NodeTreeApplyPending(gCurrentFormPage);
    }
    gAdvancedPage->PendingUpdate = PENDING_FULL;
    // From here on ZoHandOverBeforeSave and ZoAfterDefaultsLoaded return at once, because both
    // require gMainPage to be the ZO page.
    gMainPage = gAdvancedPage;
  }
  ZoRunFrameSpinners(FALSE);
}

// Switches only when one of the two main pages is the shown one; while another page is up it does
// nothing.
VOID ZoModeToggle(VOID) {
  if (gZoPage != nullptr && gShownPage == gZoPage) {
    OnZoAdvancedMode(nullptr, nullptr);
  } else if (gZoPage != nullptr && gAdvancedPage != nullptr && gShownPage == gAdvancedPage) {
    OpenZoModePage();
  }
}

VOID OnZoDefaults(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  if (gShownPage != nullptr && (gShownPage == gAdvancedPage || gShownPage == gZoPage)) {
    OnLoadOptimizedDefaultsCommand();
  }
}

VOID OnZoSaveAndExit(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  OnF10Key(nullptr, nullptr, nullptr);
}

namespace {

TEMPLATE_PAGE mZoFaqPopup = {};

} // namespace

// A set Root means the popup exists, so repeated calls build it once until FreeZoFaqPopup.
VOID BuildZoFaqPopup(VOID) {
  if (mZoFaqPopup.Root == nullptr) {
    (VOID) BuildFaqPopup(ZO_FAQ_LOCAL_FIRST, ZO_ID_FAQ_POPUP, gZoFaqStyles, &mZoFaqPopup);
  }
}

VOID FreeZoFaqPopup(VOID) {
  FreeTemplatePage(&mZoFaqPopup);
}

LayoutNode *ZoFaqPopup(VOID) {
  return mZoFaqPopup.Root;
}

VOID OnZoFaqButton(NodeBinding *Binding, VOID *Data) {
  // A hover only raises or lowers the popup; an activation comes back to the main page with
  // the button focused.
  if (Data == nullptr) {
    gReturnBinding = Binding;
  }
  ShowFaqPopup(mZoFaqPopup.Root, gMainPage, Data == nullptr ? gReturnBinding : Binding, Data);
}

// Brings the page in line with the loaded defaults. The pending order goes first, because
// BuildZoBootPriority records the new BootOrder size only while none is pending. The old items
// must be freed before that call too, or it would return without building.
VOID ZoAfterDefaultsLoaded(VOID) {
  if (gZoPage == nullptr || gMainPage != gZoPage) {
    return;
  }
  FreeAndNull(&gPendingBootOrder);
  gPendingBootOrderSize = 0;
  ZoFillMemoryProfileCombo(TRUE);
  SyncMemoryProfileChoice();
  ReadTuningChoice();
  ZoShowTuning();
  FreeZoBootList(ZoFindNode(ZO_ID_BOOT_LIST));
  BuildZoBootPriority();
  NodeTreeMarkChanged(gZoPage);
  gZoPage->PendingUpdate = PENDING_FULL;
  ShowPage(gZoPage, gReturnBinding);
}

// Makes the same hand-over as OnZoAdvancedMode but leaves the page up. It depends on gMainPage,
// not gShownPage, so it also works while another page is shown over the ZO page.
VOID ZoHandOverBeforeSave(VOID) {
  if (gZoPage == nullptr || gMainPage != gZoPage) {
    return;
  }
  ApplyZoBootOrder();
  if (BoardInfoOps.SetMemoryProfileChoice != nullptr) {
    BoardInfoOps.SetMemoryProfileChoice(gTuningChoice);
  }
}

namespace {

/// The byte of SIBoardItemControl that lets ZO Mode open the boot menu.
constexpr UINTN kBootMenuItemByte = 1;

// Permission needs a successful read, at least 2 bytes and a nonzero byte 1. A missing variable,
// or one larger than the buffer, makes GetVariable fail and so gives FALSE.
BOOLEAN BootMenuAllowed(VOID) {
  UINT8 Control[POST_BOARD_ITEM_CONTROL_SIZE] = {};
  UINTN Size = sizeof(Control);
  return !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"),
                                     &gOrnBoardItemControlGuid, nullptr, &Size, Control)) &&
         Size > kBootMenuItemByte && Control[kBootMenuItemByte] != 0;
}

} // namespace

VOID ZoOpenBootMenu(VOID) {
  if (gZoPage != nullptr && gShownPage == gZoPage && BootMenuAllowed()) {
    (VOID) GuiBootMenuPopup();
  }
}

VOID OnZoBootMenuButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  gReturnBinding = Binding;
  ZoOpenBootMenu();
}
