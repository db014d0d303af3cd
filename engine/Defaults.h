/** @file
  Standard, manufacturing and user defaults of the variable cache.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Loads a default array into the current copies of the variable cache, after
  the confirmation record's question when one is given.

  @param DefaultArray  The defaults to load.
  @param Confirmation  The message-box record to confirm with, or NULL.

  @retval EFI_UNSUPPORTED  Defaults cannot be loaded yet.
**/
EFI_STATUS EFIAPI VarCacheLoadDefaults(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL);
