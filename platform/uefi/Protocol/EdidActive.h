/** @file
  EDID Active protocol: the EDID block in use for the display (the discovered
  one, or an override).
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  UINT32 SizeOfEdid;
  UINT8 *Edid; ///< NULL when SizeOfEdid is 0
} EFI_EDID_ACTIVE_PROTOCOL;

inline EFI_GUID gEfiEdidActiveProtocolGuid = {
    0xBD8C1056, 0x9F36, 0x44EC, {0x92, 0xA8, 0xA6, 0x33, 0x7F, 0x81, 0x79, 0x86}};
