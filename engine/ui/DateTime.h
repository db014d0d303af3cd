/** @file
  The setup-start row of the date, time and numeric controls. The classes
  themselves are in engine/ui/ValueControls.h.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Row of HOOK_AFTER_FORMS_PARSED, run at every setup start: setup runs
  through the graphical front end, so the date and numeric classes stop
  drawing and handling keys (only their timer refresh stays), and the time
  class takes its row-wide click test. The replacement lasts for the
  driver's life.

  @retval EFI_SUCCESS  Always (the hook ignores the result).
**/
EFI_STATUS EFIAPI DateTimeInstallHandlers(VOID);
