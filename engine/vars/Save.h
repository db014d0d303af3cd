/** @file
  Saving and discarding the edits of the variable cache, whole or page by
  page, and the flags that tell the setup exit whether to reset.

  A save writes every variable of the table that holds data, in ascending
  variable index, rebuilding BootOrder, the Boot#### active bits,
  LegacyDevOrder, DisabledDevs and DriverOrder on the way. All of it is
  planned first; every write that changes its store goes into one journal
  variable (engine/vars/SaveJournal.h) before the first of them, and the journal
  is deleted after the last. A reset in between leaves the journal, which
  SaveRecoverJournal applies at the next start of the engine, so the
  settings come back all old or all new. HII varstores are journaled as the
  bytes their driver's configuration access takes; their form sets (and so
  their table rows) often arrive after the engine's start, so those records
  wait until the form set is parsed and are routed then, before the
  varstore is first read (SaveApplyPendingJournal).

  A write the store refuses does not stop the others, but the save then
  reports the failure (the first one) and asks for no exit and no reset:
  every cached edit is still there, so the user can try again, and the
  journal stays for the next start to finish the job.

  Some steps belong to areas above or beside this one (the confirmation
  boxes, the no-submit checks, the drivers' default callbacks, the legacy
  order page of the boot manager). As with the hook table, whoever sees them
  hands them over once with SaveSetServices; a missing member leaves its
  step out (a missing confirmation box counts as confirmed).
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "engine/vars/VariableCache.h"
#include "platform/uefi/Uefi.h"

// clang-format off
#define ORN_BEFORE_SAVE_EVENT_GUID \
  {0xF7AE935C, 0xE0CF, 0x42C6, {0xA6, 0x34, 0xE9, 0x2D, 0x73, 0xAE, 0xB1, 0x07}}
#define ORN_AFTER_SAVE_EVENT_GUID \
  {0xD84BEFF0, 0x159A, 0x4B60, {0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1}}
#define ORN_SETUP_DISCARD_EVENT_GUID \
  {0xAD138458, 0xC1BF, 0x4D2A, {0xA8, 0x06, 0x6D, 0xFD, 0xA0, 0x04, 0x02, 0x4F}}
#define ORN_BOOT_ORDER_CHANGED_EVENT_GUID \
  {0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}}
#define ORN_DISABLED_DEVS_GUID \
  {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}}
#define ORN_LEGACY_DEV_ORDER_GUID \
  {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}}
// clang-format on

inline EFI_GUID gOrnBeforeSaveEventGuid = ORN_BEFORE_SAVE_EVENT_GUID;
inline EFI_GUID gOrnAfterSaveEventGuid = ORN_AFTER_SAVE_EVENT_GUID;
inline EFI_GUID gOrnSetupDiscardEventGuid = ORN_SETUP_DISCARD_EVENT_GUID;
inline EFI_GUID gOrnBootOrderChangedEventGuid = ORN_BOOT_ORDER_CHANGED_EVENT_GUID;
inline EFI_GUID gOrnDisabledDevsGuid = ORN_DISABLED_DEVS_GUID;
inline EFI_GUID gOrnLegacyDevOrderGuid = ORN_LEGACY_DEV_ORDER_GUID;

/// Set when save and exit succeeded; a later discard then keeps gSavePending.
extern BOOLEAN gSetupExitRequested;
/// A reset is wanted when setup ends (save and exit, loaded or restored defaults).
extern BOOLEAN gSavePending;
/// Why the last save did not save: EFI_ABORTED (declined), EFI_ACCESS_DENIED
/// (a no-submit or inconsistency check), or the first store write that failed.
extern EFI_STATUS gLastSaveStatus;

/**
  A confirmation message box: the engine's strings of its title and question
  (the layout of the message-box record of the text-mode dialogs, 24 bytes).
**/
typedef struct {
  UINT16 Reserved;        ///< 0
  UINT16 TitleStringId;   ///< 2
  UINT32 Reserved2;       ///< 0
  UINT64 Handle;          ///< all ones: the engine's own package list
  UINT16 MessageStringId; ///< 16
  UINT8 Reserved3[6];
} SAVE_CONFIRMATION;

static_assert(sizeof(SAVE_CONFIRMATION) == 24, "confirmation record");
static_assert(__builtin_offsetof(SAVE_CONFIRMATION, MessageStringId) == 16, "message id");

/// The rows of the confirmation table, in order.
typedef enum {
  SaveConfirmLoadPrevious,
  SaveConfirmLoadFailSafe,
  SaveConfirmLoadOptimized,
  SaveConfirmSaveValues,
  SaveConfirmSaveAndExit,
  SaveConfirmExitWithoutSaving,
  SaveConfirmSaveAndReset,
  SaveConfirmResetWithoutSaving,
  SaveConfirmCount
} SAVE_CONFIRM_ROW;

/// The row's record; NULL for a row past the table.
const SAVE_CONFIRMATION *SaveGetConfirmation(UINTN Row);

/// Message-box button kind of the confirmations (yes / no).
#define SAVE_CONFIRM_BUTTONS 3

/// What the save and the defaults need of the page browser. NULL members are
/// left out. What they need of the boot manager is in its services record
/// (engine/Services.h).
typedef struct {
  /// Shows a confirmation box and waits; returns the button, 0 for the first (yes).
  UINT8 (*Confirm)(const SAVE_CONFIRMATION *Record, UINT8 ButtonKind);
  /// TRUE, after showing its message, when a NO_SUBMIT_IF of any page is true.
  BOOLEAN (*FormsCheckNoSubmit)(VOID);
  /// TRUE, after showing its message, when the text-mode application runs and
  /// its current page has a true INCONSISTENT_IF.
  BOOLEAN (*CurrentPageInconsistent)(VOID);
  /// An interactive control's configuration-access callback with a browser
  /// action (EFI_BROWSER_ACTION_DEFAULT_*); EFI_UNSUPPORTED lets the engine
  /// copy the default itself.
  EFI_STATUS (*ControlDefaultCallback)(const CONTROL_INFO *Control, UINTN Action);
  /// Sets or clears the flag that lets drivers call BrowserCallback.
  VOID (*AllowBrowserCallback)(BOOLEAN Allowed);
  /// Asks the text-mode application, when there is one, to redraw its page.
  VOID (*RedrawPage)(VOID);
} SAVE_SERVICES;

/**
  Hands the save the other areas' pieces; the record is copied.

  @param Services  The record, or NULL to forget it.
**/
VOID SaveSetServices(const SAVE_SERVICES *Services OPTIONAL);

/// The services record in use (members NULL when none was given).
const SAVE_SERVICES *SaveGetServices(VOID);

/**
  Rebuilds the current cache from the stores (after the "Load Previous
  Values" confirmation when ShowConfirmation is set) and writes back the
  language of setup entry.

  @return The declined answer (the button number) when the box was declined;
          else FireProtocolNotify's status of the discard event.
**/
EFI_STATUS VarCacheDiscardChanges(BOOLEAN ShowConfirmation, UINTN Reserved);

/// "Exit Without Saving": discards and clears the exit request. TRUE when discarded.
BOOLEAN DiscardChangesWithConfirm(VOID);

/**
  Saves every variable (after the record's confirmation when one is given,
  and the no-submit and current-page checks).

  @param Confirmation  A SAVE_CONFIRMATION, or NULL.

  @return TRUE when everything was written; FALSE when declined, blocked or
          when a write failed (gLastSaveStatus tells which).
**/
BOOLEAN VarCacheSaveChanges(const VOID *Confirmation OPTIONAL);

/// "Save & reset": when everything was saved, requests the exit and the reset. TRUE when saved.
BOOLEAN SaveChangesAndExit(VOID);

/**
  The graphical front end's save: no confirmation and no current-page check.

  It writes every variable of the table that holds data, changed or not (not
  only the changed ones), and it reports a status: callers that look for no
  result may ignore it, and the edits stay in the cache when it fails.

  @retval EFI_SUCCESS            Everything was written.
  @retval EFI_ACCESS_DENIED      A NO_SUBMIT_IF blocked the save.
  @retval EFI_INVALID_PARAMETER  A write the next start would refuse to take from
                                 the journal (a name or attributes no save uses):
                                 nothing was written.
  @return The journal's failure (nothing was written), a planning failure such as
          EFI_OUT_OF_RESOURCES (nothing was written), or the first failed store
          write (the others were written; the journal stays for the next start).
**/
EFI_STATUS VarCacheSaveAll(VOID);

/**
  At the start of the engine, before the variable cache is first built:
  applies the journal a save left behind when a reset cut it short, then
  deletes it. Only records of variables a save writes, with the attributes
  it writes them with, pass (table variables kept as plain UEFI variables,
  BootOrder, DriverOrder, existing Boot####/Driver####, LegacyDevOrder,
  DisabledDevs, HII varstores); one record that does not makes the whole
  journal refused. HII varstore records whose form set is not parsed yet
  stay pending (SaveApplyPendingJournal).

  @retval EFI_SUCCESS           No journal, or it was applied and deleted.
  @retval EFI_VOLUME_CORRUPTED  A malformed journal was reported and deleted unapplied.
  @return As SaveJournalRecover.
**/
EFI_STATUS SaveRecoverJournal(VOID);

/**
  Routes the journal's HII varstore records whose varstores the variable
  table now holds (called when form sets were parsed, before their
  varstores are read); the journal goes once none is left.

  @retval EFI_SUCCESS  Nothing pending, or every record now in the table routed.
  @return The first failed routing, or the journal's rewrite or deletion failure.
**/
EFI_STATUS SaveApplyPendingJournal(VOID);

/// Drops the pending HII varstore records from memory (engine clean-up); the journal stays.
VOID SaveForgetPendingJournal(VOID);

/**
  Writes LegacyDevOrder from the cache entry of variable index 8 (groups in
  BootOrder order, removed devices as disabled entries) and DisabledDevs.

  @retval EFI_SUCCESS  Written, or nothing to write (no BootOrder, no boot options, no data).
  @retval EFI_OUT_OF_RESOURCES  No memory; nothing written.
  @return The first failed store write (both go through the save journal).
**/
EFI_STATUS VarSaveLegacyOrder(VAR_CACHE_ENTRY *Entry);

/**
  Writes the questions of a page and of the pages its submenus lead to
  (each page once) into their stores, each variable whole.

  @retval EFI_SUCCESS  Written.
  @retval EFI_OUT_OF_RESOURCES  No memory.
  @return PageGetControl's failure (the walk stops there), or the first failed store write.
**/
EFI_STATUS PageSaveChanges(UINTN PageIndex);

/**
  Reloads the questions of a page and of the pages its submenus lead to
  from their stores into the current cache.

  @return As PageSaveChanges.
**/
EFI_STATUS PageDiscardChanges(UINTN PageIndex);

/**
  @retval EFI_SUCCESS            *Control is the control at Position of the page.
  @retval EFI_NOT_READY          No page table.
  @retval EFI_NOT_FOUND          The page has no package-list handle.
  @retval EFI_INVALID_PARAMETER  Control is NULL, no such page, or Position at or above its count.
**/
EFI_STATUS PageGetControl(UINTN PageIndex, UINTN Position, CONTROL_INFO **Control);

/// The page's control count; the page lookup's failure otherwise.
EFI_STATUS PageGetControlCount(UINTN PageIndex, UINTN *Count);

/// TRUE when the page is in the visited list.
BOOLEAN VisitedPagesContains(UINTN PageIndex);

/**
  Appends a page to the visited list (growing it by 50 entries when full).

  @retval EFI_SUCCESS           Listed.
  @retval EFI_OUT_OF_RESOURCES  The list could not grow; the page stays unlisted.
**/
EFI_STATUS VisitedPagesAdd(UINTN PageIndex);

/// Empties the visited list (the caller of a page-wise save or discard, when done).
VOID VisitedPagesClear(VOID);
