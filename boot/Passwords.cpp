// Placeholders until the password prompts are written: each routine does nothing.
#include "boot/Passwords.h"

EFI_STATUS EFIAPI PwdCheckAtBoot(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PwdCheckUserPsw(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PwdCheckAtSetupEntry(VOID) {
  return EFI_SUCCESS;
}
