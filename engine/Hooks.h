/** @file
  The hook table: the engine's customisation point. Each hook ID names a moment
  of the engine's work; the table lists, per ID, the routines that run then, in
  order. A call site names the ID and a default; the default runs, once, only
  when the table has no row for the ID.

  The table is an array of 64-bit words. A row (HOOK_ENTRY) is the ID, the
  address of the ID's hook point routine, then the addresses of its
  implementations. A row ends at the next ID word or at a 0 word; the table
  ends with HOOK_TABLE_END, the empty method and a 0 word.

  The rows name routines of every layer (boot flow, front end), which the engine
  may not reach, so the table itself is defined where all of them are visible
  (frontend/HookTable.cpp) and handed to the engine once at driver entry with
  HookSetTable. Until then every ID counts as absent and call sites run their
  defaults.
**/
#pragma once

#include "engine/ui/KeyRecord.h"
#include "platform/uefi/Uefi.h"

// Hook IDs, in table order.
#define HOOK_TABLE_END 0xFFFF0000u
#define HOOK_SHOW_POST_LOGO 0xFFFF0001u
#define HOOK_POST_PASSWORD 0xFFFF0002u
#define HOOK_ENTER_SETUP 0xFFFF0003u
#define HOOK_BEFORE_BOOT 0xFFFF0004u
#define HOOK_ENGINE_STARTED 0xFFFF0005u
#define HOOK_POST_HANDSHAKE 0xFFFF0006u
#define HOOK_MAP_KEY 0xFFFF0007u
#define HOOK_CHECK_POST_KEYS 0xFFFF0008u
#define HOOK_BEFORE_LEGACY_BOOT 0xFFFF0009u
#define HOOK_AFTER_LEGACY_BOOT 0xFFFF000Au
#define HOOK_BEFORE_EFI_BOOT 0xFFFF000Bu
#define HOOK_AFTER_EFI_BOOT 0xFFFF000Cu
#define HOOK_AFTER_SAVE 0xFFFF000Du
#define HOOK_AFTER_LOAD_DEFAULTS 0xFFFF000Eu
#define HOOK_POST_WAIT_IDLE 0xFFFF000Fu
#define HOOK_SPARE_10 0xFFFF0010u
#define HOOK_SPARE_11 0xFFFF0011u
#define HOOK_SPARE_12 0xFFFF0012u
#define HOOK_SPARE_13 0xFFFF0013u
#define HOOK_ENCODE_PASSWORD 0xFFFF0014u
#define HOOK_GET_COLORS 0xFFFF0015u
#define HOOK_KEY_REJECTED 0xFFFF0016u
#define HOOK_AFTER_RESTORE_USER_DEFAULTS 0xFFFF0017u
#define HOOK_AFTER_BUILD_DEFAULTS 0xFFFF0018u
#define HOOK_AFTER_DISCARD 0xFFFF0019u
#define HOOK_AFTER_VALUE_CHANGE 0xFFFF001Au
#define HOOK_BOOT_MENU 0xFFFF001Bu
#define HOOK_BBS_POPUP 0xFFFF001Cu
#define HOOK_LOAD_DEFAULTS 0xFFFF001Du
#define HOOK_BEFORE_RESET 0xFFFF001Eu
#define HOOK_MAP_CLICK 0xFFFF001Fu
#define HOOK_BOOT_FROM_SETUP 0xFFFF0020u
#define HOOK_AFTER_SIGN_ON 0xFFFF0021u
#define HOOK_AFTER_FORMS_PARSED 0xFFFF0022u
#define HOOK_SHOW_POST_SCREEN 0xFFFF0023u
#define HOOK_SPARE_24 0xFFFF0024u
#define HOOK_LOGO_DISMISSED 0xFFFF0025u
#define HOOK_SETUP_READY 0xFFFF0026u
#define HOOK_SPARE_27 0xFFFF0027u

#define HOOK_FIRST_ID HOOK_SHOW_POST_LOGO
#define HOOK_LAST_ID HOOK_SPARE_27

/// A table word that starts a row: 0xFFFF in bits 16-31 and nothing above.
#define HOOK_IS_ID_WORD(Word) (((UINT64)(Word) >> 16) == 0xFFFFu)

/// The word of a routine's address.
#define HOOK_ADDRESS(Routine) reinterpret_cast<UINT64>(&(Routine))

/// The word of an implementation that must have the runner's shape (a
/// HOOK_*_ROUTINE type): a routine of another shape does not compile.
#define HOOK_IMPL(Shape, Routine) reinterpret_cast<UINT64>(static_cast<Shape>(&(Routine)))

/// The two head words of a row: its ID and its hook point routine. The
/// implementations' words (HOOK_ADDRESS) follow in running order.
#define HOOK_ENTRY(Id, HookPoint) (UINT64)(Id), HOOK_ADDRESS(HookPoint)

// Routine shapes, one per runner. An implementation of an ID has exactly the
// shape of the ID's runner.

/// Runs without arguments; the result is ignored, or its low byte counts (HOOK_POST_PASSWORD).
typedef EFI_STATUS(EFIAPI *HOOK_ROUTINE)(VOID);
/// Gets the call's object; the last result is the call's result.
typedef EFI_STATUS(EFIAPI *HOOK_OBJECT_ROUTINE)(IN VOID *Object);
/// Gets the call's two arguments; results are ignored.
typedef EFI_STATUS(EFIAPI *HOOK_ARGS_ROUTINE)(IN VOID *First, IN VOID *Second);
/// Maps its own copy of a key record to an action code.
typedef UI_KEY(EFIAPI *HOOK_MAP_KEY_ROUTINE)(IN KEY_RECORD *Key);
/// Maps a click record (NULL possible) to an action code.
typedef UI_KEY(EFIAPI *HOOK_MAP_CLICK_ROUTINE)(IN CLICK_RECORD *Click);
/// Writes the colour attributes whose output address is not NULL.
typedef EFI_STATUS(EFIAPI *HOOK_GET_COLORS_ROUTINE)(
    OUT UINT8 *Colour1, OUT UINT8 *Colour2, OUT UINT8 *Colour3, OUT UINT8 *Colour4,
    OUT UINT8 *Colour5, OUT UINT8 *Colour6, OUT UINT8 *Colour7, OUT UINT8 *Colour8,
    OUT UINT8 *Colour9, OUT UINT8 *Colour10, OUT UINT8 *Colour11, OUT UINT8 *Colour12,
    OUT UINT8 *Colour13, OUT UINT8 *Colour14, OUT UINT8 *Colour15);

/**
  Hands the engine the hook table that every runner reads from now on. The
  driver entry calls it once, before anything runs a hook.

  @param Table  The table (gHookTable), or NULL to make every ID absent.
**/
VOID HookSetTable(IN const UINT64 *Table);

/// The table the runners read, NULL before HookSetTable.
const UINT64 *HookGetTable(VOID);

/**
  Finds the row of a hook ID.

  @param HookId      The ID.
  @param FirstIndex  Out: index of the row's first implementation word (0 when absent).
  @param LastIndex   Out: index of its last implementation word; FirstIndex - 1
                     for a row without implementations.
  @return FirstIndex: 0 when the table has no row for the ID, never 0 otherwise.
**/
UINTN EFIAPI HookFind(IN UINT32 HookId, OUT UINTN *FirstIndex OPTIONAL,
                      OUT UINTN *LastIndex OPTIONAL);

/**
  Runs every implementation of an ID without arguments, in table order.

  @param HookId   The ID.
  @param Default  Runs once when the ID has no row; NULL for none.
**/
VOID EFIAPI HookRunAll(IN UINT32 HookId, IN HOOK_ROUTINE Default OPTIONAL);

/**
  Runs every implementation of an ID with one object.

  @return The last implementation's result; EFI_SUCCESS for a row without
          implementations; the default's result when the ID has no row
          (EFI_SUCCESS without a default).
**/
EFI_STATUS EFIAPI HookRunAllWithObject(IN UINT32 HookId, IN HOOK_OBJECT_ROUTINE Default OPTIONAL,
                                       IN VOID *Object);

/// Runs every implementation of an ID with both arguments; results are ignored.
VOID EFIAPI HookRunAllWithArgs(IN UINT32 HookId, IN HOOK_ARGS_ROUTINE Default OPTIONAL,
                               IN VOID *First, IN VOID *Second);

/**
  Runs every implementation of an ID without arguments and ORs the low bytes of
  their results (the password hook's "a prompt succeeded" byte).

  @return The ORed low bytes; the default's low byte when the ID has no row
          (0 without a default).
**/
UINT8 EFIAPI HookRunAllOrLowBytes(IN UINT32 HookId, IN HOOK_ROUTINE Default OPTIONAL);

/**
  The empty method: the table's placeholder implementation and its end
  marker's word. It reads no argument, and under the x64 calling convention
  the caller owns the argument registers and stack, so it stands in rows of
  every shape.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI HookEmptyMethod(VOID);

// Hook points of the engine: one routine per ID whose default lies in the
// engine. The hook points whose defaults belong to the boot flow are in
// boot/BootHooks.h.

/**
  HOOK_MAP_KEY. The caller's record is copied once; every implementation gets
  its own fresh copy of it, so none sees another's changes.

  @return The last implementation's action code; KeyToUiKey of a copy when the
          ID has no row; 0 for a NULL record or a row without implementations.
**/
UI_KEY EFIAPI HookMapKey(IN KEY_RECORD *Key);

/**
  HOOK_GET_COLORS: every implementation gets all fifteen outputs.

  @return The last implementation's result; UiGetColour's when the ID has no row.
**/
EFI_STATUS EFIAPI HookGetColors(OUT UINT8 *Colour1, OUT UINT8 *Colour2, OUT UINT8 *Colour3,
                                OUT UINT8 *Colour4, OUT UINT8 *Colour5, OUT UINT8 *Colour6,
                                OUT UINT8 *Colour7, OUT UINT8 *Colour8, OUT UINT8 *Colour9,
                                OUT UINT8 *Colour10, OUT UINT8 *Colour11, OUT UINT8 *Colour12,
                                OUT UINT8 *Colour13, OUT UINT8 *Colour14, OUT UINT8 *Colour15);

/**
  HOOK_MAP_CLICK: every implementation gets the same record.

  @return The last implementation's action code; ClickToUiKey's when the ID has
          no row; 0 for a row without implementations.
**/
UI_KEY EFIAPI HookMapClick(IN CLICK_RECORD *Click OPTIONAL);

/// HOOK_LOAD_DEFAULTS with a default array and a confirmation record (or NULL).
VOID EFIAPI HookLoadDefaults(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL);

/// The default of HOOK_LOAD_DEFAULTS: VarCacheLoadDefaults with both arguments.
EFI_STATUS EFIAPI HookLoadDefaultsDefault(IN VOID *DefaultArray, IN VOID *Confirmation OPTIONAL);

/// HOOK_ENCODE_PASSWORD (default PwdEncodeDefault) on a CHAR16 buffer of Size bytes.
VOID EFIAPI HookEncodePassword(IN OUT VOID *Buffer, IN VOID *Size);

// The hook points below run their ID through the runner named; their defaults
// are the empty method unless said.
VOID EFIAPI HookBeforeBoot(VOID);
VOID EFIAPI HookPostHandshake(VOID);
VOID EFIAPI HookBeforeLegacyBoot(VOID);
VOID EFIAPI HookAfterLegacyBoot(VOID);
VOID EFIAPI HookAfterEfiBoot(VOID);
VOID EFIAPI HookAfterSave(VOID);
VOID EFIAPI HookAfterLoadDefaults(VOID);
VOID EFIAPI HookPostWaitIdle(VOID);
/// HookRunAllWithObject, default ObjectNoop.
EFI_STATUS EFIAPI HookSpare10(IN VOID *Object);
EFI_STATUS EFIAPI HookSpare11(IN VOID *Object);
EFI_STATUS EFIAPI HookSpare12(IN VOID *Object);
EFI_STATUS EFIAPI HookSpare13(IN VOID *Object);
VOID EFIAPI HookKeyRejected(VOID);
VOID EFIAPI HookAfterRestoreUserDefaults(VOID);
VOID EFIAPI HookAfterBuildDefaults(VOID);
VOID EFIAPI HookAfterDiscard(VOID);
VOID EFIAPI HookAfterValueChange(VOID);
VOID EFIAPI HookBeforeReset(VOID);
VOID EFIAPI HookBootFromSetup(VOID);
VOID EFIAPI HookAfterSignOn(VOID);
/// Default PageTableApplyFixups.
VOID EFIAPI HookAfterFormsParsed(VOID);
VOID EFIAPI HookShowPostScreen(VOID);
/// HookRunAllWithArgs.
VOID EFIAPI HookSpare24(IN VOID *First, IN VOID *Second);
VOID EFIAPI HookLogoDismissed(VOID);
VOID EFIAPI HookSetupReady(VOID);
VOID EFIAPI HookSpare27(VOID);
