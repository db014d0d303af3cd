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

UINT32 PwdGetSetMask(VOID) {
  return 0;
}

EFI_STATUS PwdReadVariable(OUT VOID **Buffer, IN VOID *Unused, OUT UINTN *Size) {
  (void)Unused;
  if (Buffer != nullptr) {
    *Buffer = nullptr;
  }
  if (Size != nullptr) {
    *Size = 0;
  }
  return EFI_NOT_FOUND;
}
