/** @file
  GUIDs of the platform variables that more than one boot area reads.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// The platform's Setup variable.
inline EFI_GUID gOrnSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
