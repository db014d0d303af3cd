// A driver's SendForm over every form set, left by keys alone as a person on
// OVMF's front page leaves it: Esc and the dialog's Ok bring the start page,
// and a tile opens its page. The help line takes a new help text at each
// focus move; a text it was given but no longer owned would be freed twice,
// which a firmware that hands freed pool out again at once turns into a fault
// far away (on OVMF: when setup closed its pages). The hosted pool logs such a
// free.
#include <string>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

// The dialog page (Esc's question) and the start page.
constexpr const char *kDialogShown = "debug: page: shown 0x1000";
constexpr const char *kStartPageShown = "debug: page: shown 0x100\n";
constexpr const char *kBootOrderPageShown = "debug: page: shown 0x10000";
constexpr const char *kStaleFree = "pool: FreePool of a block freed before";

/// The start page's and the boot pages' bright text.
bool IsText(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
}

/// The ground of the Boot Order page's option row (0xFF2B2C2D), within a step.
bool IsRowGround(uint32_t P) {
  auto Near = [](uint32_t Value, uint32_t Want) { return Value + 3 >= Want && Value <= Want + 3; };
  return Near((P >> 16) & 0xFF, 0x2B) && Near((P >> 8) & 0xFF, 0x2C) && Near(P & 0xFF, 0x2D);
}

using SendFormLeaveRun = BoardRunTest;

TEST_F(SendFormLeaveRun, LeavingTheFormsByKeysForTheStartPageAndATileFreesNothingTwice) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  std::ofstream(Dir / "state" / "post-client.txt") << "send-form\n";
  fs::path Tile = Dir / "tile.png";
  // Esc asks whether to quit unsaved, with Ok in front; the fourth tile is Boot Order.
  BoardRun Run =
      Boot(KeysOption(std::string("wait-log 60s ") + kSetupShown +
                      "\nwait 1s\nkey Esc\nwait-log 10s " + kDialogShown +
                      "\nkey Enter\nwait-log 10s page: shown 0x100\n"
                      "keys Right Right Right\nwait 500ms\nkey Enter\nwait-log 10s " +
                      kBootOrderPageShown + "\nwait 1s\nscreenshot " + Tile.string() + "\nhalt\n"),
           "90s");
  EXPECT_EQ(Run.ExitCode, 3) << "the script's halt ends the run\n" << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, kDialogShown, kStartPageShown, kBootOrderPageShown});
  EXPECT_EQ(Run.Log.find(kStaleFree), std::string::npos) << Run.Log;
  Shot Screen = ReadShot(Tile.string());
  EXPECT_GT(Screen.Count(90, 55, 160, 85, IsText), 100u) << "the page's \"Boot\" heading";
  EXPECT_GT(Screen.Count(90, 110, 934, 150, IsRowGround), 20000u) << "the boot option's row";
  EXPECT_GT(Screen.Count(90, 112, 300, 130, IsText), 40u) << "the boot option's name";
}

} // namespace
