/** @file
  Launching boot options: one boot attempt end to end, the removable-media
  default path and the Key#### hot keys.
**/
#pragma once

#include "platform/uefi/Uefi.h"
#include "platform/uefi/DevicePath.h"

/// Boots the option with that number (Order: the BootOrder entries from it onward).
EFI_STATUS BootLaunchByNumber(IN UINT16 Number, IN UINT16 *Order OPTIONAL, IN UINTN OrderCount);
/// Boots the n-th boot-menu item.
EFI_STATUS BootLaunchMenuItem(IN UINT32 Item);
/// Boots one device path with its load options.
EFI_STATUS BootLaunchOption(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN VOID *LoadOptions OPTIONAL,
                            IN UINTN LoadOptionsSize, IN BOOLEAN Report);
/// Loads every Key#### into the boot hot-key list.
VOID BootLoadHotkeys(VOID);
/// Adds one Key#### variable to the boot hot-key list.
VOID BootAddHotkey(IN CONST CHAR16 *VariableName);
