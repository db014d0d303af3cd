#include "frontend/shell/GuiBootMenu.h"

#include "boot/BootHooks.h"
#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/post/PostManager.h"
#include "boot/bootmgr/BootMenu.h"
#include "boot/post/PostScreen.h"
#include "engine/HiiHelpers.h"
#include "engine/ui/BrowserControls.h"
#include "engine/ui/TextScreenHii.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/ShellInternal.h"
#include "gui/app/Application.h"
#include "gui/render/FrameBuffer.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

/// Hands the screen to a boot attempt or a text-mode popup (Save, Disable), or takes it back.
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

namespace {

// Names, the disabled test and the boot all count items in the option list's
// order (the order BootLaunchMenuItem boots by), so a row always boots the
// item it names even after BootOrder was reordered in this setup run.
BOOLEAN ItemMayBoot(UINTN Item) {
  return !BootIsMenuItemDisabled(Item, FALSE, 0);
}

/// The popup's rows: one per item that may be booted, its name as a new driver string.
EFI_STATUS BuildPopupRows(UINT16 ItemCount, LIST_MENU_ITEM **Rows, UINT16 *RowCount) {
  *Rows = nullptr;
  *RowCount = 0;
  UINT16 Count = 0;
  for (UINT16 Item = 0; Item < ItemCount; ++Item) {
    Count = (UINT16)(Count + (ItemMayBoot(Item) ? 1 : 0));
  }
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  auto *Built = static_cast<LIST_MENU_ITEM *>(MemAllocZeroed(Count * sizeof(LIST_MENU_ITEM)));
  if (Built == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Row = 0;
  for (UINT16 Item = 0; Item < ItemCount; ++Item) {
    if (!ItemMayBoot(Item)) {
      continue;
    }
    // The option list owns the name.
    const CHAR16 *Name = BootGetMenuItemName(Item, FALSE);
    Built[Row++].StringId =
        HiiAddStringAllLanguages(gEngineHiiHandle, Name != nullptr ? Name : u"");
  }
  *Rows = Built;
  *RowCount = Count;
  return EFI_SUCCESS;
}

} // namespace

UINTN BootMenuPopupItemOf(IN UINTN Choice, IN UINTN Count) {
  for (UINTN Item = 0; Item < Count; ++Item) {
    if (ItemMayBoot(Item)) {
      if (Choice == 0) {
        return Item;
      }
      --Choice;
    }
  }
  return Count;
}

EFI_STATUS BootMenuItemFromSetup(IN UINTN Item) {
  if (gResetOnExit) {
    ShowDialog(&gDialogTextSets[DIALOG_TEXT_SAVE_AND_RESET], DIALOG_KIND_SAVE_AND_RESET);
    return EFI_NOT_STARTED;
  }
  if (gBootBlocked) {
    return EFI_ACCESS_DENIED;
  }
  UINTN Width = 0;
  UINTN Height = 0;
  GfxGetResolution(&Width, &Height);
  CFrameBuffer::GetInstance()->SaveScreen();
  PointerHandOver(TRUE);
  EFI_STATUS Status = BootLaunchMenuItem((UINT32)Item);
  PointerHandOver(FALSE);
  if (Width != 0 && Height != 0) {
    GfxSetNearestMode(Width, Height);
  }
  CFrameBuffer::GetInstance()->RestoreScreen();
  ShowPage(gMainPage, gReturnBinding);
  return Status;
}

EFI_STATUS EFIAPI GuiBootMenuPopup(VOID) {
  // The count is taken once: the rows and the choice both refer to it.
  UINT16 ItemCount = BootCountMenuItems();
  LIST_MENU_ITEM *Rows = nullptr;
  UINT16 RowCount = 0;
  EFI_STATUS Status = BuildPopupRows(ItemCount, &Rows, &RowCount);
  if (Status == EFI_NOT_FOUND) {
    (VOID) MessageBoxByIds(STR_FE_BOOT_MENU, STR_FE_NO_BOOTABLE_DEVICE, MESSAGE_BOX_OK, nullptr);
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT16 Selection = 0;
  Status = GuiListPopup(gEngineHiiHandle, STR_FE_BOOT_MENU, STR_FE_BOOT_MENU_HELP, Rows, RowCount,
                        &Selection);
  FreeAndNull(&Rows);
  if (EFI_ERROR(Status)) {
    // Closed without a choice: back to the page it was opened on.
    ShowPage(gMainPage, gReturnBinding);
    return EFI_SUCCESS;
  }
  UINTN Item = BootMenuPopupItemOf(Selection, ItemCount);
  if (Item < ItemCount) {
    (VOID) BootMenuItemFromSetup(Item);
  }
  return EFI_SUCCESS;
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
