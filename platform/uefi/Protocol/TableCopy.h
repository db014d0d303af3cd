/** @file
  The platform's table-copy service: places copies of firmware tables (the
  ACPI RSDP, the SMBIOS entry point, small records) in the legacy region
  E0000-FFFFF for operating systems that search it.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/// Where a copy was placed.
typedef struct {
  UINT64 Address;
  UINT64 Size;
} ORN_TABLE_PLACEMENT;

typedef struct {
  /// The free space left in the region.
  EFI_STATUS(EFIAPI *GetFreeSpace)(OUT UINT64 *Address, OUT UINT64 *Size);
  /// Copies Length bytes of Data to an Alignment-aligned place in the region.
  EFI_STATUS(EFIAPI *CopyTable)
  (IN const VOID *Data, IN UINTN Alignment, IN UINTN Length, OUT ORN_TABLE_PLACEMENT *Placement);
} ORN_TABLE_COPY_PROTOCOL;

// clang-format off
#define ORN_TABLE_COPY_PROTOCOL_GUID \
  {0x01FA319E, 0xC36C, 0x4F19, {0x9D, 0x9D, 0xD0, 0x29, 0x0D, 0xBE, 0xE9, 0x28}}
// clang-format on
inline EFI_GUID gOrnTableCopyProtocolGuid = ORN_TABLE_COPY_PROTOCOL_GUID;
