/** @file
  The driver's hook table. It names routines of the engine, the boot flow and
  the front end, so it is defined here, where all of them are visible; the
  driver entry hands it to the engine's runners with HookSetTable before
  anything runs a hook.
**/
#pragma once

#include "engine/Hooks.h"

/// Rows of HOOK_ENTRY words, then HOOK_TABLE_END, the empty method and 0. Read only.
extern const UINT64 gHookTable[];

/// Number of words in gHookTable, the end marker included.
extern const UINTN gHookTableWords;
