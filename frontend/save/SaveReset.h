/** @file
  What Ok of "Save & reset" writes, and in which order.

  The settings are saved first. A save the engine refuses (a no-submit
  condition holds) or that fails leaves everything else unwritten, so the
  log never records a save that did not happen and setup can stay open with
  the user's changes; only after a successful save are BiosEventLog and
  FPLayoutOrder written.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Hands ZO Mode's choices over when it is the main page, rebuilds the
  change list and its log image, saves every setting
  (VarCacheSaveAll), then writes BiosEventLog (only when something changed)
  and FPLayoutOrder. The caller asks for the reset only on success.

  @retval EFI_SUCCESS  Saved and recorded (the log's and the layout's write
                       statuses do not stop the save).
  @return VarCacheSaveAll's failure (EFI_ACCESS_DENIED for a no-submit
          condition): nothing else was written; the engine has shown why.
**/
EFI_STATUS SaveResetCommit(VOID);
