// Placeholders until boot flows are written: each routine does nothing.
#include "boot/BootFlow.h"

EFI_STATUS EFIAPI PostInitBootRequest(VOID) {
  return EFI_SUCCESS;
}

UINT32 gSetupStartPage = 0;
UINTN gHotkeyOption = (UINTN)-1;

EFI_STATUS BootFlowApply(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS BootFlowFallback(VOID) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS PostCheckOsIndications(VOID) {
  return EFI_SUCCESS;
}

VOID BootShowFailure(IN EFI_STATUS Status) {
  (void)Status;
}

VOID BootShowLoadFailure(IN EFI_STATUS Status) {
  (void)Status;
}
