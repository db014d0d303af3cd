// Placeholder until the configuration-access callbacks are written.
#include "platform/uefi/Uefi.h"

/// Runs the configuration-access callback of every interactive control with Action.
EFI_STATUS CallbackAllControls(UINTN Action) {
  (void)Action;
  return EFI_SUCCESS;
}
