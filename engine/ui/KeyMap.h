/** @file
  The engine's default key map, click map and colour set: the defaults (and the
  only rows) of HOOK_MAP_KEY, HOOK_MAP_CLICK and HOOK_GET_COLORS.
**/
#pragma once

#include "engine/ui/KeyRecord.h"

/**
  Maps a key to the engine's action code.

  @return The action code; 0 when the key means nothing to the engine.
**/
UI_KEY EFIAPI KeyToUiKey(IN KEY_RECORD *Key);

/**
  Maps a click to the engine's action code.

  @return The action code; 0 for an unknown click kind or a NULL record.
**/
UI_KEY EFIAPI ClickToUiKey(IN CLICK_RECORD *Click OPTIONAL);

/**
  Hands out the engine's colour set: writes each attribute byte whose output is
  not NULL.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI UiGetColour(OUT UINT8 *Colour1, OUT UINT8 *Colour2, OUT UINT8 *Colour3,
                              OUT UINT8 *Colour4, OUT UINT8 *Colour5, OUT UINT8 *Colour6,
                              OUT UINT8 *Colour7, OUT UINT8 *Colour8, OUT UINT8 *Colour9,
                              OUT UINT8 *Colour10, OUT UINT8 *Colour11, OUT UINT8 *Colour12,
                              OUT UINT8 *Colour13, OUT UINT8 *Colour14, OUT UINT8 *Colour15);
