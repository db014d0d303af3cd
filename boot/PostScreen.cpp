// Placeholders until the POST screen is written: each routine does nothing.
#include "boot/PostScreen.h"

EFI_STATUS EFIAPI PostDrawLogoScreen(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostDrawUhdLogo(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostSetQuietBootMode(VOID) {
  return EFI_SUCCESS;
}
