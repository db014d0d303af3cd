/** @file
  The engine's default key map, click map and colour set: the defaults (and the
  only rows) of HOOK_MAP_KEY, HOOK_MAP_CLICK and HOOK_GET_COLORS.
**/
#pragma once

#include "engine/ui/KeyRecord.h"

// UI_KEY action codes.
#define UI_KEY_NONE 0
#define UI_KEY_LEFT 1
#define UI_KEY_RIGHT 2
#define UI_KEY_UP 3
#define UI_KEY_DOWN 4
#define UI_KEY_PAGE_UP 5
#define UI_KEY_PAGE_DOWN 6
#define UI_KEY_NEXT 7
#define UI_KEY_PREVIOUS 8
#define UI_KEY_SELECT 9
#define UI_KEY_PLUS 10
#define UI_KEY_MINUS 11
#define UI_KEY_BACKSPACE 12
#define UI_KEY_ESCAPE 13
#define UI_KEY_LETTER 14
#define UI_KEY_DIGIT 15
#define UI_KEY_HELP_UP 16
#define UI_KEY_HELP_DOWN 17
#define UI_KEY_HOME 18
#define UI_KEY_END 19
#define UI_KEY_CLICK 20
#define UI_KEY_CLICK_DRAG 21
#define UI_KEY_CLICK_OTHER 22
#define UI_KEY_SPACE 24

// Click kinds a click action carries, as ClickToUiKey reads them.
#define CLICK_KIND_RIGHT 1  ///< right button: cancel
#define CLICK_KIND_LEFT 2   ///< left button pressed
#define CLICK_KIND_DOUBLE 4 ///< left button double click: select
#define CLICK_KIND_DRAG 6   ///< moved with the left button held
#define CLICK_KIND_WHEEL 9  ///< wheel step

/// Number of attribute bytes in the engine's colour set.
#define UI_COLOUR_COUNT 15

/// One row of the key map: which key (character, scan code, shift state) gives
/// which action code.
typedef struct {
  UINT8 UiKey;
  UINT8 Reserved;
  CHAR16 UnicodeChar;
  UINT16 ScanCode;
  UINT16 Reserved2;
  UINT32 ShiftState;
} KEY_ACTION_ROW;

static_assert(sizeof(KEY_ACTION_ROW) == 12, "a key-map row is 12 bytes");

/// The key map, in search order.
extern const KEY_ACTION_ROW gKeyActionMap[18];

/// The engine's colour set, output 1 first.
extern const UINT8 gUiColours[UI_COLOUR_COUNT];

/**
  Whether a key's shift state satisfies a wanted one: the state-valid bit is
  ignored on both sides; a modifier pair (shift, control, alt, logo) that the
  wanted state holds on both sides accepts either side in the key; all other
  bits must be equal.
**/
BOOLEAN KeyMatchShiftState(UINT32 KeyState, UINT32 WantedState);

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

/**
  One attribute byte of the colour set as HOOK_GET_COLORS hands it out (so a
  hook row that replaces the set is honoured).

  @param Output  1 .. UI_COLOUR_COUNT.

  @return The byte; 0 for an output out of range.
**/
UINT8 UiColour(UINTN Output);
