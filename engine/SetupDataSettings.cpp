/** @file
  Repair of a short engine settings variable.

  Older firmware stored fewer than 81 bytes; the engine reads all 81, so the
  stored value is padded with zeros once, through the same cache and store
  path as a save.
**/
#include "engine/SetupData.h"

#include "engine/VariableCache.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"

// Routines of the form-set loader, the callbacks and the defaults.
EFI_STATUS FormSetsLoadAll(VOID);
EFI_STATUS CallbackAllControls(UINTN Action);
EFI_STATUS VarCacheBuildDefaults(VOID);

/// Writes the cached value of the engine settings back as ENGINE_SETTINGS_SIZE bytes.
static EFI_STATUS EngineSettingsPad(VOID) {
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
    UINTN Size = 0;
    VOID *Stored = VarRead(VARIDX_ENGINE_SETTINGS, &Size);
    FreeAndNull(&Stored);
    // The repair itself is best effort: the routine reports the loads' result.
    if (Size < ENGINE_SETTINGS_SIZE) {
      EngineSettingsPad();
    }
  }
  VarCacheFreeNvramCopy();
  return Status;
}
