// Placeholders until the boot menus are written: each routine does nothing.
#include "boot/BootMenu.h"

EFI_STATUS EFIAPI BootMenuShowPopup(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootMenuShowDialog(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootMenuLaunchChosen(VOID) {
  return EFI_SUCCESS;
}
