/** @file
  Boot and driver options: the in-memory lists built from Boot#### and
  Driver#### at POST, and the operations through which everything else
  counts, names and tests them.

  Every load option comes from a variable another OS or tool may have
  written, so each one is checked against its own stated lengths before a
  byte of it is copied (BootParseLoadOption); what does not add up is
  skipped, never read past.
**/
#pragma once

#include "engine/vars/VariableCache.h"
#include "platform/ByteReader.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Uefi.h"

// BOOT_OPTION, LEGACY_DEVICE_ENTRY, the option lists and their disabled
// markers are the engine's (engine/vars/VariableCache.h): the variable cache builds
// its order images from them.

/// Variables of the boot manager's counts.
extern EFI_GUID gOrnBootManagerVariableGuid;   ///< BootManager (also DisabledDevs)
extern EFI_GUID gOrnBootNowCountVariableGuid;  ///< BootNowCount
extern EFI_GUID gOrnDriverManagerVariableGuid; ///< DriverManager

/// A load option as it lies in its variable; the pointers point into the variable's bytes.
typedef struct {
  UINT32 Attributes;
  const UINT8 *Description; ///< CHAR16 text, possibly unaligned, terminator included
  UINTN DescriptionSize;    ///< bytes, terminator included
  const UINT8 *FilePath;    ///< the file-path list
  UINTN FilePathLength;
  const UINT8 *OptionalData; ///< NULL when none follows the list
  UINTN OptionalDataSize;
} BOOT_LOAD_OPTION_VIEW;

/**
  Checks a load option (EFI_LOAD_OPTION) against its own lengths.

  @retval EFI_SUCCESS           *View describes it.
  @retval EFI_INVALID_PARAMETER A NULL argument.
  @retval EFI_COMPROMISED_DATA  Shorter than its header, a description
                                without terminator, a file-path list that
                                runs past the data, or one whose nodes do not
                                walk to an end node exactly at its length.
**/
EFI_STATUS BootParseLoadOption(IN CONST VOID *Data, IN UINTN Size, OUT BOOT_LOAD_OPTION_VIEW *View);

/**
  Bytes of a device path from outside, end node included, walked no further
  than MaxSize bytes.

  @return 0 when a node is shorter than its header or runs past MaxSize, or
          no end node comes first.
**/
UINTN BootCheckedDevicePathSize(IN CONST VOID *Path, IN UINTN MaxSize);

/// Takes one variable name of the walk (Length in characters); EFI_OUT_OF_RESOURCES ends it.
typedef EFI_STATUS (*BOOT_NAME_VISITOR)(const CHAR16 *Name, UINTN Length);

/**
  Walks every variable name and hands those of the global variable GUID to
  Visit, in the order the platform reports them.

  @retval EFI_SUCCESS           The walk reached its end.
  @retval EFI_OUT_OF_RESOURCES  No memory for the name, or Visit ran out.
**/
EFI_STATUS BootWalkGlobalVariableNames(IN BOOT_NAME_VISITOR Visit);

/// TRUE when the name is a Key#### (any case; the collation protocol is located when needed).
BOOLEAN BootIsKeyOptionName(IN CONST CHAR16 *Name, IN UINTN Length);

/// Builds both option lists from the variables (see the definition).
EFI_STATUS BootLoadOptions(VOID);
/// The boot option with that number, or NULL.
BOOT_OPTION *BootFindOption(IN UINT16 Number);
/// The driver option with that number, or NULL.
BOOT_OPTION *BootFindDriverOption(IN UINT16 Number);
/// TRUE when the option's device path begins with a BBS node.
BOOLEAN BootIsLegacyOption(IN CONST BOOT_OPTION *Option);
/// TRUE when the path's first node is a BBS node (type 5, the top bit ignored, sub-type 1).
BOOLEAN BootIsLegacyPath(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path);
/// The text that names an option.
CHAR16 *BootGetOptionName(IN BOOT_OPTION *Option);
/// One item per UEFI option plus the device count of every legacy option.
UINT16 BootCountMenuItems(VOID);
/// Name of the n-th boot-menu item, or NULL.
CHAR16 *BootGetMenuItemName(IN UINTN Item, IN BOOLEAN InBootOrder);
/// TRUE when the item must not be offered as bootable.
BOOLEAN BootIsMenuItemDisabled(IN UINTN Item, IN BOOLEAN InBootOrder, IN UINTN Mode);
/// Mode 0: the option is inactive. Mode 1: it is not among the first N entries of the cached
/// BootOrder.
BOOLEAN BootIsOptionDisabled(IN CONST BOOT_OPTION *Option, IN UINTN Mode);
/// The same for one device of a legacy option's group.
BOOLEAN BootIsLegacyDeviceDisabled(IN CONST BOOT_OPTION *Option, IN UINTN Device, IN UINTN Mode);
/// Rewrites BootOrder and publishes the counts.
EFI_STATUS BootWriteManagerList(VOID);
/// Rewrites DriverOrder and publishes the count.
EFI_STATUS BootWriteDriverManagerList(VOID);
/// Frees both lists (driver unload and tests).
VOID BootFreeOptions(VOID);

/**
  The " (%dMB) " text of the disk a device path leads to, in Buffer; an
  empty text when the path names no disk with media.

  @return TRUE when a text was written.
**/
BOOLEAN BootFormatSizeSuffix(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path, OUT CHAR16 *Buffer,
                             IN UINTN BufferChars);

/// The Block IO handle of the whole disk that a partition's handle lies on; other handles
/// unchanged.
EFI_HANDLE BootFindWholeDisk(IN EFI_HANDLE Handle);

/// Makes the last node before Path's end its end node, in place.
/// @return FALSE (Path unchanged) when Path has fewer than two nodes.
BOOLEAN BootPathDropLastNode(IN OUT EFI_DEVICE_PATH_PROTOCOL *Path);

/// Removes trailing blanks of Text in place.
VOID BootTrimTrailingBlanks(IN OUT CHAR16 *Text);

/**
  Row of HOOK_ENTER_SETUP: renames hard-disk options with the board's port names.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI BootOptionNameWithPort(VOID);

/// A new description for a hard-drive short-form option, or NULL to keep it.
CHAR16 *BootFormatPortName(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path, IN CONST CHAR16 *Description);

//
// Unaligned little-endian store into an order image; reads go through
// platform/ByteReader.h.
//
inline VOID BootWriteU16(VOID *At, UINT16 Value) {
  UINT8 *B = static_cast<UINT8 *>(At);
  B[0] = (UINT8)Value;
  B[1] = (UINT8)(Value >> 8);
}
