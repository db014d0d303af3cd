/** @file
  The DIMM-information service of another platform driver: one record per
  populated slot.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

#define VELK_DIMM_MODULE_TEXT_CHARS 52

typedef struct {
  CHAR16 ModuleText[VELK_DIMM_MODULE_TEXT_CHARS]; ///< +0: not necessarily terminated
  UINT64 SizeMb;                                  ///< +104
  UINT64 SpeedMhz;                                ///< +112
} VELK_DIMM_RECORD;

/// @retval EFI_SUCCESS    *Record describes the module in Slot.
/// @retval EFI_NOT_FOUND  The slot is empty (or does not exist).
typedef EFI_STATUS(EFIAPI *VELK_DIMM_INFO_GET)(IN UINT8 Slot, OUT VELK_DIMM_RECORD *Record);

typedef struct {
  VELK_DIMM_INFO_GET GetDimm; ///< slot 0
} VELK_DIMM_INFO_PROTOCOL;

inline EFI_GUID gVelkDimmInfoProtocolGuid = {
    0x2B1A35EE, 0xE799, 0x40B4, {0xA7, 0xBB, 0xB3, 0xEA, 0x35, 0x35, 0xD1, 0xC7}};
