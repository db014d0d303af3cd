/** @file
  Boot and driver options: the in-memory lists built from Boot#### and
  Driver#### at POST, and the operations through which everything else
  counts, names and tests them.
**/
#pragma once

#include "engine/VariableCache.h"
#include "platform/uefi/Uefi.h"

// BOOT_OPTION, LEGACY_DEVICE_ENTRY, the option lists and their disabled
// markers are the engine's (engine/VariableCache.h): the variable cache builds
// its order images from them.

/// Builds both option lists from the variables (see the definition).
EFI_STATUS BootLoadOptions(VOID);
/// The boot option with that number, or NULL.
BOOT_OPTION *BootFindOption(IN UINT16 Number);
/// The driver option with that number, or NULL.
BOOT_OPTION *BootFindDriverOption(IN UINT16 Number);
/// TRUE when the option's device path begins with a BBS node.
BOOLEAN BootIsLegacyOption(IN CONST BOOT_OPTION *Option);
/// The text that names an option.
CHAR16 *BootGetOptionName(IN BOOT_OPTION *Option);
/// One item per UEFI option plus the device count of every legacy option.
UINT16 BootCountMenuItems(VOID);
/// Name of the n-th boot-menu item, or NULL.
CHAR16 *BootGetMenuItemName(IN UINTN Item, IN BOOLEAN InBootOrder);
/// TRUE when the item must not be offered as bootable.
BOOLEAN BootIsMenuItemDisabled(IN UINTN Item, IN BOOLEAN InBootOrder, IN UINTN Mode);
/// Rewrites BootOrder and publishes the counts.
EFI_STATUS BootWriteManagerList(VOID);
/// Rewrites DriverOrder and publishes the count.
EFI_STATUS BootWriteDriverManagerList(VOID);
/// Frees both lists (driver unload and tests).
VOID BootFreeOptions(VOID);

/**
  Row of HOOK_ENTER_SETUP: renames hard-disk options with the board's port names.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI BootOptionNameWithPort(VOID);
