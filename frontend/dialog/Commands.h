/** @file
  Setup's function keys (gHotkeyTable) and the numbered commands the
  engine's exit page and the front end share (gCommandTable).
**/
#pragma once

#include "boot/bootmgr/SetupActions.h"
#include "platform/uefi/Protocol/KeyCode.h"

/// A hot key's handler; its arguments are not used.
typedef VOID (*HOTKEY_HANDLER)(VOID *Container, VOID *HotKey, VOID *Cookie);

/// One row of gHotkeyTable (24 bytes).
typedef struct {
  UINT16 ScanCode;
  UINT16 UnicodeChar;
  UINT32 ShiftState;
  HOTKEY_HANDLER Handler;
  UINT32 EngineFlag; ///< kept by the engine's hot-key objects only
  UINT32 Reserved;
} HOTKEY_DEF;

static_assert(sizeof(HOTKEY_DEF) == 24, "a hot-key row is 24 bytes");

#define HOTKEY_COUNT 11
extern const HOTKEY_DEF gHotkeyTable[HOTKEY_COUNT];

/// The command table: 39, 1, 2, 9, 10, 3, 4, 5, 6, 7, then the end row.
extern const SETUP_COMMAND gSetupCommands[];

/**
  Runs the handler of every row of gHotkeyTable whose scan code and
  character equal Key's and whose shift state Key's matches (all of them,
  in table order).

  @return FALSE always (the key goes on to the rest of the bridge).
**/
BOOLEAN OnSetupHotkey(IN const KEY_RECORD *Key);

/// The command handlers: each shows its question on the dialog page (9 the Save & reset page).
EFI_STATUS EFIAPI OnSaveAndExitCommand(VOID);
EFI_STATUS EFIAPI OnExitWithoutSavingCommand(VOID);
EFI_STATUS EFIAPI OnSaveAndResetCommand(VOID);
EFI_STATUS EFIAPI OnResetWithoutSavingCommand(VOID);
EFI_STATUS EFIAPI OnSaveValuesCommand(VOID);
EFI_STATUS EFIAPI OnLoadPreviousValuesCommand(VOID);
EFI_STATUS EFIAPI OnLoadOptimizedDefaultsCommand(VOID);
EFI_STATUS EFIAPI OnSaveUserDefaultsCommand(VOID);
EFI_STATUS EFIAPI OnRestoreUserDefaultsCommand(VOID);
/// Command 39: the flash utility. @return Its status.
EFI_STATUS EFIAPI OnFlashUtilityCommand(VOID);

/// The hot keys this part handles (on the pages their table rows name).
VOID OnEscKey(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF10Key(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF2Key(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF5Key(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF1Key(VOID *Container, VOID *HotKey, VOID *Cookie);
/// The keys whose pages come with their own parts; nothing until then.
VOID OnF3Key(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF6Key(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF7Key(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF8Key(VOID *Container, VOID *HotKey, VOID *Cookie);
VOID OnF12Key(VOID *Container, VOID *HotKey, VOID *Cookie);
