/*
 * Turns setup's function keys and numbered commands into dialogs and page changes. OnSetupHotkey
 * looks a key up in gHotkeyTable and runs its handler, which often first checks which page is
 * shown. Most commands only put a question on the dialog page, and the work happens later in
 * DialogPageOk or DialogPageCancel, chosen by the dialog kind passed along here. Keys and commands
 * share the same functions, so F10, F2 and F5 ask what commands 9, 4 and 5 ask.
 */
#include "frontend/dialog/Commands.h"

#include "engine/ui/KeyMap.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/pinboard/Pinboard.h"
#include "frontend/save/SaveResetPage.h"
#include "frontend/shell/SetupPages.h"
#include "frontend/rfan/RFanPage.h"
#include "frontend/zo/ZoMode.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"

namespace {

// Serves as F11's handler, and the other handlers call it to mark their three parameters as used.
EFI_STATUS EFIAPI NoHotkey(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  (VOID) Container;
  (VOID) HotKey;
  (VOID) Cookie;
  return EFI_SUCCESS;
}

BOOLEAN OnAdvancedPage(VOID) {
  // Without the null test, a page not yet built would equal a gShownPage that is also null.
  return gAdvancedPage != nullptr && gShownPage == gAdvancedPage;
}

BOOLEAN OnMainModePage(VOID) {
  return OnAdvancedPage() || (gZoPage != nullptr && gShownPage == gZoPage);
}

// Success means only that the question was put, not how it was answered. TextSet indexes
// gDialogTextSets unchecked; Kind alone decides what the buttons do.
EFI_STATUS AskOnDialog(UINT32 TextSet, UINT32 Kind) {
  ShowDialog(&gDialogTextSets[TextSet], Kind);
  return EFI_SUCCESS;
}

} // namespace

// Function keys carry a scan code and no character, hence the zero second column.
const HOTKEY_DEF gHotkeyTable[HOTKEY_COUNT] = {
    {SCAN_F3, 0, 0, OnF3Key, 0},   {SCAN_F7, 0, 0, OnF7Key, 0},   {SCAN_F8, 0, 0, OnF8Key, 0},
    {SCAN_F12, 0, 0, OnF12Key, 0}, {SCAN_F6, 0, 0, OnF6Key, 0},   {SCAN_F10, 0, 0, OnF10Key, 0},
    {SCAN_F2, 0, 0, OnF2Key, 1},   {SCAN_F5, 0, 0, OnF5Key, 1},   {SCAN_F1, 0, 0, OnF1Key, 1},
    {SCAN_ESC, 0, 0, OnEscKey, 0}, {SCAN_F11, 0, 0, NoHotkey, 0},
};

// The header declares this array without a size, so code elsewhere can find its end only by the
// SETUP_COMMAND_END row, which must stay last.
const SETUP_COMMAND gSetupCommands[] = {
    {39, OnFlashUtilityCommand},       {1, OnSaveAndExitCommand},
    {2, OnExitWithoutSavingCommand},   {9, OnSaveAndResetCommand},
    {10, OnResetWithoutSavingCommand}, {3, OnSaveValuesCommand},
    {4, OnLoadPreviousValuesCommand},  {5, OnLoadOptimizedDefaultsCommand},
    {6, OnSaveUserDefaultsCommand},    {7, OnRestoreUserDefaultsCommand},
    {SETUP_COMMAND_END, nullptr},
};

BOOLEAN OnSetupHotkey(IN const KEY_RECORD *Key) {
  if (Key == nullptr) {
    return FALSE;
  }
  for (const HOTKEY_DEF &Row : gHotkeyTable) {
    if (Row.ScanCode == Key->ScanCode && Row.UnicodeChar == Key->UnicodeChar &&
        KeyMatchShiftState(Key->KeyShiftState, Row.ShiftState) && Row.Handler != nullptr) {
      // The handlers get null for all three arguments, so they must not dereference them. Their
      // status is dropped.
      Row.Handler(nullptr, nullptr, nullptr);
    }
  }
  return FALSE;
}

// Nothing is saved yet: Ok saves and quits, or returns to the main page if the save fails.
EFI_STATUS EFIAPI OnSaveAndExitCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_SAVE_AND_EXIT, DIALOG_KIND_SAVE_AND_EXIT);
}

EFI_STATUS EFIAPI OnExitWithoutSavingCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_EXIT_WITHOUT_SAVING, DIALOG_KIND_EXIT_WITHOUT_SAVING);
}

EFI_STATUS EFIAPI OnSaveAndResetCommand(VOID) {
  OpenSaveResetPage();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnResetWithoutSavingCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_RESET_WITHOUT_SAVING, DIALOG_KIND_RESET_WITHOUT_SAVING);
}

// Ok saves but stays in setup, and a later exit without saving then keeps a pending reset request.
EFI_STATUS EFIAPI OnSaveValuesCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_SAVE_SETUP_VALUES, DIALOG_KIND_SAVE_VALUES);
}

EFI_STATUS EFIAPI OnLoadPreviousValuesCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_LOAD_PREVIOUS_VALUES, DIALOG_KIND_PREVIOUS_VALUES);
}

EFI_STATUS EFIAPI OnLoadOptimizedDefaultsCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_LOAD_OPTIMIZED_DEFAULTS, DIALOG_KIND_OPTIMIZED_DEFAULTS);
}

EFI_STATUS EFIAPI OnSaveUserDefaultsCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_SAVE_USER_DEFAULTS, DIALOG_KIND_SAVE_USER_DEFAULTS);
}

EFI_STATUS EFIAPI OnRestoreUserDefaultsCommand(VOID) {
  return AskOnDialog(DIALOG_TEXT_RESTORE_USER_DEFAULTS, DIALOG_KIND_RESTORE_USER_DEFAULTS);
}

EFI_STATUS EFIAPI OnFlashUtilityCommand(VOID) {
  return ZoFlashMain();
}

// Esc borrows the exit question's text but passes a different kind, so Ok discards the changes and
// shows the start page instead of quitting setup.
EFI_STATUS EFIAPI OnEscKey(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  if (OnAdvancedPage()) {
    AskOnDialog(DIALOG_TEXT_EXIT_WITHOUT_SAVING, DIALOG_KIND_DISCARD_TO_START_PAGE);
  } else {
    ShowPage(gMainPage, gReturnBinding);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnF10Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  // ZO Mode's dragged boot order joins the cache only on the way to the
  // question and only while ZO Mode is the main page: from Advanced Mode the
  // save leaves it out (as Ok's own hand-over does), so F10 there must not
  // slip it into the cache either.
  if (OnMainModePage()) {
    if (gZoPage != nullptr && gMainPage == gZoPage) {
      ApplyZoBootOrder();
    }
    OnSaveAndResetCommand();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnF2Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  if (OnAdvancedPage()) {
    OnLoadPreviousValuesCommand();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnF5Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  if (OnMainModePage()) {
    OnLoadOptimizedDefaultsCommand();
  }
  return EFI_SUCCESS;
}

// This is a notice, so Ok and Cancel both lead back to the main page.
EFI_STATUS EFIAPI OnF1Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  if (OnAdvancedPage()) {
    ShowDialog(&gFrontEndHelpTextSet, DIALOG_KIND_NOTICE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnF3Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  if (OnAdvancedPage()) {
    OpenMyPinboard();
  }
  return EFI_SUCCESS;
}

// No page is checked here, so RFanOnF6Key is called whichever page is shown.
EFI_STATUS EFIAPI OnF6Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  RFanOnF6Key();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnF7Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  ZoModeToggle();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OnF8Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  NoHotkey(Container, HotKey, Cookie);
  ZoOpenBootMenu();
  return EFI_SUCCESS;
}
