/** @file
  The rebuild before booting when the engine settings variable is shorter
  than its 81 bytes.

  The variable holds the password record. A copy of another size is one the
  engine could not read: padding it, or writing the defaults in its place,
  would put zeros over whatever password bytes the flash still holds, for
  good. So only a record the store does not have at all is written (from
  the cache, which holds its defaults then); a short or long one stays as the
  store has it, and POST treats it as holding no password.
**/
#include "engine/setupdata/SetupData.h"

#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"

// Routines of the form-set loader, the callbacks and the defaults.
EFI_STATUS FormSetsLoadAll(VOID);
EFI_STATUS CallbackAllControls(UINTN Action);
EFI_STATUS VarCacheBuildDefaults(VOID);

/// TRUE only when the store answers that it has no engine settings variable:
/// a read that fails otherwise may hide a record that is still there.
static BOOLEAN EngineSettingsAbsent(VOID) {
  const CHAR16 *Name = VarTableGetName(VARIDX_ENGINE_SETTINGS);
  EFI_GUID *Guid = VarTableGetGuid(VARIDX_ENGINE_SETTINGS);
  if (Name == nullptr || Guid == nullptr || gRT == nullptr) {
    return FALSE;
  }
  UINTN Size = 0;
  return gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Size, nullptr) ==
         EFI_NOT_FOUND;
}

/// Writes the cached value of the engine settings as a new ENGINE_SETTINGS_SIZE-byte record.
static EFI_STATUS EngineSettingsCreate(VOID) {
  UINT8 *Padded = static_cast<UINT8 *>(MemAllocZeroed(ENGINE_SETTINGS_SIZE));
  if (Padded == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (gVariableCache != nullptr && VARIDX_ENGINE_SETTINGS < gVariableCacheCount) {
    VAR_CACHE_ENTRY *Cached = &gVariableCache[VARIDX_ENGINE_SETTINGS];
    UINT64 Size = Cached->Size < ENGINE_SETTINGS_SIZE ? Cached->Size : ENGINE_SETTINGS_SIZE;
    if (Cached->Buffer != nullptr) {
      CopyMem(Padded, Cached->Buffer, (UINTN)Size);
    }
  }
  EFI_STATUS Status = VarWrite(VARIDX_ENGINE_SETTINGS, Padded, ENGINE_SETTINGS_SIZE);
  FreeAndNull(&Padded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (gMfgDefaults != nullptr && VARIDX_ENGINE_SETTINGS < gVariableCacheCount) {
    VarCacheReloadEntry(&gMfgDefaults[VARIDX_ENGINE_SETTINGS], VARIDX_ENGINE_SETTINGS);
  }
  if (gStdDefaults != nullptr && VARIDX_ENGINE_SETTINGS < gVariableCacheCount) {
    VarCacheReloadEntry(&gStdDefaults[VARIDX_ENGINE_SETTINGS], VARIDX_ENGINE_SETTINGS);
  }
  return EFI_SUCCESS;
}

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
    // The write itself is best effort: the routine reports the loads' result.
    if (EngineSettingsAbsent()) {
      EngineSettingsCreate();
    }
  }
  VarCacheFreeNvramCopy();
  return Status;
}
