/** @file
  Boot flows: how POST requests turn into a boot-flow value.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The default and first row of HOOK_ENGINE_STARTED: resets the POST message window and reads the OS
indications.

  @retval EFI_SUCCESS  Always, until boot flows are written.
**/
EFI_STATUS EFIAPI PostInitBootRequest(VOID);
