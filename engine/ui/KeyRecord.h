/** @file
  The input records the engine's key and click mapping works on, and the
  action code they map to.
**/
#pragma once

#include "platform/uefi/Protocol/KeyCode.h"

/// The engine's action code for a key or a click (0 none, 1-4 arrows, 9 select,
/// 13 escape, 20-22 click kinds ...); the text UI and the widget framework's key
/// dispatch share the codes.
typedef UINT32 UI_KEY;

/// The payload of a click action: where it happened and what kind it was.
typedef struct {
  UINT32 Row;
  UINT32 Column;
  UINT32 ClickKind;
} CLICK_RECORD;

static_assert(sizeof(CLICK_RECORD) == 12, "CLICK_RECORD is three u32");
