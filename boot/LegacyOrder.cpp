// Placeholders until the legacy device order is written.
#include "boot/LegacyOrder.h"

EFI_STATUS BootLocateLegacyBios(VOID) {
  return EFI_NOT_FOUND;
}

EFI_STATUS BootBuildLegacyGroups(VOID) {
  return EFI_SUCCESS;
}
