// Placeholders until disk security is written: each routine does nothing.
#include "boot/HddSecurity.h"

EFI_STATUS EFIAPI HddRegisterNotify(VOID) {
  return EFI_SUCCESS;
}
