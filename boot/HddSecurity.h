/** @file
  Hard-disk security at POST.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Row of HOOK_POST_PASSWORD: starts the disk unlock at POST; its result is 0.

  @retval EFI_SUCCESS  Always, until disk security is written.
**/
EFI_STATUS EFIAPI HddRegisterNotify(VOID);
