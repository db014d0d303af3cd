/** @file
  Boot menus.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The default of HOOK_BOOT_MENU: the text-mode boot menu popup.

  @retval EFI_SUCCESS  Always, until the boot menus are written.
**/
EFI_STATUS EFIAPI BootMenuShowPopup(VOID);

/**
  Row of HOOK_BOOT_MENU: the boot menu through the post-manager protocol.

  @retval EFI_SUCCESS  Always, until the boot menus are written.
**/
EFI_STATUS EFIAPI BootMenuShowDialog(VOID);

/**
  The default of HOOK_BBS_POPUP: boots the chosen item, then the others.

  @retval EFI_SUCCESS  Always, until the boot menus are written.
**/
EFI_STATUS EFIAPI BootMenuLaunchChosen(VOID);
