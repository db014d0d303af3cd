/** @file
  Standard, manufacturing and user defaults of the variable cache.

  Both default images start from the stored values, are overlaid with the
  controls' default bytes and then with the firmware's default stores, the
  variables "StdDefaults" and "MfgDefaults" (NVRAM store images of NVAR
  records, engine/vars/Nvar.h). Loading defaults copies an image into the current
  cache question by question. Passwords never come from a default: the
  default stores' password fields are replaced by the stored ones, password
  questions are not loaded, and the user-default snapshot leaves out the
  engine settings and disk security variables.
**/
#pragma once

#include "engine/vars/Nvar.h"
#include "engine/vars/VariableCache.h"
#include "platform/uefi/DefaultOrderVariables.h"
#include "platform/uefi/Uefi.h"

// clang-format off
#define ORN_DEFAULTS_VARIABLE_GUID \
  {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}}
#define ORN_DEFAULTS_LOADED_EVENT_GUID \
  {0x855FBEB3, 0x0535, 0x4A69, {0x9B, 0x6C, 0x2A, 0x90, 0xE5, 0x73, 0x97, 0x07}}
// clang-format on

/// Vendor GUID of "StdDefaults" and "MfgDefaults".
inline EFI_GUID gOrnDefaultsVariableGuid = ORN_DEFAULTS_VARIABLE_GUID;
inline EFI_GUID gOrnDefaultsLoadedEventGuid = ORN_DEFAULTS_LOADED_EVENT_GUID;

/// The record of one variable in the user-default snapshot (its data follows).
#define USER_DEFAULTS_RECORD_HEAD 102

/// Damaged records the last VarLoadNvramDefaults stepped over in both default stores.
extern UINTN gNvramDefaultsSkippedRecords;

/**
  Overlays one variable of a default store onto a default entry: not found
  or empty leaves it; the engine settings keep the entry's password fields; a
  longer default replaces the entry, a shorter one overwrites its start.
**/
VOID VarLoadNvramDefaultImage(UINTN VariableIndex, NVAR_STORE *Store, VAR_CACHE_ENTRY *Entry);

/**
  Builds gStdDefaults and gMfgDefaults: stored values, the controls' default
  bytes, then the "StdDefaults" and "MfgDefaults" stores. Damaged records of
  the stores are skipped, counted in gNvramDefaultsSkippedRecords and
  reported as a status code.

  @retval EFI_SUCCESS           Built.
  @retval EFI_NOT_READY         No variable table.
  @retval EFI_OUT_OF_RESOURCES  An array could not be allocated.
**/
EFI_STATUS VarLoadNvramDefaults(VOID);

/**
  VarLoadNvramDefaults, then the order defaults (DefaultBootOrder,
  DefaultDriverOrder, DefaultLegacyDevOrder merged with LegacyDevOrder),
  the language of setup entry and HOOK_AFTER_BUILD_DEFAULTS.

  @return VarLoadNvramDefaults' status.
**/
EFI_STATUS VarCacheBuildDefaults(VOID);

/// The language (variable index 1) as stored when the defaults were built; Size 0 when none.
const VAR_CACHE_ENTRY *VarGetSetupEntryLanguage(VOID);

/**
  Writes the user-default snapshot of the current cache (variable index 3):
  every variable with data except the snapshot itself, the order images and
  the password and disk-security variables.

  @retval EFI_SUCCESS            Written.
  @retval EFI_NOT_READY          No current cache.
  @retval EFI_OUT_OF_RESOURCES   No memory; nothing changed.
  @return VarWrite's failure (the snapshot stays in the cache).
**/
EFI_STATUS VarCacheSaveUserDefaults(VOID);

/**
  Copies the snapshot back into the current cache. A record whose variable
  changed size goes to the first variable of the same size, GUID and name;
  records of the password variables and damaged records are skipped.
  Runs HOOK_AFTER_RESTORE_USER_DEFAULTS and sets gSavePending.

  @retval EFI_SUCCESS    Restored (or nothing to restore).
  @retval EFI_NOT_READY  No current cache.
**/
EFI_STATUS VarCacheRestoreUserDefaults(VOID);

/**
  Loads a default array into the current copies of the variable cache,
  question by question, after the confirmation record's question when one is
  given.

  @param DefaultArray  gStdDefaults or gMfgDefaults.
  @param Confirmation  A SAVE_CONFIRMATION (engine/vars/Save.h), or NULL.

  @retval EFI_SUCCESS            Loaded.
  @retval EFI_ABORTED            The confirmation was declined; nothing changed.
  @retval EFI_INVALID_PARAMETER  DefaultArray is NULL.
  @retval EFI_NOT_READY          No current cache.
**/
EFI_STATUS EFIAPI VarCacheLoadDefaults(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL);

/**
  The load-defaults operation of the setup services that other drivers call:
  the standard defaults (gStdDefaults) into the current cache, without a
  confirmation (VarCacheLoadDefaults).
**/
VOID EFIAPI SetupSvcLoadDefaults(VOID);

/// Frees the two default arrays and the language of setup entry.
VOID VarDefaultsFree(VOID);
