// The default key map, click map and colour set, and the shift-state match
// the key map relies on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>

#include "engine/Hooks.h"
#include "engine/ui/KeyMap.h"

namespace {

constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;

// Builds a record by hand, without the console. The default shift state is valid with no modifier
// held.
KEY_RECORD Key(UINT16 Scan, CHAR16 Char, UINT32 Shift = kValid) {
  KEY_RECORD Record = {};
  Record.ScanCode = Scan;
  Record.UnicodeChar = Char;
  Record.KeyShiftState = Shift;
  return Record;
}

struct KeyCase {
  const char *Name;
  UINT16 Scan;
  CHAR16 Char;
  UINT32 Shift;
  UI_KEY Expected;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing row would be printed as
// the raw bytes of the struct, pointer included.
void PrintTo(const KeyCase &C, std::ostream *Out) {
  *Out << C.Name;
}

class KeyMapTable : public ::testing::TestWithParam<KeyCase> {};

// Each row goes through the default map directly and through the hook point, and both have to
// agree as long as no hook table is installed.
TEST_P(KeyMapTable, MapsKeyToActionCode) {
  const KeyCase &C = GetParam();
  KEY_RECORD Record = Key(C.Scan, C.Char, C.Shift);
  EXPECT_EQ(KeyToUiKey(&Record), C.Expected) << C.Name;
  // Without a hook table the hook point runs the default.
  EXPECT_EQ(HookMapKey(&Record), C.Expected) << C.Name;
}

// The valid bit is included because a real record with a modifier carries it; the map itself must
// not depend on it, as the row with state 0 shows.
constexpr UINT32 kLShift = kValid | EFI_LEFT_SHIFT_PRESSED;
constexpr UINT32 kRShift = kValid | EFI_RIGHT_SHIFT_PRESSED;
constexpr UINT32 kCtrl = kValid | EFI_LEFT_CONTROL_PRESSED;

// The rows pin down precedence as well as single keys. A digit wins over a scan code, so SCAN_UP
// with '8' is a digit, while SCAN_DOWN with '@' is nothing: an arrow needs a zero character. Keys
// with a fixed action need their exact shift state, so '+' with shift held maps to none, but
// letters and digits are the fallback and 'q' with control is still a letter. Lower-case k and m
// are taken by the help keys before that fallback; K and M are not.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, KeyMapTable,
    ::testing::Values(KeyCase{"Enter", 0, 0x0D, kValid, UI_KEY_SELECT},
                      KeyCase{"Tab", 0, 0x09, kValid, UI_KEY_NEXT},
                      KeyCase{"Shift+Tab (left)", 0, 0x09, kLShift, UI_KEY_PREVIOUS},
                      KeyCase{"Shift+Tab (right)", 0, 0x09, kRShift, UI_KEY_PREVIOUS},
                      KeyCase{"Ctrl+Tab", 0, 0x09, kCtrl, UI_KEY_NONE},
                      KeyCase{"Backspace", 0, 0x08, kValid, UI_KEY_BACKSPACE},
                      KeyCase{"minus", 0, u'-', kValid, UI_KEY_MINUS},
                      KeyCase{"space", 0, u' ', kValid, UI_KEY_SPACE},
                      KeyCase{"plus", 0, u'+', kValid, UI_KEY_PLUS},
                      KeyCase{"plus with shift bit", 0, u'+', kLShift, UI_KEY_NONE},
                      KeyCase{"plus, state not valid", 0, u'+', 0, UI_KEY_PLUS},
                      KeyCase{"Left", SCAN_LEFT, 0, kValid, UI_KEY_LEFT},
                      KeyCase{"Right", SCAN_RIGHT, 0, kValid, UI_KEY_RIGHT},
                      KeyCase{"Up", SCAN_UP, 0, kValid, UI_KEY_UP},
                      KeyCase{"Down", SCAN_DOWN, 0, kValid, UI_KEY_DOWN},
                      KeyCase{"Esc", SCAN_ESC, 0, kValid, UI_KEY_ESCAPE},
                      KeyCase{"Page Up", SCAN_PAGE_UP, 0, kValid, UI_KEY_PAGE_UP},
                      KeyCase{"Page Down", SCAN_PAGE_DOWN, 0, kValid, UI_KEY_PAGE_DOWN},
                      KeyCase{"k", 0, u'k', kValid, UI_KEY_HELP_UP},
                      KeyCase{"m", 0, u'm', kValid, UI_KEY_HELP_DOWN},
                      KeyCase{"K is a letter", 0, u'K', kValid, UI_KEY_LETTER},
                      KeyCase{"M is a letter", 0, u'M', kValid, UI_KEY_LETTER},
                      KeyCase{"Home", SCAN_HOME, 0, kValid, UI_KEY_HOME},
                      KeyCase{"End", SCAN_END, 0, kValid, UI_KEY_END},
                      KeyCase{"letter", 0, u'q', kValid, UI_KEY_LETTER},
                      KeyCase{"letter with control", 0, u'q', kCtrl, UI_KEY_LETTER},
                      KeyCase{"upper-case with shift", 0, u'Z', kLShift, UI_KEY_LETTER},
                      KeyCase{"digit", 0, u'7', kValid, UI_KEY_DIGIT},
                      KeyCase{"arrow carrying a digit", SCAN_UP, u'8', kValid, UI_KEY_DIGIT},
                      KeyCase{"arrow carrying other char", SCAN_DOWN, u'@', kValid, UI_KEY_NONE},
                      KeyCase{"F1", SCAN_F1, 0, kValid, UI_KEY_NONE},
                      KeyCase{"Up with shift", SCAN_UP, 0, kLShift, UI_KEY_NONE},
                      KeyCase{"punctuation", 0, u'?', kValid, UI_KEY_NONE}),
    [](const ::testing::TestParamInfo<KeyCase> &Info) {
      std::string Name;
      // Test names may hold just letters, digits and underscores, so "Shift+Tab (left)" becomes
      // "Shift_Tab__left_". Names must stay unique after this, so two rows must not differ in
      // punctuation alone.
      for (const char *P = Info.param.Name; *P != 0; P++) {
        // The cast matters because isalnum is undefined for a negative char.
        Name += std::isalnum((unsigned char)*P) ? *P : '_';
      }
      return Name;
    });

TEST(KeyMap, NullKeyMapsToNone) {
  EXPECT_EQ(KeyToUiKey(nullptr), UI_KEY_NONE);
}

TEST(ClickMap, MapsEveryClickKind) {
  // The unmapped kinds between the mapped ones, and 10 just past the last, are listed so that a
  // table shifted by one entry would be noticed.
  const struct {
    UINT32 Kind;
    UI_KEY Expected;
  } Cases[] = {{0, 0},
               {1, UI_KEY_ESCAPE},
               {2, UI_KEY_CLICK},
               {3, 0},
               {4, UI_KEY_SELECT},
               {5, 0},
               {6, UI_KEY_CLICK_DRAG},
               {7, 0},
               {8, 0},
               {9, UI_KEY_CLICK_OTHER},
               {10, 0}};
  for (const auto &C : Cases) {
    // The first two fields are the same in every case; the expected action depends on the kind
    // alone.
    CLICK_RECORD Click = {3, 4, C.Kind};
    EXPECT_EQ(ClickToUiKey(&Click), C.Expected) << "click kind " << C.Kind;
    EXPECT_EQ(HookMapClick(&Click), C.Expected) << "click kind " << C.Kind;
  }
  EXPECT_EQ(ClickToUiKey(nullptr), UI_KEY_NONE);
}

TEST(Colours, HandsOutTheSetAndSkipsNullOutputs) {
  // The values stand in the order of UiGetColour's parameters, so Expected[0] belongs to the first
  // output.
  const UINT8 Expected[UI_COLOUR_COUNT] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                           0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  UINT8 Out[UI_COLOUR_COUNT];
  // The filler 0xAA does not occur in the expected set, so an output that was left unwritten
  // cannot pass by chance.
  memset(Out, 0xAA, sizeof(Out));
  EXPECT_EQ(UiGetColour(&Out[0], &Out[1], &Out[2], &Out[3], &Out[4], &Out[5], &Out[6], &Out[7],
                        &Out[8], &Out[9], &Out[10], &Out[11], &Out[12], &Out[13], &Out[14]),
            EFI_SUCCESS);
  for (UINTN I = 0; I < UI_COLOUR_COUNT; I++) {
    EXPECT_EQ(Out[I], Expected[I]) << "output " << I + 1;
    // UiColour counts from 1: UiColour(1) is Expected[0] and UiColour(15) is Expected[14]. The
    // numbers just outside, 0 and 16, give 0 instead of reading past the table.
    EXPECT_EQ(UiColour(I + 1), Expected[I]) << "output " << I + 1;
  }
  EXPECT_EQ(UiColour(0), 0);
  EXPECT_EQ(UiColour(16), 0);
  // Only the asked outputs are written.
  UINT8 Only14 = 0xAA;
  // A null output is skipped without an error and does not shift the others: the fourteenth still
  // receives Expected[13], which is 0x0F. Passing no output at all succeeds too.
  EXPECT_EQ(UiGetColour(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, &Only14, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Only14, 0x0F);
  EXPECT_EQ(UiGetColour(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            EFI_SUCCESS);
}

TEST(ShiftState, PairsAcceptEitherSideAndValidBitIsIgnored) {
  // The first argument of KeyMatchShiftState is the state read, the second the state wanted.
  // Wanting both bits of a pair means "either side": left alone or right alone matches, but
  // neither does not, and an extra control key spoils the match.
  const UINT32 BothShift = kValid | EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;
  EXPECT_TRUE(KeyMatchShiftState(kValid, 0));
  EXPECT_TRUE(KeyMatchShiftState(0, kValid));
  EXPECT_TRUE(KeyMatchShiftState(kLShift, BothShift));
  EXPECT_TRUE(KeyMatchShiftState(kRShift, BothShift));
  EXPECT_FALSE(KeyMatchShiftState(kValid, BothShift));
  EXPECT_FALSE(KeyMatchShiftState(kLShift | EFI_LEFT_CONTROL_PRESSED, BothShift));
  EXPECT_FALSE(KeyMatchShiftState(kLShift, 0));
  // A wanted single side is matched exactly.
  EXPECT_FALSE(KeyMatchShiftState(kRShift, kLShift));
  EXPECT_TRUE(KeyMatchShiftState(kLShift, kLShift));
  // Menu and system-request bits are compared too.
  EXPECT_FALSE(KeyMatchShiftState(kValid | EFI_MENU_KEY_PRESSED, 0));
}

} // namespace
