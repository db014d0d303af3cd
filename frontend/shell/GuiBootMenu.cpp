#include "boot/BootHooks.h"
#include "boot/bootmgr/BootMenu.h"
#include "boot/post/PostScreen.h"
#include "engine/HiiHelpers.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/ShellInternal.h"
#include "gui/app/Application.h"
#include "gui/render/FrameBuffer.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

VOID PointerHandOver(IN BOOLEAN ToOthers) {
  POINTER_FILTER *Filter = CApplication::GetInstance()->pointerDevice;
  POINTER_DEVICE_PROTOCOL *Device = Filter != nullptr ? Filter->Device : nullptr;
  if (Device == nullptr) {
    return;
  }
  if (ToOthers) {
    Device->SaveState(Device);
    Device->Disable(Device);
  } else {
    Device->SetMode(Device, ORN_POINTER_MODE_RELATIVE | ORN_POINTER_MODE_ABSOLUTE);
    Device->RestoreState(Device);
  }
}

EFI_STATUS BuildBootMenuList(VOID) {
  gBootMenuChoice = 0;
  LIST_MENU_ITEM *Rows = nullptr;
  UINT16 Count = 0;
  EFI_STATUS Status = BootMenuBuildDialogRows(&Rows, &Count);
  if (Status == EFI_BAD_BUFFER_SIZE) {
    // So many items leave no row for "Enter Setup": nothing is shown.
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ShellShowBlankPage();
  UINT16 Selection = 0;
  Status = GuiListPopup(gEngineHiiHandle, STR_BOOT_MENU_TITLE, STR_BOOT_MENU_HELP, Rows, Count,
                        &Selection);
  BootMenuTakeChoice(Status, Rows, Count, Selection);
  FreeAndNull(&Rows);
  return Status;
}

VOID ShowGuiBootMenu(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  GfxGetResolution(&Width, &Height);
  CFrameBuffer::GetInstance()->SaveScreen();
  if (!EFI_ERROR(BootOverrideListInit())) {
    BuildBootMenuList();
  }
  BootMenuEndFlow();
  PointerHandOver(TRUE);
  HookBbsPopup();
  PointerHandOver(FALSE);
  if (Width != 0 && Height != 0) {
    GfxSetNearestMode(Width, Height);
  }
  CFrameBuffer::GetInstance()->RestoreScreen();
}
