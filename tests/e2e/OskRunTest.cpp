// The board's on-screen keyboard (the state folder's osk-window.txt turns it
// on) in headless runs: a clicked decimal field brings up the numeric layout,
// a password field the full one; a press on a key types it into the field;
// leaving the field hides the keyboard; the dialog page hides it and the form
// page after it brings it back to the field, which a tab switch then leaves.
#include <fstream>
#include <string>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

/// DEL at POST, the Advanced tab, CPU Configuration, a click on Active Cores' field.
const char kFocusCores[] =
    "key Del\nwait 5s\nclick 358 91\nwait 1s\nkey Enter\nwait 1s\nclick 615 372\nwait 1s\n";

// The keyboard's window (osk-window.txt) and its keys' colours: green number
// keys (layout 1), grey letter keys (layout 3).
constexpr uint32_t kX0 = 300, kY0 = 500, kX1 = 700, kY1 = 650;
bool IsNumberKey(uint32_t P) {
  return (P & 0xFFFFFF) == 0x60C060;
}
bool IsLetterKey(uint32_t P) {
  return (P & 0xFFFFFF) == 0xE0E0E0;
}
bool IsFrame(uint32_t P) {
  return (P & 0xFFFFFF) == 0xF08040;
}
/// Pixels of the window's picture.
constexpr size_t kArea = (kX1 - kX0) * (kY1 - kY0);

class OskRun : public BoardRunTest {
protected:
  void SetUp() override {
    BoardRunTest::SetUp();
    ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
    std::ofstream(Dir / "state" / "osk-window.txt") << "position 500 300\nsize 400 150\n";
  }
  BoardRun Run(const std::string &Keys) { return Boot(KeysOption(Keys + "halt\n"), "90s"); }
  Shot Picture(const std::string &Name) { return ReadShot((Dir / Name).string()); }
  std::string Shoot(const std::string &Name) {
    return "screenshot " + (Dir / Name).string() + "\n";
  }
};

TEST_F(OskRun, ADecimalFieldShowsNumberKeysAClickTypesAndLeavingHidesIt) {
  // Key "3": the third key of the third row of number keys.
  BoardRun Result = Run(std::string(kFocusCores) + Shoot("numeric.png") +
                        "key Backspace\npress left 630 592\nwait 100ms\nrelease left\nwait "
                        "500ms\n" +
                        Shoot("typed.png") + "key Up\nwait 1s\n" + Shoot("left.png"));
  EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
  EXPECT_NE(Result.Log.find("osk: typed 3"), std::string::npos);
  Shot Numeric = Picture("numeric.png");
  EXPECT_GT(Numeric.Count(kX0, kY0, kX1, kY1, IsNumberKey), kArea / 2) << "layout 1";
  EXPECT_EQ(Numeric.Count(kX0, kY0, kX1, kY1, IsLetterKey), 0u);
  EXPECT_GT(Numeric.Count(kX0 - 2, kY0 - 30, kX1 + 2, kY0, IsFrame), 8000u)
      << "the embedded window's frame and title strip";
  EXPECT_TRUE(MatchesGoldenImage(Dir / "numeric.png", "osk-numeric.png", 8));
  // The "3" reached the field (a press over the keyboard clicks nothing below it).
  Shot Typed = Picture("typed.png");
  EXPECT_GT(Typed.Count(kX0, kY0, kX1, kY1, IsNumberKey), kArea / 2) << "still up while typing";
  EXPECT_TRUE(MatchesGoldenImage(Dir / "typed.png", "osk-typed.png", 8));
  Shot Left = Picture("left.png");
  EXPECT_EQ(Left.Count(kX0, kY0, kX1, kY1, IsNumberKey), 0u) << "leaving the field hides it";
  EXPECT_EQ(Left.Count(kX0 - 2, kY0 - 30, kX1 + 2, kY0, IsFrame), 0u);
}

TEST_F(OskRun, ThePasswordFieldShowsTheFullKeyboard) {
  BoardRun Result =
      Run("key Del\nwait 5s\nclick 602 91\nwait 1s\nkey Enter\nwait 1s\n"
          "click 630 315\nwait 1s\n" +
          Shoot("password.png") + "press left 360 525\nwait 100ms\nrelease left\nwait 500ms\n");
  EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
  Shot Password = Picture("password.png");
  EXPECT_GT(Password.Count(kX0, kY0, kX1, kY1, IsLetterKey), kArea / 2) << "layout 3";
  EXPECT_EQ(Password.Count(kX0, kY0, kX1, kY1, IsNumberKey), 0u);
  EXPECT_NE(Result.Log.find("osk: typed 2"), std::string::npos);
}

TEST_F(OskRun, TheDialogPageHidesTheKeyboardAndTheFormPageBringsItBack) {
  // Back on the form, a key typed goes to the field; a click on the Main tab then leaves it.
  BoardRun Result = Run(std::string(kFocusCores) + "key F2\nwait 1s\n" + Shoot("dialog.png") +
                        "key Right\nkey Enter\nwait 1s\n" + Shoot("back.png") +
                        "key Backspace\npress left 630 592\nwait 100ms\nrelease left\nwait "
                        "500ms\nclick 178 91\nwait 2s\n" +
                        Shoot("tab.png"));
  EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
  ExpectInOrder(Result.Log,
                {"debug: page: shown 0x1000", "debug: page: shown 0x7800", "osk: typed 3"});
  Shot Dialog = Picture("dialog.png");
  EXPECT_EQ(Dialog.Count(kX0, kY0, kX1, kY1, IsNumberKey), 0u) << "hidden behind no dialog";
  EXPECT_EQ(Dialog.Count(kX0 - 2, kY0 - 30, kX1 + 2, kY0, IsFrame), 0u);
  Shot Back = Picture("back.png");
  EXPECT_GT(Back.Count(kX0, kY0, kX1, kY1, IsNumberKey), kArea / 2)
      << "back with the layout it had";
  Shot Tab = Picture("tab.png");
  EXPECT_EQ(Tab.Count(kX0, kY0, kX1, kY1, IsNumberKey), 0u) << "no keyboard over the next tab";
  EXPECT_EQ(Tab.Count(kX0 - 2, kY0 - 30, kX1 + 2, kY0, IsFrame), 0u);
}

} // namespace
