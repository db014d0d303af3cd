// Placeholders until boot options are written: each routine does nothing.
#include "boot/BootOptions.h"

EFI_STATUS EFIAPI BootOptionNameWithPort(VOID) {
  return EFI_SUCCESS;
}
