/** @file
  The platform's Setup variable: the board's own settings, which the
  platform drivers own and the boot side reads (and, for a few flags beside
  it, writes) under the same GUID.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// The GUID of the Setup variable and of the platform flags kept beside it.
inline EFI_GUID gOrnSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
