/** @file
  The date and time controls.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Row of HOOK_AFTER_FORMS_PARSED: installs the date and time controls' run-time
  handlers, once per setup start.

  @retval EFI_SUCCESS  Always (the hook ignores the result).
**/
EFI_STATUS EFIAPI DateTimeInstallHandlers(VOID);
