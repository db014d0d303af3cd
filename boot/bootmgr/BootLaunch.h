/** @file
  Launching boot options: one boot attempt end to end, the removable-media
  default path and the Key#### hot keys.
**/
#pragma once

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/Flow7Launch.h"
#include "platform/uefi/Uefi.h"

/// One accepted Key#### binding.
typedef struct {
  UINT16 ScanCode;    ///< OR of the scan codes of all keys
  UINT16 UnicodeChar; ///< OR of their characters
  UINT32 ShiftState;  ///< 0x80000000 plus the shift bits the variable asks for
  UINT16 OptionNumber;
  UINT32 OptionCrc; ///< CRC-32 of the whole Boot#### it boots
} BOOT_HOTKEY;

/// The boot hot keys (Key####) accepted at POST.
extern BOOT_HOTKEY *gBootHotkeys;
extern UINTN gBootHotkeyCount;
extern UINTN gBootHotkeyCapacity;

// Key data of a Key#### record (the packed EFI_KEY_OPTION: KeyData u32,
// BootOptionCrc u32, BootOption u16, then one {scan code, character} per key).
#define KEY_OPTION_KEYS_OFFSET 10
#define KEY_DATA_SHIFT 0x00000100u
#define KEY_DATA_CONTROL 0x00000200u
#define KEY_DATA_ALT 0x00000400u
#define KEY_DATA_LOGO 0x00000800u
#define KEY_DATA_MENU 0x00001000u
#define KEY_DATA_SYSREQ 0x00002000u
#define KEY_DATA_COUNT_SHIFT 30

extern EFI_GUID gOrnBeforeBootEventGuid;
extern EFI_GUID gOrnAfterBootEventGuid;
extern EFI_GUID gOrnBootFromSetupGuid;

/// Boots the option with that number (Order: the BootOrder entries from it onward).
EFI_STATUS BootLaunchByNumber(IN UINT16 Number, IN UINT16 *Order OPTIONAL, IN UINTN OrderCount);
/// Boots the n-th boot-menu item.
EFI_STATUS BootLaunchMenuItem(IN UINT32 Item);
/// Boots one device path with its load options.
EFI_STATUS BootLaunchOption(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN VOID *LoadOptions OPTIONAL,
                            IN UINTN LoadOptionsSize, IN BOOLEAN Report);
/**
  Boots a firmware-volume file by its GUID from the first volume that has it.

  @retval EFI_UNSUPPORTED  No volume to try.
  @return The last attempt's status.
**/
EFI_STATUS BootLaunchFvFile(IN CONST EFI_GUID *FileGuid);
/**
  Boots a file path on the first file system from which it starts.

  @retval EFI_UNSUPPORTED  No file system to try.
  @return The last attempt's status.
**/
EFI_STATUS BootLaunchFilePath(IN CONST CHAR16 *Path);
/// The full path of a hard-drive short form (a new pool path), or NULL when no partition
/// matches.
EFI_DEVICE_PATH_PROTOCOL *BootExpandHardDrivePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *ShortPath);
/// The file-system handle of a USB class or WWID short form that holds the default boot file.
EFI_HANDLE BootFindUsbBootHandle(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path);
/// Loads every Key#### into the boot hot-key list.
VOID BootLoadHotkeys(VOID);
/// Adds one Key#### variable to the boot hot-key list.
VOID BootAddHotkey(IN CONST CHAR16 *VariableName);
/// Empties the boot hot-key list.
VOID BootClearHotkeys(VOID);
/// Shrinks the list to its count.
VOID BootShrinkHotkeys(VOID);
