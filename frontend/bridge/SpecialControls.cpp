/** @file
  Special submenus of the platform's forms: their special record (found
  through the condition that tests its varstore) boots an override item, a
  firmware-volume file or file paths, runs an exit-page command, or starts
  an action of the boot manager.

  Changes that wait to be saved are asked about before any boot ("Save &
  reset"): a boot would leave them behind. A boot that did not start is most
  often a Secure Boot refusal, which the warning explains.
**/
#include "frontend/bridge/Bridge.h"

#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/SetupActions.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "engine/ui/BrowserControls.h"
#include "engine/vars/Save.h"
#include "engine/vars/Varstore.h"
#include "frontend/bridge/BridgeInternal.h"
#include "frontend/dialog/Commands.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/Shell.h"
#include "gui/render/FrameBuffer.h"

namespace {

/// Exit-page commands that run from the main page with the list popup bound to the control.
constexpr UINT16 kListCommandFirst = 12;
constexpr UINT16 kListCommandLast = 13;

/// TRUE when a boot may start now; else the user was asked to save first, or booting is blocked.
BOOLEAN MayBoot(VOID) {
  if (gResetOnExit || gSavePending) {
    OnSaveAndResetCommand();
    return FALSE;
  }
  return !gBootBlocked;
}

/// Boots the first of the record's file paths that starts. @return TRUE when one started.
BOOLEAN BootFilePaths(const GUID_INFO *Record) {
  CHAR16 Path[SPECIAL_PATH_CHARS];
  UINTN At = 0;
  while (SpecialNextFilePath(Record, &At, Path)) {
    if (!EFI_ERROR(BootLaunchFilePath(Path))) {
      return TRUE;
    }
  }
  return FALSE;
}

/// The boots of a record without an action by kind. @return TRUE when the record has one.
BOOLEAN RunFileBoots(const GUID_INFO *Record) {
  BOOLEAN FvFile = (Record->Flags & SPECIAL_FLAG_BOOT_FV_FILE) != 0;
  BOOLEAN Paths = (Record->Flags & SPECIAL_FLAG_BOOT_FILE_PATHS) != 0;
  if (!FvFile && !Paths) {
    return FALSE;
  }
  if (!MayBoot()) {
    return TRUE;
  }
  BRIDGE_BOOT_SCREEN Screen = {};
  BridgeBeginBoot(&Screen);
  BOOLEAN Booted = FvFile && !EFI_ERROR(BootLaunchFvFile(&Record->Guid));
  if (!Booted && Paths) {
    Booted = BootFilePaths(Record);
  }
  BridgeEndBoot(&Screen);
  if (!Booted) {
    ShowDialog(&gDialogTextSets[DIALOG_TEXT_SECURE_BOOT], DIALOG_KIND_NOTICE);
  }
  return TRUE;
}

BOOLEAN RunByKind(const CONTROL_INFO *Control, NodeBinding *Binding, const GUID_INFO *Record,
                  UINT16 Item) {
  switch (Record->Kind) {
  case SPECIAL_KIND_BOOT_OVERRIDE: {
    if (!MayBoot()) {
      return TRUE;
    }
    BRIDGE_BOOT_SCREEN Screen = {};
    BridgeBeginBoot(&Screen);
    BootLaunchMenuItem(Item);
    BridgeEndBoot(&Screen);
    return TRUE;
  }
  case SPECIAL_KIND_COMMAND:
    if (Item >= kListCommandFirst && Item <= kListCommandLast) {
      ShowPage(gMainPage, gReturnBinding);
      BuildListPopup();
      BindListPopup(gListPopupPage, Binding);
    }
    SpecialRunCommand(Item);
    return TRUE;
  default:
    SpecialRunSideAction(Control, Record, Item);
    return FALSE;
  }
}

} // namespace

VOID BridgeBeginBoot(BRIDGE_BOOT_SCREEN *Screen) {
  Screen->Width = 0;
  Screen->Height = 0;
  GfxGetResolution(&Screen->Width, &Screen->Height);
  CFrameBuffer::GetInstance()->SaveScreen();
  PointerHandOver(TRUE);
}

VOID BridgeEndBoot(const BRIDGE_BOOT_SCREEN *Screen) {
  PointerHandOver(FALSE);
  if (Screen->Width != 0 && Screen->Height != 0) {
    GfxSetNearestMode(Screen->Width, Screen->Height);
  }
  CFrameBuffer::GetInstance()->RestoreScreen();
  NodeTreeMarkChanged(gMainPage);
  NodeTreeApplyPending(gMainPage);
  ShowPage(gMainPage, gReturnBinding);
}

BOOLEAN HandleSpecialPageControl(IN CONST CONTROL_INFO *Control, IN NodeBinding *Binding) {
  if (Control == nullptr) {
    return FALSE;
  }
  GUID_INFO *Record = nullptr;
  UINT16 Item = IfrGetConditionValue(Control, &Record);
  if (Item == SPECIAL_NO_PARAMETER || Record == nullptr) {
    return FALSE;
  }
  if ((Record->Flags & SPECIAL_FLAG_BY_KIND) != 0) {
    return RunByKind(Control, Binding, Record, Item);
  }
  return RunFileBoots(Record);
}
