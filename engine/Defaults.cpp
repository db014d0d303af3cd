// Placeholder until the variable cache's defaults are written.
#include "engine/Defaults.h"

EFI_STATUS EFIAPI VarCacheLoadDefaults(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL) {
  (VOID) DefaultArray;
  (VOID) Confirmation;
  return EFI_UNSUPPORTED;
}

/// Builds gStdDefaults and gMfgDefaults from the controls' defaults.
EFI_STATUS VarCacheBuildDefaults(VOID) {
  return EFI_SUCCESS;
}
