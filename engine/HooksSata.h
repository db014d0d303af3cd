/** @file
  The last step before a reset: turn the SATA Software Settings Preservation
  feature off on every drive that has it on, so that drives come up with their
  power-on settings after the reset. Reaches the platform SATA driver through
  its ATA bus protocol, whose records are read at fixed offsets.
**/
#pragma once

#include "platform/uefi/Protocol/AtaBus.h"
#include "platform/uefi/Uefi.h"

/**
  HOOK_BEFORE_RESET row: sends SET FEATURES (disable SATA feature, Software
  Settings Preservation) to every drive of every ATA bus that supports the
  feature and has it on. Command results are not checked.

  @retval EFI_SUCCESS  Every bus was visited.
  @return              The handle search's failure when there is no ATA bus.
**/
EFI_STATUS EFIAPI SataDisableSettingsPreservation(VOID);
