// Placeholders until the POST key check is written: each routine does nothing.
#include "boot/PostHotkeys.h"

EFI_STATUS EFIAPI PostSvcInstall(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostCheckHotkeys(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostCheckExtraKeys(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostCancelTimer(VOID) {
  return EFI_SUCCESS;
}
