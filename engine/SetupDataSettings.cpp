/** @file
  The rebuild before booting when the engine settings variable is shorter
  than its 81 bytes.

  The variable holds the password record. A copy of another size, or none,
  is one the engine could not read: padding it, or writing the defaults in
  its place, would put zeros over whatever password bytes the flash still
  holds, for good. So the rebuild writes nothing: the record stays as the
  store has it, and POST treats it as holding no password.
**/
#include "engine/SetupData.h"

#include "engine/VariableCache.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"

// Routines of the form-set loader, the callbacks and the defaults.
EFI_STATUS FormSetsLoadAll(VOID);
EFI_STATUS CallbackAllControls(UINTN Action);
EFI_STATUS VarCacheBuildDefaults(VOID);

EFI_STATUS VarEnsureEngineSettings(VOID) {
  EFI_STATUS Status = FormSetsLoadAll();
  if (!EFI_ERROR(Status)) {
    CallbackAllControls(EFI_BROWSER_ACTION_FORM_OPEN);
    Status = VarCacheBuildDefaults();
  }
  if (!EFI_ERROR(Status)) {
    Status = VarCacheLoad(&gVariableCache, gStdDefaults);
  }
  if (!EFI_ERROR(Status)) {
    CallbackAllControls(EFI_BROWSER_ACTION_RETRIEVE);
  }
  VarCacheFreeNvramCopy();
  return Status;
}
