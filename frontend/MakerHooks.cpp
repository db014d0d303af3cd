// Placeholders until the board maker's hook rows are written: each routine does nothing.
#include "frontend/MakerHooks.h"

// Fills the board maker's rows of the hook table with routines that return EFI_SUCCESS at once;
// they take no arguments and share no state, so neither their order nor the number of calls
// matters.
EFI_STATUS EFIAPI HookPendingReset(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookDrawUhdLogo(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookLegacyBootCurrent(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearCmosFlagOnExit(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyReadAmdSetup(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyAmdSetupA(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyAmdSetupB(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HookCpuFamilyAmdSetupC(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InstallSetupServices(VOID) {
  return EFI_SUCCESS;
}
