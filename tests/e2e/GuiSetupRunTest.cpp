// The graphical setup on the default board, headless: DEL or F2 at POST
// blanks the screen and shows Advanced Mode with the pointer's arrow;
// F8 shows the graphical boot menu, whose Enter boots and whose Esc boots
// the defaults (BootMenuTest chooses among its items); another driver's SendForm
// opens it too. What a person sees is checked in the screenshots' pixels.
#include <functional>
#include <string>
#include <vector>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

bool IsBlack(uint32_t P) {
  return (P & 0xFFFFFF) == 0;
}
bool IsWhite(uint32_t P) {
  return (P & 0xFFFFFF) == 0xFFFFFF;
}
/// The band of setup's dialogs and popups (0x2B2C2D).
bool IsBand(uint32_t P) {
  return (P & 0xFFFFFF) == 0x2B2C2D;
}
/// The cyan of a focused row's text and of the list's rule.
bool IsCyan(uint32_t P) {
  return ((P >> 16) & 0xFF) < 0x80 && ((P >> 8) & 0xFF) > 0xA0 && (P & 0xFF) > 0xA0;
}

class GuiSetupRun : public BoardRunTest {
protected:
  Shot Picture(const fs::path &Path) { return ReadShot(Path.string()); }
  /// F8 at POST, a look at the menu, then the menu's keys.
  BoardRun BootMenu(const std::string &Keys, const fs::path &Shot) {
    return Boot(KeysOption("key F8\nwait 4s\nscreenshot " + Shot.string() + "\nkeys " + Keys +
                           "\nwait 4s\nhalt\n"),
                "60s");
  }
};

class SetupKey : public GuiSetupRun, public ::testing::WithParamInterface<const char *> {};

TEST_P(SetupKey, AtPostBlanksTheScreenAndShowsAdvancedModeWithTheArrow) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  fs::path Path = Dir / "setup.png";
  BoardRun Run = Boot(KeysOption(std::string("key ") + GetParam() + "\nwait 4s\nscreenshot " +
                                 Path.string() + "\nhalt\n"),
                      "60s");
  EXPECT_EQ(Run.ExitCode, 3) << "setup holds the screen until the script ends\n" << Run.Log;
  EXPECT_NE(Run.Log.find(kSetupShown), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("boot: os-loader"), std::string::npos) << Run.Log;
  Shot Screen = Picture(Path);
  ASSERT_EQ(Screen.Width, 1024u);
  ASSERT_EQ(Screen.Height, 768u);
  // Advanced Mode, with the arrow in the middle of the screen.
  size_t Arrow = Screen.Count(512, 384, 544, 416, IsWhite);
  EXPECT_GT(Arrow, 20u);
  EXPECT_GT(Screen.Count(0, 75, 1024, 78, [](uint32_t P) { return (P & 0xFFFFFF) == 0xD0323C; }),
            3000u)
      << "the accent line under Advanced Mode's top bar";
}

INSTANTIATE_TEST_SUITE_P(Keys, SetupKey, ::testing::Values("Del", "F2"));

TEST_F(GuiSetupRun, F8ShowsTheBootMenuAndEnterBootsTheHighlightedItem) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Path = Dir / "menu.png";
  BoardRun Run = BootMenu("Enter", Path);
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, kListPopupShown, "boot: os-loader"});
  Shot Menu = Picture(Path);
  // The band from y 229 with the title's white text, the cyan rule under
  // the help, and the first item (ORN Linux) highlighted in cyan.
  EXPECT_GT(Menu.Count(256, 229, 768, 700, IsBand), 100000u);
  EXPECT_GT(Menu.Count(256, 240, 600, 270, IsWhite), 200u) << "\"Please select boot device:\"";
  EXPECT_GT(Menu.Count(256, 334, 768, 338, IsCyan), 400u) << "the rule";
  EXPECT_GT(Menu.Count(260, 344, 500, 364, IsCyan), 50u) << "the highlighted first item";
  EXPECT_GT(Menu.Count(260, 366, 500, 386, IsWhite), 20u) << "\"Enter Setup\" below it";
  EXPECT_EQ(Menu.Count(0, 0, 1024, 229, [](uint32_t P) { return !IsBlack(P); }), 0u)
      << "the blank page around the popup";
  // The pointer rests at the screen's middle, over the band under the list:
  // its square is transparent around the arrow.
  EXPECT_EQ(Menu.Count(524, 392, 544, 416, IsBlack), 0u) << "the pointer's square";
}

TEST_F(GuiSetupRun, EscInTheBootMenuBootsTheDefaults) {
  ASSERT_EQ(Boot().ExitCode, 0);
  BoardRun Run = BootMenu("Esc", Dir / "menu.png");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {kListPopupShown, "boot: os-loader"});
}

TEST_F(GuiSetupRun, OkInTheBootMenuTakesTheHighlightedItem) {
  ASSERT_EQ(Boot().ExitCode, 0);
  // Down to "Enter Setup", then a click on "Ok" below the list.
  BoardRun Run = Boot(KeysOption("key F8\nwait 4s\nkeys Down\nwait 1s\nclick 432 663\n"
                                 "wait 4s\nhalt\n"),
                      "60s");
  EXPECT_EQ(Run.ExitCode, 3) << "setup holds the screen\n" << Run.Log;
  EXPECT_EQ(Run.Log.find("boot: os-loader"), std::string::npos) << "not the defaults\n" << Run.Log;
}

TEST_F(GuiSetupRun, AFlashUpdateBootWithoutAFlashUtilityOpensTheSetupPages) {
  BoardRun Run =
      Boot("--flash-update-boot " +
               KeysOption("wait-text Update failed!\nkey Enter\nkey Del\nwait 6s\nhalt\n"),
           "60s");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, kSetupPagesOpened});
}

TEST_F(GuiSetupRun, AnotherDriversSendFormOpensSetup) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::ofstream(Dir / "state" / "post-client.txt") << "send-form\n";
  BoardRun Run = Boot(KeysOption("wait 6s\nhalt\n"), "60s");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_NE(Run.Log.find(kSetupShown), std::string::npos) << Run.Log;
}

} // namespace
