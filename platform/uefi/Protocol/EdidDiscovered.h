/** @file
  EDID Discovered protocol: the EDID block the display reported.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct {
  UINT32 SizeOfEdid;
  UINT8 *Edid; ///< NULL when SizeOfEdid is 0
} EFI_EDID_DISCOVERED_PROTOCOL;

inline EFI_GUID gEfiEdidDiscoveredProtocolGuid = {
    0x1C0C34F6, 0xD380, 0x41FA, {0xA0, 0x49, 0x8A, 0xD0, 0x6C, 0x1A, 0x66, 0xAA}};
