/** @file
  RESET_REQUEST_PROTOCOL, another platform driver's: a reset it wants done
  as soon as the POST logo is up.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  UINT8 Pending;   ///< non-zero: reset now
  UINT8 ResetType; ///< an EFI_RESET_TYPE (0 cold)
} RESET_REQUEST_PROTOCOL;

inline EFI_GUID gResetRequestProtocolGuid = {
    0x6CECD5BB, 0x28B5, 0x479A, {0x95, 0x32, 0x69, 0x9B, 0x9A, 0x09, 0x12, 0xDE}};
