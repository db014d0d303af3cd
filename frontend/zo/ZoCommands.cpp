// Leaving the ZO Mode page and its bottom-bar buttons.
#include "frontend/board/BoardInfo.h"
#include "frontend/board/MemoryInfo.h"
#include "frontend/dialog/Commands.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/zo/ZoInternal.h"
#include "gui/controls/Gauges.h"
#include "platform/Memory.h"

VOID OnZoAdvancedMode(NodeBinding *Binding, VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  ZoUpdateFanSpinners(FALSE);
  ApplyZoBootOrder();
  if (BoardInfoOps.SetMemoryProfileChoice != nullptr) {
    BoardInfoOps.SetMemoryProfileChoice(gTuningChoice);
  }
  if (gAdvancedPage != nullptr) {
    gReturnBinding = NodeGetBinding(gAdvancedPage);
    ShowPage(gAdvancedPage, gReturnBinding);
    if (gCurrentFormPage != nullptr) {
      NodeTreeMarkChanged(gCurrentFormPage);
      NodeTreeApplyPending(gCurrentFormPage);
    }
    gAdvancedPage->PendingUpdate = PENDING_FULL;
    gMainPage = gAdvancedPage;
  }
  static const struct {
    UINT32 Id;
    UINT16 Image;
  } kSpinners[] = {{ZO_ID_SPINNER_BOTTOM, ZO_IMAGE_SPINNER_BOTTOM},
                   {ZO_ID_SPINNER_TOP, ZO_IMAGE_SPINNER_TOP}};
  for (const auto &Spinner : kSpinners) {
    auto *Widget = static_cast<CBusySpinner *>((VOID *)NodeControl(ZoFindNode(Spinner.Id)));
    if (Widget != nullptr) {
      Widget->fixedImage = Spinner.Image;
      Widget->SetRunning(0);
    }
  }
}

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

VOID OnZoFaqButton(NodeBinding *Binding, VOID *Data) {
  (VOID) Data;
  gReturnBinding = Binding;
}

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

VOID ZoHandOverBeforeSave(VOID) {
  if (gZoPage == nullptr || gMainPage != gZoPage) {
    return;
  }
  ApplyZoBootOrder();
  if (BoardInfoOps.SetMemoryProfileChoice != nullptr) {
    BoardInfoOps.SetMemoryProfileChoice(gTuningChoice);
  }
}
