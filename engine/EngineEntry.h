/** @file
  The engine's entry and its one tear-down routine.

  The entry installs the POST side's post-manager and logo-invalidate
  interfaces and registers its console notifications, but the POST side
  (boot/) sits above the engine, which may not reach it. As with the hook
  table, the driver entry, which sees every layer, hands the engine those
  pieces once through its services record (engine/Services.h) before it
  calls EngineEntry.
**/
#pragma once

#include "engine/Services.h"
#include "platform/uefi/Uefi.h"

// POST_STATE values (the POST side owns their meaning; the engine reads them).
#define POST_STATE_START 0
#define POST_STATE_TEXT_VIEW 1
#define POST_STATE_LOGO 2
#define POST_STATE_READY 3
#define POST_STATE_SETUP_ENTERED 4
#define POST_STATE_SETUP_RUNNING 5 ///< also while the boot launch shows a failure popup
#define POST_STATE_FLOW_SETUP 6
#define POST_STATE_BOOTING 7

/// The POST state word.
extern UINTN gPostState;
/// Handshakes in progress (a nested handshake only offers setup).
extern UINTN gBootFlowDepth;
/// The handle carrying the engine's three protocols; NULL until the first install.
extern EFI_HANDLE gEngineHandle;

/**
  Brings the engine up: registers the driver's strings, locates HII, loads and
  parses the setup data, builds the variable cache, runs HOOK_ENGINE_STARTED,
  installs the post-manager, Form Browser 2 and logo-invalidate protocols on
  gEngineHandle and registers the console notifications.

  A missing HII package list on the image and failing screen buffers are
  ignored; the engine starts without them.

  @retval EFI_SUCCESS  The engine is up.
  @return HiiLocateProtocols' failure (nothing undone); LoadSetupData's or
          ParseSetupData's failure (after EngineCleanup); VarCacheLoad's
          failure (nothing undone); the console notifications' failure
          (the three protocols are uninstalled again).
**/
EFI_STATUS EFIAPI EngineEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

/**
  Tears the engine's run-time state down: the variable cache, the form
  tables, the glyph-width cache; then resets and clears the console output.
  The protocols, the defaults and the NVRAM copy stay.

  @param Status  What the caller wants to report.
  @return Status, unchanged.
**/
EFI_STATUS EngineCleanup(IN EFI_STATUS Status);
