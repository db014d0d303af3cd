// Key names and the US keyboard: which record a person produces by pressing
// a named key, a key with modifiers, or typing a character.
#include "sim/console/ConsoleInternal.h"

#include <cctype>
#include <cstring>

namespace sim {

namespace {

// Each row is one accepted spelling, so an alias such as "esc" and "escape" repeats the same key
// data. Names have to be lower case: LookupKeyName lowers the text it is given and then compares
// it exactly.
struct NAMED_KEY {
  const char *Name;
  UINT16 ScanCode;
  CHAR16 Char;
  UINT32 Position;
  UINT8 Ps2;       // 0: no PS/2 make code
  UINT32 Modifier; // a modifier key: its shift-state bit
  bool Lock;       // Caps, Num or Scroll Lock
};

// A modifier name is looked up here when it is the last part of a key name, as in "shift" alone.
// In front of a '+' the same name is looked up in kModifiers, so the bits in the two tables have
// to agree. Left and right Ctrl share the code 0x1D, as the two Alt keys share 0x38; Position and
// Modifier tell them apart.
const NAMED_KEY kNamedKeys[] = {
    {"esc", SCAN_ESC, 0, EfiKeyEsc, 0x01, 0, false},
    {"escape", SCAN_ESC, 0, EfiKeyEsc, 0x01, 0, false},
    {"f1", SCAN_F1, 0, EfiKeyF1, 0x3B, 0, false},
    {"f2", SCAN_F2, 0, EfiKeyF2, 0x3C, 0, false},
    {"f3", SCAN_F3, 0, EfiKeyF3, 0x3D, 0, false},
    {"f4", SCAN_F4, 0, EfiKeyF4, 0x3E, 0, false},
    {"f5", SCAN_F5, 0, EfiKeyF5, 0x3F, 0, false},
    {"f6", SCAN_F6, 0, EfiKeyF6, 0x40, 0, false},
    {"f7", SCAN_F7, 0, EfiKeyF7, 0x41, 0, false},
    {"f8", SCAN_F8, 0, EfiKeyF8, 0x42, 0, false},
    {"f9", SCAN_F9, 0, EfiKeyF9, 0x43, 0, false},
    {"f10", SCAN_F10, 0, EfiKeyF10, 0x44, 0, false},
    {"f11", SCAN_F11, 0, EfiKeyF11, 0x57, 0, false},
    {"f12", SCAN_F12, 0, EfiKeyF12, 0x58, 0, false},
    {"enter", 0, CHAR_CARRIAGE_RETURN, EfiKeyEnter, 0x1C, 0, false},
    {"return", 0, CHAR_CARRIAGE_RETURN, EfiKeyEnter, 0x1C, 0, false},
    {"tab", 0, CHAR_TAB, EfiKeyTab, 0x0F, 0, false},
    {"backspace", 0, CHAR_BACKSPACE, EfiKeyBackSpace, 0x0E, 0, false},
    {"bs", 0, CHAR_BACKSPACE, EfiKeyBackSpace, 0x0E, 0, false},
    {"space", 0, u' ', EfiKeySpaceBar, 0x39, 0, false},
    {"plus", 0, u'+', EfiKeyE12, 0x0D, 0, false},
    {"minus", 0, u'-', EfiKeyE11, 0x0C, 0, false},
    {"up", SCAN_UP, 0, EfiKeyUpArrow, 0x48, 0, false},
    {"down", SCAN_DOWN, 0, EfiKeyDownArrow, 0x50, 0, false},
    {"left", SCAN_LEFT, 0, EfiKeyLeftArrow, 0x4B, 0, false},
    {"right", SCAN_RIGHT, 0, EfiKeyRightArrow, 0x4D, 0, false},
    {"home", SCAN_HOME, 0, EfiKeyHome, 0x47, 0, false},
    {"end", SCAN_END, 0, EfiKeyEnd, 0x4F, 0, false},
    {"pageup", SCAN_PAGE_UP, 0, EfiKeyPgUp, 0x49, 0, false},
    {"pgup", SCAN_PAGE_UP, 0, EfiKeyPgUp, 0x49, 0, false},
    {"pagedown", SCAN_PAGE_DOWN, 0, EfiKeyPgDn, 0x51, 0, false},
    {"pgdn", SCAN_PAGE_DOWN, 0, EfiKeyPgDn, 0x51, 0, false},
    {"insert", SCAN_INSERT, 0, EfiKeyIns, 0x52, 0, false},
    {"ins", SCAN_INSERT, 0, EfiKeyIns, 0x52, 0, false},
    {"delete", SCAN_DELETE, 0, EfiKeyDel, 0x53, 0, false},
    {"del", SCAN_DELETE, 0, EfiKeyDel, 0x53, 0, false},
    {"pause", SCAN_PAUSE, 0, EfiKeyPause, 0, 0, false},
    {"shift", 0, 0, EfiKeyLShift, 0x2A, EFI_LEFT_SHIFT_PRESSED, false},
    {"lshift", 0, 0, EfiKeyLShift, 0x2A, EFI_LEFT_SHIFT_PRESSED, false},
    {"rshift", 0, 0, EfiKeyRShift, 0x36, EFI_RIGHT_SHIFT_PRESSED, false},
    {"ctrl", 0, 0, EfiKeyLCtrl, 0x1D, EFI_LEFT_CONTROL_PRESSED, false},
    {"lctrl", 0, 0, EfiKeyLCtrl, 0x1D, EFI_LEFT_CONTROL_PRESSED, false},
    {"rctrl", 0, 0, EfiKeyRCtrl, 0x1D, EFI_RIGHT_CONTROL_PRESSED, false},
    {"alt", 0, 0, EfiKeyLAlt, 0x38, EFI_LEFT_ALT_PRESSED, false},
    {"lalt", 0, 0, EfiKeyLAlt, 0x38, EFI_LEFT_ALT_PRESSED, false},
    {"ralt", 0, 0, EfiKeyA2, 0x38, EFI_RIGHT_ALT_PRESSED, false},
    {"altgr", 0, 0, EfiKeyA2, 0x38, EFI_RIGHT_ALT_PRESSED, false},
    {"logo", 0, 0, EfiKeyA0, 0x5B, EFI_LEFT_LOGO_PRESSED, false},
    {"llogo", 0, 0, EfiKeyA0, 0x5B, EFI_LEFT_LOGO_PRESSED, false},
    {"rlogo", 0, 0, EfiKeyA3, 0x5C, EFI_RIGHT_LOGO_PRESSED, false},
    {"menu", 0, 0, EfiKeyA4, 0x5D, EFI_MENU_KEY_PRESSED, false},
    {"capslock", 0, 0, EfiKeyCapsLock, 0x3A, 0, true},
    {"numlock", 0, 0, EfiKeyNLck, 0x45, 0, true},
    {"scrolllock", 0, 0, EfiKeySLck, 0x46, 0, true},
};

// The four character rows of a US keyboard: unshifted, shifted, the first
// key position and the PS/2 make codes.
struct KEY_ROW {
  // The two strings and the two arrays run in parallel: one index picks one physical key in all
  // four. Loops stop at the end of Plain, so the other three need at least as many entries.
  const char *Plain;
  const char *Shifted;
  // Holds one position for each character of Plain, found by the same index.
  const UINT32 *Positions;
  const UINT8 *Ps2;
};

const UINT32 kRowEPositions[] = {EfiKeyE0,  EfiKeyE1,  EfiKeyE2, EfiKeyE3, EfiKeyE4,
                                 EfiKeyE5,  EfiKeyE6,  EfiKeyE7, EfiKeyE8, EfiKeyE9,
                                 EfiKeyE10, EfiKeyE11, EfiKeyE12};
// The character '1' is at index 1 of its row, which gives EfiKeyE1 and code 0x02.
const UINT8 kRowEPs2[] = {0x29, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
const UINT32 kRowDPositions[] = {EfiKeyD1,  EfiKeyD2,  EfiKeyD3, EfiKeyD4, EfiKeyD5,
                                 EfiKeyD6,  EfiKeyD7,  EfiKeyD8, EfiKeyD9, EfiKeyD10,
                                 EfiKeyD11, EfiKeyD12, EfiKeyD13};
// The codes run on from 0x10 except for the last: backslash is 0x2B, because 0x1C belongs to
// Enter.
const UINT8 kRowDPs2[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                          0x17, 0x18, 0x19, 0x1A, 0x1B, 0x2B};
const UINT32 kRowCPositions[] = {EfiKeyC1, EfiKeyC2, EfiKeyC3, EfiKeyC4,  EfiKeyC5, EfiKeyC6,
                                 EfiKeyC7, EfiKeyC8, EfiKeyC9, EfiKeyC10, EfiKeyC11};
const UINT8 kRowCPs2[] = {0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
const UINT32 kRowBPositions[] = {EfiKeyB1, EfiKeyB2, EfiKeyB3, EfiKeyB4, EfiKeyB5,
                                 EfiKeyB6, EfiKeyB7, EfiKeyB8, EfiKeyB9, EfiKeyB10};
const UINT8 kRowBPs2[] = {0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};

// No character occurs twice in these strings, so the order of the rows does not affect a search.
// Space is in none of them and is handled apart in KeyForChar.
const KEY_ROW kRows[] = {
    {"`1234567890-=", "~!@#$%^&*()_+", kRowEPositions, kRowEPs2},
    {"qwertyuiop[]\\", "QWERTYUIOP{}|", kRowDPositions, kRowDPs2},
    {"asdfghjkl;'", "ASDFGHJKL:\"", kRowCPositions, kRowCPs2},
    {"zxcvbnm,./", "ZXCVBNM<>?", kRowBPositions, kRowBPs2},
};

// The names allowed in front of a '+'. A name that gives no side means the left key, except
// "altgr", which is the right Alt.
const struct {
  const char *Name;
  UINT32 Bit;
} kModifiers[] = {
    {"shift", EFI_LEFT_SHIFT_PRESSED},   {"lshift", EFI_LEFT_SHIFT_PRESSED},
    {"rshift", EFI_RIGHT_SHIFT_PRESSED}, {"ctrl", EFI_LEFT_CONTROL_PRESSED},
    {"lctrl", EFI_LEFT_CONTROL_PRESSED}, {"rctrl", EFI_RIGHT_CONTROL_PRESSED},
    {"alt", EFI_LEFT_ALT_PRESSED},       {"lalt", EFI_LEFT_ALT_PRESSED},
    {"ralt", EFI_RIGHT_ALT_PRESSED},     {"altgr", EFI_RIGHT_ALT_PRESSED},
    {"logo", EFI_LEFT_LOGO_PRESSED},     {"llogo", EFI_LEFT_LOGO_PRESSED},
    {"rlogo", EFI_RIGHT_LOGO_PRESSED},   {"menu", EFI_MENU_KEY_PRESSED},
};

// Serves both to detect either Shift key and to clear the two bits together.
constexpr UINT32 kShiftBits = EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;

std::string Lower(const std::string &Text) {
  std::string Out = Text;
  for (char &C : Out) {
    // The cast keeps bytes of UTF-8 text above 0x7F from reaching tolower as negative values, for
    // which its behaviour is undefined.
    C = (char)std::tolower((unsigned char)C);
  }
  return Out;
}

// The two VALID bits are set here, so callers add modifier and toggle bits with |= and must not
// assign over them. The position and the PS/2 code stay marked invalid until SetPosition runs.
KEY_RECORD NewRecord() {
  KEY_RECORD Key;
  std::memset(&Key, 0, sizeof(Key));
  Key.KeyShiftState = EFI_SHIFT_STATE_VALID;
  Key.KeyToggleState = EFI_TOGGLE_STATE_VALID;
  return Key;
}

void SetPosition(KEY_RECORD *Key, UINT32 Position, UINT8 Ps2) {
  Key->KeyPosition = Position;
  Key->KeyPositionValid = TRUE;
  Key->Ps2ScanCode = Ps2;
  // Pause has a position but a zero code, so only its position is marked valid.
  Key->Ps2ScanCodeValid = Ps2 != 0 ? TRUE : FALSE;
}

// A character that a shift modifier produces is reported as the character
// alone; other keys keep the shift bits (Shift+Tab, Shift+F10).
bool IsShiftAdjusted(CHAR16 C) {
  // Space, Tab, Enter and Backspace are at or below 0x20 and so keep their shift bits.
  return C > 0x20 && C != 0x7F;
}

} // namespace

// The record carries no modifier bits even for a shifted character: 'A' gives the character 'A' at
// EfiKeyC1 with code 0x1E, the same key as 'a'.
KEY_RECORD KeyForChar(CHAR16 C) {
  KEY_RECORD Key = NewRecord();
  Key.UnicodeChar = C;
  // A line feed is turned into a carriage return, so either line-end character in typed text
  // presses Enter.
  if (C == CHAR_CARRIAGE_RETURN || C == CHAR_LINEFEED) {
    Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
    SetPosition(&Key, EfiKeyEnter, 0x1C);
    return Key;
  }
  if (C == CHAR_TAB) {
    SetPosition(&Key, EfiKeyTab, 0x0F);
    return Key;
  }
  if (C == CHAR_BACKSPACE) {
    SetPosition(&Key, EfiKeyBackSpace, 0x0E);
    return Key;
  }
  if (C == u' ') {
    SetPosition(&Key, EfiKeySpaceBar, 0x39);
    return Key;
  }
  for (const KEY_ROW &Row : kRows) {
    for (size_t I = 0; Row.Plain[I] != 0; I++) {
      // Matching either string finds the physical key, while UnicodeChar keeps the character that
      // was asked for.
      if ((CHAR16)(unsigned char)Row.Plain[I] == C || (CHAR16)(unsigned char)Row.Shifted[I] == C) {
        SetPosition(&Key, Row.Positions[I], Row.Ps2[I]);
        return Key;
      }
    }
  }
  return Key; // a character no US key types: no position
}

// Writes *Key only on a match; an unknown name returns false and leaves it untouched.
bool LookupKeyName(const std::string &Name, KEY_RECORD *Key) {
  std::string Wanted = Lower(Name);
  for (const NAMED_KEY &Entry : kNamedKeys) {
    if (Wanted != Entry.Name) {
      continue;
    }
    KEY_RECORD Out = NewRecord();
    Out.ScanCode = Entry.ScanCode;
    Out.UnicodeChar = Entry.Char;
    // A modifier pressed by itself shows its own bit: "shift" gives no scan code and no character,
    // just EFI_LEFT_SHIFT_PRESSED.
    Out.KeyShiftState |= Entry.Modifier;
    SetPosition(&Out, Entry.Position, Entry.Ps2);
    // These entries have neither a scan code nor a character, so the flag marks the record as a
    // partial keystroke.
    if (Entry.Modifier != 0 || Entry.Lock) {
      Out.KeyToggleState |= EFI_KEY_STATE_EXPOSED;
    }
    *Key = Out;
    return true;
  }
  return false;
}

// The last part is the key and the parts before it are modifiers. On failure *Error is set and
// *Key is left as it was.
bool ParseKeyName(const std::string &Name, KEY_RECORD *Key, std::string *Error) {
  // Split at '+', keeping a '+' key itself ("+", "Ctrl++").
  std::vector<std::string> Parts;
  std::string Current;
  for (size_t I = 0; I < Name.size(); I++) {
    // A '+' separates only when text has been gathered before it. In "Ctrl++" the first one ends
    // "Ctrl" and the second finds Current empty, so it becomes the key itself.
    if (Name[I] == '+' && !Current.empty()) {
      Parts.push_back(Current);
      Current.clear();
    } else {
      Current += Name[I];
    }
  }
  // Pushed even when empty, so that "Ctrl+" ends in an empty part and is refused below.
  Parts.push_back(Current);
  if (Name.empty() || Parts.back().empty()) {
    *Error = "empty key name";
    return false;
  }
  UINT32 Modifiers = 0;
  for (size_t I = 0; I + 1 < Parts.size(); I++) {
    std::string Wanted = Lower(Parts[I]);
    bool Found = false;
    for (const auto &Modifier : kModifiers) {
      if (Wanted == Modifier.Name) {
        // Bits are combined with OR, so naming a modifier twice changes nothing.
        Modifiers |= Modifier.Bit;
        Found = true;
      }
    }
    if (!Found) {
      *Error = "unknown modifier '" + Parts[I] + "' in '" + Name + "'";
      return false;
    }
  }
  const std::string &Base = Parts.back();
  KEY_RECORD Out;
  std::u16string Wide = Utf8ToUtf16(Base);
  // Names are tried first, but they cannot hide a typed character, since the shortest names have
  // two letters.
  if (LookupKeyName(Base, &Out)) {
    // found by name
  } else if (Wide.size() == 1) {
    CHAR16 C = Wide[0];
    // The limit keeps the cast to char below from turning another character into an ASCII one.
    if ((Modifiers & kShiftBits) != 0 && C < 0x80) {
      // Shift+a is 'A' and Shift+1 is '!', as the keyboard makes them.
      for (const KEY_ROW &Row : kRows) {
        const char *Hit = std::strchr(Row.Plain, (char)C);
        // strchr also finds the terminating zero, so a zero character has to be excluded. Only
        // Plain is searched, which leaves an already shifted key such as "Shift+A" as 'A'.
        if (Hit != nullptr && C != 0) {
          C = (CHAR16)(unsigned char)Row.Shifted[Hit - Row.Plain];
          break;
        }
      }
    }
    Out = KeyForChar(C);
  } else {
    *Error = "unknown key '" + Base + "'";
    return false;
  }
  Out.KeyShiftState |= Modifiers;
  // "Ctrl+Shift+a" ends as 'A' with the Ctrl bit alone. "Shift+F10" has a scan code and
  // "Shift+Tab" a control character, so both keep Shift.
  if (Out.ScanCode == 0 && IsShiftAdjusted(Out.UnicodeChar)) {
    Out.KeyShiftState &= ~kShiftBits;
  }
  *Key = Out;
  return true;
}

} // namespace sim
