/** @file
  What the bridge's own files share: running a row record's handlers and
  leaving the setup screen for a boot and coming back to it.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"

/// The screen as it was before a boot: its resolution, to come back to.
struct BRIDGE_BOOT_SCREEN {
  UINTN Width;
  UINTN Height;
};

/// Runs the row handler of a front-end row's record (a ROW_RECORD_EX's or a ROW_RECORD's).
VOID BridgeRunRowHandler(NodeBinding *Binding, VOID *Data);

/// Runs the list handler of a ROW_RECORD_EX row with Data as its event; others do nothing.
VOID BridgeRunListHandler(NodeBinding *Binding, VOID *Data);

/// Saves the screen and its resolution and hands the pointer over, before a boot.
VOID BridgeBeginBoot(BRIDGE_BOOT_SCREEN *Screen);

/**
  After a boot came back: the pointer taken back, the resolution and the
  screen restored, the main page refreshed and shown with gReturnBinding.
**/
VOID BridgeEndBoot(const BRIDGE_BOOT_SCREEN *Screen);
