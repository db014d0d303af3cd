/** @file
  Booting a boot-menu item from inside setup: the boot menu popup and the
  one boot sequence it shares with the BBS Menu page.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The boot-menu item the popup's row Choice stands for: the popup lists only
  the items below Count that may be booted, in item order, so row Choice is
  the (Choice + 1)-th such item.

  @return The item; Count when fewer items may be booted.
**/
UINTN BootMenuPopupItemOf(IN UINTN Choice, IN UINTN Count);

/**
  Boots a boot-menu item now, from setup. With a reset pending (gResetOnExit)
  the user is asked "Save & reset" instead: booting would lose the changes
  that need it. While booting is blocked nothing happens. Otherwise the
  screen is saved and the pointer handed over (operations 4, then 12), the
  item is booted, and when the attempt returns the pointer is taken back,
  the screen restored and the main page shown again.

  @retval EFI_SUCCESS        The boot attempt returned.
  @retval EFI_NOT_STARTED    "Save & reset" was asked instead.
  @retval EFI_ACCESS_DENIED  Booting is blocked; nothing was done.
  @return The boot attempt's failure otherwise (the screen is back either way).
**/
EFI_STATUS BootMenuItemFromSetup(IN UINTN Item);

/**
  The boot menu popup: lists the items that may be booted and boots the
  chosen one (BootMenuItemFromSetup). Without any, a message box says so.

  @retval EFI_SUCCESS     The popup closed (with or without a boot).
  @retval EFI_NOT_FOUND   No item may be booted; the message box was shown.
  @retval EFI_OUT_OF_RESOURCES  No memory for the rows; nothing was shown.
**/
EFI_STATUS EFIAPI GuiBootMenuPopup(VOID);
