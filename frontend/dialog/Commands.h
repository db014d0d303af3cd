/** @file
  Setup's function keys (gHotkeyTable) and the numbered commands the
  engine's exit page and the front end share (gCommandTable).
**/
#pragma once

#include "boot/bootmgr/SetupActions.h"
#include "engine/ui/UiObject.h"
#include "platform/uefi/Protocol/KeyCode.h"

// HOTKEY_DEF is the engine's hot-key row; its flag is kept by the engine's
// hot-key objects only, and a handler's arguments (container, hot key,
// cookie) are not used.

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

/// The hot keys this part handles (on the pages their table rows name); EFI_SUCCESS always.
EFI_STATUS EFIAPI OnEscKey(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
EFI_STATUS EFIAPI OnF10Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
EFI_STATUS EFIAPI OnF2Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
EFI_STATUS EFIAPI OnF5Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
EFI_STATUS EFIAPI OnF1Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
/// F6: the R-Fan Control page (from Advanced Mode or ZO Mode); EFI_SUCCESS always.
EFI_STATUS EFIAPI OnF6Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
/// F7: between Advanced Mode and ZO Mode; EFI_SUCCESS always.
EFI_STATUS EFIAPI OnF7Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
/// F8: the boot menu popup on the ZO Mode page; EFI_SUCCESS always.
EFI_STATUS EFIAPI OnF8Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
/// The keys whose pages come with their own parts; nothing until then.
EFI_STATUS EFIAPI OnF3Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
EFI_STATUS EFIAPI OnF12Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie);
