/** @file
  Legacy (BBS) device groups, LegacyDevOrder and the BBS priorities.

  LegacyDevOrder is a sequence of groups {u32 BBS type, u16 length, u16
  entries}; length counts itself and the entries. It comes from a variable,
  so every walk checks each group against the data before it reads it.
**/
#pragma once

#include "engine/vars/VariableCache.h"
#include "platform/uefi/Protocol/LegacyBios.h"
#include "platform/uefi/Uefi.h"

/// The Legacy BIOS interface once located; NULL without a CSM.
extern EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios;
/// The legacy option whose group the legacy device order page shows.
extern BOOT_OPTION *gCurrentLegacyGroup;

/// Header bytes before a group's entries.
#define LEGACY_GROUP_HEADER_SIZE 6

/**
  Checks the group that starts at Offset of an image.

  @param[out] EntryCount  Its number of entries.

  @return TRUE when the group's header and entries lie inside the image and
          its length is neither 0 nor as large as the image.
**/
BOOLEAN BootLegacyGroupAt(IN CONST UINT8 *Image, IN UINTN ImageSize, IN UINTN Offset,
                          OUT UINTN *EntryCount);

/// Locates the Legacy BIOS interface once; EFI_NOT_FOUND when the platform has no CSM.
EFI_STATUS BootLocateLegacyBios(VOID);
/// Rebuilds LegacyDevOrder, the legacy options' groups and BootOrder.
EFI_STATUS BootBuildLegacyGroups(VOID);
/// Puts the groups of a default image into BootOrder order (*Image: new pool image).
EFI_STATUS BootArrangeLegacyDevOrder(IN OUT VOID **Image, IN OUT UINTN *ImageSize,
                                     IN CONST VOID *Default, IN UINTN DefaultSize);
/// TRUE when the group whose first device has Handle belongs to the option.
BOOLEAN BootMatchLegacyGroup(IN CONST BOOT_OPTION *Option, IN EFI_HANDLE Handle);
/// TRUE when the user disabled the BBS entry's device (or it cannot be told apart).
BOOLEAN BootIsDeviceInDisabledDevs(IN CONST BBS_TABLE *Entry);
/// A new text (at most 50 characters) that names a device by its path, or NULL.
CHAR16 *BootDescribeDevicePath(IN EFI_HANDLE Handle, IN UINTN BbsIndex, IN CONST HDD_INFO *HddInfo,
                               IN UINTN HddCount);
/// The name of the device that boots first in the option's group.
CHAR16 *BootGetLegacyDevName(IN BOOT_OPTION *Option);
/// Makes the n-th legacy option the current group.
VOID BootSelectLegacyGroup(IN UINTN Index);
/**
  The legacy device order page's +/-: the value next to the place at
  QuestionOffset of the cached image.

  @retval EFI_SUCCESS            *Value is the neighbour's.
  @retval EFI_NOT_READY          No current group or no cached image.
  @retval EFI_INVALID_PARAMETER  The offset lies outside the current group.
**/
EFI_STATUS BootLegacyOrderNeighbour(IN UINTN QuestionOffset, IN UINTN Previous, OUT UINT16 *Value);
/**
  The legacy device order page's commit: Value chosen for the place at
  *Offset of the cached image gives a whole new image (the engine's LegacyOrderEncode service).

  @retval EFI_SUCCESS            *Buffer is the new image, *Offset 0, *Size its size.
  @retval EFI_INVALID_PARAMETER  A NULL argument, no current group or image, or
                                 a place outside the group.
  @retval EFI_OUT_OF_RESOURCES   No memory.
**/
EFI_STATUS BootLegacyOrderApply(IN UINT16 Value, IN OUT UINTN *Offset, OUT UINTN *Size,
                                OUT VOID **Buffer);
/**
  Writes the BBS priorities for booting Option (Order: the BootOrder
  entries from it on; NULL for the option alone).

  @return BootLocateLegacyBios' failure, GetBbsInfo's failure, or EFI_SUCCESS.
**/
EFI_STATUS BootSetBbsPriorities(IN CONST BOOT_OPTION *Option, IN CONST UINT16 *Order OPTIONAL,
                                IN UINTN OrderCount);
/// Makes one device of a legacy option boot first, the stored BootOrder's legacy devices next.
EFI_STATUS BootPrioritizeLegacyDevice(IN CONST BOOT_OPTION *Option, IN UINTN Device);
/// Frees the device arrays of the legacy options and forgets the interface (tests, unload).
VOID BootLegacyReset(VOID);
