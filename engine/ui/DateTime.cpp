// Placeholder until the date and time controls are written.
#include "engine/ui/DateTime.h"

EFI_STATUS EFIAPI DateTimeInstallHandlers(VOID) {
  return EFI_SUCCESS;
}
