// What the dialog page's two buttons do, by the DialogKind their records carry.
#include "engine/Hooks.h"
#include "engine/ui/BrowserControls.h"
#include "engine/vars/Defaults.h"
#include "engine/vars/Save.h"
#include "frontend/bootpages/BootOrderMerge.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/save/SaveReset.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/shell/SetupPages.h"
#include "frontend/zo/ZoMode.h"
#include "gui/app/Application.h"
#include "platform/Memory.h"

namespace {

/// Values were saved without leaving setup ("Save Setup Values"): a later
/// exit without saving keeps the reset they may have asked for.
BOOLEAN mValuesSaved = FALSE;

UINT32 KindOf(NodeBinding *Binding) {
  const ROW_RECORD *Row =
      Binding != nullptr ? static_cast<const ROW_RECORD *>(Binding->Data) : nullptr;
  return Row != nullptr ? Row->Argument : 0;
}

VOID BackToMainPage(VOID) {
  ShowPage(gMainPage, gReturnBinding);
}

VOID ShowStartPage(VOID) {
  gMainPage = gStartPage;
  ShowPage(gStartPage, nullptr);
}

VOID QuitSetup(VOID) {
  CApplication::GetInstance()->quit = TRUE;
}

/// The engine shows why a save failed; the caller only has to stay in setup.
EFI_STATUS SaveAll(VOID) {
  ZoHandOverBeforeSave();
  return VarCacheSaveAll();
}

VOID DiscardAll(VOID) {
  if (!mValuesSaved) {
    gResetOnExit = FALSE;
    gSavePending = FALSE;
  }
  (VOID) VarCacheDiscardChanges(FALSE, 0);
  MarkMainPagesChanged();
  mValuesSaved = FALSE;
}

VOID TakeCurrentLanguage(VOID) {
  CopyMem(gLanguageAtEntry, gCurrentLanguage, sizeof(gLanguageAtEntry));
}

/**
  Merges the pending boot order into BootOrder and writes it (the whole
  image keeps its size and its option numbers). The order is dropped once
  written or when it no longer describes BootOrder; a write that failed for
  want of memory or at the store keeps it, so the user still has it on the
  Boot Order page.
**/
VOID WritePendingBootOrder(VOID) {
  if (gPendingBootOrder == nullptr) {
    return;
  }
  EFI_STATUS Status = BootOrderWriteMerged(
      gPendingBootOrder, gPendingBootOrderSize / sizeof(UINT16), gPendingBootOrderSize);
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND && Status != EFI_ABORTED &&
      Status != EFI_INVALID_PARAMETER) {
    return;
  }
  FreeAndNull(&gPendingBootOrder);
  gPendingBootOrderSize = 0;
}

VOID EndMessageBox(UINT32 Result) {
  MessageBoxResult = Result;
  if (ModalPopupFlag == 1) {
    CApplication::GetInstance()->modalExit = TRUE;
  }
}

} // namespace

EFI_STATUS DialogPageOk(IN NodeBinding *Binding) {
  if (Binding == NODE_NO_BINDING) {
    return EFI_SUCCESS;
  }
  switch (KindOf(Binding)) {
  case DIALOG_KIND_SAVE_AND_EXIT:
    if (EFI_ERROR(SaveAll())) {
      BackToMainPage();
      break;
    }
    QuitSetup();
    break;
  case DIALOG_KIND_SAVE_AND_RESET:
    // A refused save writes no log and no layout and stays in setup.
    if (EFI_ERROR(SaveResetCommit())) {
      BackToMainPage();
      break;
    }
    gResetOnExit = TRUE;
    QuitSetup();
    break;
  case DIALOG_KIND_EXIT_WITHOUT_SAVING:
    DiscardAll();
    QuitSetup();
    break;
  case DIALOG_KIND_DISCARD_TO_START_PAGE:
    DiscardAll();
    LeaveSetupPages();
    ShowStartPage();
    break;
  case DIALOG_KIND_RESET_WITHOUT_SAVING:
    gResetOnExit = TRUE;
    mValuesSaved = FALSE;
    QuitSetup();
    break;
  case DIALOG_KIND_SAVE_VALUES:
    if (EFI_ERROR(SaveAll())) {
      BackToMainPage();
      break;
    }
    TakeCurrentLanguage();
    mValuesSaved = TRUE;
    BackToMainPage();
    break;
  case DIALOG_KIND_PREVIOUS_VALUES:
    // The discard writes the entry language back as well.
    (VOID) VarCacheDiscardChanges(FALSE, 0);
    MarkBootPagesChanged();
    BackToMainPage();
    break;
  case DIALOG_KIND_OPTIMIZED_DEFAULTS:
    HookLoadDefaults(gStdDefaults, nullptr);
    ZoAfterDefaultsLoaded();
    MarkMainPagesChanged();
    BackToMainPage();
    break;
  case DIALOG_KIND_SAVE_USER_DEFAULTS:
    (VOID) VarCacheSaveUserDefaults();
    TakeCurrentLanguage();
    BackToMainPage();
    break;
  case DIALOG_KIND_RESTORE_USER_DEFAULTS:
    (VOID) VarCacheRestoreUserDefaults();
    MarkMainPagesChanged();
    BackToMainPage();
    break;
  case DIALOG_KIND_WRITE_BOOT_ORDER:
    WritePendingBootOrder();
    if (gPendingBootOrder == nullptr) {
      ShowStartPage();
    } else {
      ShowPage(gBootOrderPage, nullptr);
    }
    break;
  case DIALOG_KIND_MESSAGE_BOX:
    EndMessageBox(0);
    break;
  case DIALOG_KIND_LEAVE_BBS_MENU:
    ShowPage(gStartPage, nullptr);
    break;
  case DIALOG_KIND_CLEAR_PASSWORD:
    PasswordDialogConfirmClear();
    break;
  case DIALOG_KIND_PASSWORD_RETRY:
    PasswordDialogRetry();
    break;
  default:
    // The notices.
    BackToMainPage();
    break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS DialogPageCancel(IN NodeBinding *Binding) {
  if (Binding == NODE_NO_BINDING) {
    return EFI_SUCCESS;
  }
  switch (KindOf(Binding)) {
  case DIALOG_KIND_SAVE_AND_EXIT:
  case DIALOG_KIND_SAVE_AND_RESET:
  case DIALOG_KIND_EXIT_WITHOUT_SAVING:
  case DIALOG_KIND_DISCARD_TO_START_PAGE:
  case DIALOG_KIND_RESET_WITHOUT_SAVING:
  case DIALOG_KIND_SAVE_VALUES:
  case DIALOG_KIND_PREVIOUS_VALUES:
  case DIALOG_KIND_OPTIMIZED_DEFAULTS:
  case DIALOG_KIND_SAVE_USER_DEFAULTS:
  case DIALOG_KIND_RESTORE_USER_DEFAULTS:
  case DIALOG_KIND_NOTICE:
  case DIALOG_KIND_NOTICE_2:
  case DIALOG_KIND_NOTICE_3:
    BackToMainPage();
    break;
  case DIALOG_KIND_WRITE_BOOT_ORDER:
    ShowPage(gBootOrderPage, nullptr);
    break;
  case DIALOG_KIND_CLEAR_PASSWORD:
    // Not cleared: back to the password dialog.
    PasswordDialogRetry();
    break;
  case DIALOG_KIND_PASSWORD_RETRY:
    PasswordDialogLeave();
    break;
  case DIALOG_KIND_MESSAGE_BOX:
    // A running box's own call shows the page it came from again: the main
    // page shown first would put a frame of it on the screen in between.
    EndMessageBox(1);
    if (ModalPopupFlag != 1) {
      BackToMainPage();
    }
    break;
  case DIALOG_KIND_LEAVE_BBS_MENU:
    ShowPage(gBbsMenuPage, nullptr);
    break;
  default:
    ShowStartPage();
    break;
  }
  return EFI_SUCCESS;
}

BOOLEAN DialogValuesSaved(VOID) {
  return mValuesSaved;
}

VOID DialogForgetSavedValues(VOID) {
  mValuesSaved = FALSE;
}
