/** @file
  The engine's default key map, click map and colour set.
**/
#include "engine/ui/KeyMap.h"

#include "engine/Hooks.h"
#include "platform/Memory.h"

// Translates key and click records into UI action codes and hands out a set of colour attributes,
// working from constant tables. A key is compared with the map's rows in order, and only when none
// matches is its character classed as a letter or digit. The colour lookup by number asks the
// colour hook instead of reading the table.
#define SHIFT_EITHER (EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED)

// A row with shift state 0 matches only when no modifier or other state bit is set, so Tab with
// Shift passes over the UI_KEY_NEXT row and reaches UI_KEY_PREVIOUS.
const KEY_ACTION_ROW gKeyActionMap[18] = {
    {UI_KEY_SELECT, 0, CHAR_CARRIAGE_RETURN, 0, 0, 0},
    {UI_KEY_NEXT, 0, CHAR_TAB, 0, 0, 0},
    {UI_KEY_PREVIOUS, 0, CHAR_TAB, 0, 0, SHIFT_EITHER},
    {UI_KEY_BACKSPACE, 0, CHAR_BACKSPACE, 0, 0, 0},
    {UI_KEY_MINUS, 0, u'-', 0, 0, 0},
    {UI_KEY_SPACE, 0, u' ', 0, 0, 0},
    {UI_KEY_PLUS, 0, u'+', 0, 0, 0},
    {UI_KEY_LEFT, 0, 0, SCAN_LEFT, 0, 0},
    {UI_KEY_RIGHT, 0, 0, SCAN_RIGHT, 0, 0},
    {UI_KEY_UP, 0, 0, SCAN_UP, 0, 0},
    {UI_KEY_DOWN, 0, 0, SCAN_DOWN, 0, 0},
    {UI_KEY_ESCAPE, 0, 0, SCAN_ESC, 0, 0},
    {UI_KEY_PAGE_UP, 0, 0, SCAN_PAGE_UP, 0, 0},
    {UI_KEY_PAGE_DOWN, 0, 0, SCAN_PAGE_DOWN, 0, 0},
    {UI_KEY_HELP_UP, 0, u'k', 0, 0, 0},
    {UI_KEY_HELP_DOWN, 0, u'm', 0, 0, 0},
    {UI_KEY_HOME, 0, 0, SCAN_HOME, 0, 0},
    {UI_KEY_END, 0, 0, SCAN_END, 0, 0},
};

const UINT8 gUiColours[UI_COLOUR_COUNT] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                           0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};

// Settles each either-side pair first, then compares what is left exactly. With SHIFT_EITHER
// wanted, a key holding left shift (2) meets 3; the pair is cleared on both sides and 0 equals 0.
// With left control held too, 8 remains against 0 and the match fails.
BOOLEAN KeyMatchShiftState(UINT32 KeyState, UINT32 WantedState) {
  static const UINT32 Pairs[] = {EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED,
                                 EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED,
                                 EFI_LEFT_ALT_PRESSED | EFI_RIGHT_ALT_PRESSED,
                                 EFI_LEFT_LOGO_PRESSED | EFI_RIGHT_LOGO_PRESSED};
  UINT32 Key = KeyState & ~EFI_SHIFT_STATE_VALID;
  UINT32 Wanted = WantedState & ~EFI_SHIFT_STATE_VALID;
  if (Key == Wanted) {
    return TRUE;
  }
  for (UINTN Index = 0; Index < sizeof(Pairs) / sizeof(Pairs[0]); Index++) {
    // A wanted state naming just one side of a pair is left alone here, so the final comparison
    // demands that very side.
    if ((Wanted & Pairs[Index]) != Pairs[Index]) {
      continue;
    }
    if ((Key & Pairs[Index]) == 0) {
      return FALSE;
    }
    Key &= ~Pairs[Index];
    Wanted &= ~Pairs[Index];
  }
  return Key == Wanted;
}

UI_KEY EFIAPI KeyToUiKey(IN KEY_RECORD *Key) {
  if (Key == nullptr) {
    return UI_KEY_NONE;
  }
  KEY_RECORD Copy;
  CopyMem(&Copy, Key, sizeof(Copy));
  for (UINTN Index = 0; Index < sizeof(gKeyActionMap) / sizeof(gKeyActionMap[0]); Index++) {
    const KEY_ACTION_ROW *Row = &gKeyActionMap[Index];
    if (KeyMatchShiftState(Copy.KeyShiftState, Row->ShiftState) &&
        Copy.UnicodeChar == Row->UnicodeChar && Copy.ScanCode == Row->ScanCode) {
      return Row->UiKey;
    }
  }
  // Shift state plays no part from here on: Control with 'a' still gives UI_KEY_LETTER. Unmodified
  // 'k' and 'm' do not get this far, as their help rows match first.
  CHAR16 C = Copy.UnicodeChar;
  if ((C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z')) {
    return UI_KEY_LETTER;
  }
  if (C >= u'0' && C <= u'9') {
    return UI_KEY_DIGIT;
  }
  return UI_KEY_NONE;
}

// Right and double clicks give the same codes as Escape and Enter, so code acting on these codes
// can treat mouse and keyboard alike.
UI_KEY EFIAPI ClickToUiKey(IN CLICK_RECORD *Click OPTIONAL) {
  if (Click == nullptr) {
    return UI_KEY_NONE;
  }
  switch (Click->ClickKind) {
  case CLICK_KIND_RIGHT:
    return UI_KEY_ESCAPE;
  case CLICK_KIND_LEFT:
    return UI_KEY_CLICK;
  case CLICK_KIND_DOUBLE:
    return UI_KEY_SELECT;
  case CLICK_KIND_DRAG:
    return UI_KEY_CLICK_DRAG;
  case CLICK_KIND_WHEEL:
    return UI_KEY_CLICK_OTHER;
  default:
    return UI_KEY_NONE;
  }
}

EFI_STATUS EFIAPI UiGetColour(OUT UINT8 *Colour1, OUT UINT8 *Colour2, OUT UINT8 *Colour3,
                              OUT UINT8 *Colour4, OUT UINT8 *Colour5, OUT UINT8 *Colour6,
                              OUT UINT8 *Colour7, OUT UINT8 *Colour8, OUT UINT8 *Colour9,
                              OUT UINT8 *Colour10, OUT UINT8 *Colour11, OUT UINT8 *Colour12,
                              OUT UINT8 *Colour13, OUT UINT8 *Colour14, OUT UINT8 *Colour15) {
  // The pointers must stand in table order, since the loop pairs them with gUiColours by index.
  UINT8 *Outputs[UI_COLOUR_COUNT] = {Colour1,  Colour2,  Colour3,  Colour4,  Colour5,
                                     Colour6,  Colour7,  Colour8,  Colour9,  Colour10,
                                     Colour11, Colour12, Colour13, Colour14, Colour15};
  for (UINTN Index = 0; Index < UI_COLOUR_COUNT; Index++) {
    if (Outputs[Index] != nullptr) {
      *Outputs[Index] = gUiColours[Index];
    }
  }
  return EFI_SUCCESS;
}

UINT8 UiColour(UINTN Output) {
  if (Output < 1 || Output > UI_COLOUR_COUNT) {
    return 0;
  }
  // Starts zeroed because the hook's result is not checked: an output it leaves unwritten reads as
  // 0.
  UINT8 Colours[UI_COLOUR_COUNT] = {};
  HookGetColors(&Colours[0], &Colours[1], &Colours[2], &Colours[3], &Colours[4], &Colours[5],
                &Colours[6], &Colours[7], &Colours[8], &Colours[9], &Colours[10], &Colours[11],
                &Colours[12], &Colours[13], &Colours[14]);
  // Outputs count from 1: with the default set, output 2 reads index 1, which is 0x08.
  return Colours[Output - 1];
}
