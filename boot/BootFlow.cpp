// Placeholders until boot flows are written: each routine does nothing.
#include "boot/BootFlow.h"

EFI_STATUS EFIAPI PostInitBootRequest(VOID) {
  return EFI_SUCCESS;
}
