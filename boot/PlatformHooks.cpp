// Placeholders until the platform's hook rows are written: each routine does nothing.
#include "boot/PlatformHooks.h"

EFI_STATUS EFIAPI PostSignalConsoleEvent(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformNotifySetupEntry(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformClearLegacyRegion(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootDeleteLastBoot(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformCopyFirmwareTables(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformNotifyBeforeBoot(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootAltLoader(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformNotifyAfterBoot(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformCountSetupSave(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SecureBootSurveyKeys(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformSyncTpmSetup(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootMenuSetBbsPopupCalled(VOID) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformSetupReadyHook(VOID) {
  return EFI_SUCCESS;
}
