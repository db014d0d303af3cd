/** @file
  Boot options.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Row of HOOK_ENTER_SETUP: renames hard-disk options with the board's port names.

  @retval EFI_SUCCESS  Always, until boot options are written.
**/
EFI_STATUS EFIAPI BootOptionNameWithPort(VOID);
