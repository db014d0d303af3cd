/** @file
  Shared between the platform hook files only.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// Closes the legacy-region files' before-save watch and forgets their state.
VOID PlatformLegacyHooksReset(VOID);
