/** @file
  Loading the platform's form sets into the engine's tables.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The default (and first row) of HOOK_AFTER_FORMS_PARSED: adjusts the page
  table once form sets, defaults and cache are loaded.

  @retval EFI_SUCCESS  Always (the hook ignores the result).
**/
EFI_STATUS EFIAPI PageTableApplyFixups(VOID);
