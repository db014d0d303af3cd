// Advanced Mode on the default board, headless: DEL at POST shows the frame,
// the menu of the board's top pages, the start form's rows and the
// hardware-monitor panel (compared with a golden image); a sub-form opens
// with its parent link and path, Esc goes back to its parent, a menu item
// shows its page, Esc at a top form asks "Exit Without Saving", changes in
// a sub-form reach the board driver and are discarded, a password is set,
// changed and cleared, the clock's popup sets the RTC, and Deutsch in the
// language popup turns the texts German.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

/// The frame's accent (focused rows and items, the line under the top bar).
bool IsAccent(uint32_t P) {
  return (P & 0xFFFFFF) == 0xD0323C;
}
bool IsBright(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
}

bool IsLit(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0x80 || ((P >> 8) & 0xFF) > 0x80 || (P & 0xFF) > 0x80;
}

/// Where the golden image may differ: the clock and the start form's date and time values.
struct Mask {
  uint32_t X0, Y0, X1, Y1;
};
const Mask kChanging[] = {{0, 0, 420, 46}, {440, 205, 800, 265}};

bool Masked(uint32_t X, uint32_t Y) {
  for (const Mask &M : kChanging) {
    if (X >= M.X0 && X < M.X1 && Y >= M.Y0 && Y < M.Y1) {
      return true;
    }
  }
  return false;
}

class AdvancedModeRun : public BoardRunTest {
protected:
  Shot Picture(const fs::path &Path) { return ReadShot(Path.string()); }

  /// DEL at POST, then Keys; screenshots are taken by the script.
  BoardRun Setup(const std::string &Keys) {
    return Boot(KeysOption("key Del\nwait 5s\n" + Keys + "halt\n"), "90s");
  }

  /**
    Compares Actual with the golden PNG within Tolerance per channel outside
    the masked areas; on a mismatch the screenshot is kept beside the golden
    as _actual.png. ORN_UPDATE_GOLDEN=1 writes the golden instead.
  **/
  ::testing::AssertionResult MatchesGolden(const fs::path &Actual, const std::string &Name,
                                           int Tolerance) {
    return MatchesGoldenImage(Actual, Name, Tolerance, Masked);
  }
};

TEST_F(AdvancedModeRun, DelAtPostShowsTheFrameMenuStartFormAndMonitorPanel) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  fs::path Path = Dir / "advanced.png";
  BoardRun Run = Setup("screenshot " + Path.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, "debug: page: shown 0x7800"});
  Shot Screen = Picture(Path);
  ASSERT_EQ(Screen.Width, 1024u);
  // The accent line under the top bar, the menu bar's items and the panel's texts.
  EXPECT_GT(Screen.Count(0, 75, 1024, 78, IsAccent), 3000u);
  EXPECT_GT(Screen.Count(44, 81, 793, 110, IsLit), 400u) << "menu item titles";
  // Items nothing has focused or hovered yet draw in the menu's own colour,
  // not in the grey a button is made with ("OC Tweaker", "Advanced", "Board Items").
  for (uint32_t X : {216u, 322u, 703u}) {
    EXPECT_GT(Screen.Count(X, 84, X + 60, 100, IsBright), 30u) << "the menu item at x " << X;
  }
  // Each item is as wide as its title with a margin: no title runs into the
  // next ("OC Tweaker Advanced"), and the last one ends inside the bar.
  EXPECT_EQ(Screen.Count(304, 82, 318, 108, IsBright), 0u) << "the gap after OC Tweaker";
  EXPECT_EQ(Screen.Count(503, 82, 517, 108, IsBright), 0u) << "the gap after H/W Monitor";
  EXPECT_EQ(Screen.Count(788, 82, 793, 108, IsBright), 0u) << "the last title is not cut";
  EXPECT_GT(Screen.Count(844, 80, 1024, 500, IsBright), 500u) << "the panel's labels and N/A";
  EXPECT_GT(Screen.Count(16, 111, 830, 300, IsBright), 1000u) << "the start form's rows";
  EXPECT_TRUE(MatchesGolden(Path, "advanced-mode.png", 8));
}

TEST_F(AdvancedModeRun, ASubFormSlidesInWithItsParentLinkAndEscGoesBack) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Sub = Dir / "sub.png";
  fs::path Back = Dir / "back.png";
  // "Board Information" is the start form's last row: a click opens it.
  BoardRun Run = Setup("click 100 283\nwait 2s\nscreenshot " + Sub.string() +
                       "\nkey Escape\nwait 2s\nscreenshot " + Back.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  Shot Opened = Picture(Sub);
  // The parent link heads the sub-form, focused, with the path "Main\Board Information".
  EXPECT_GT(Opened.Count(32, 120, 792, 148, IsAccent), 10000u);
  EXPECT_GT(Opened.Count(32, 120, 300, 148, IsBright), 100u) << "the path text";
  EXPECT_LT(Opened.Count(16, 270, 792, 298, IsAccent), 100u) << "the parent's row is gone";
  Shot Parent = Picture(Back);
  EXPECT_GT(Parent.Count(32, 270, 792, 298, IsAccent), 10000u) << "back on the start form";
  EXPECT_LT(Parent.Count(32, 120, 792, 148, IsAccent), 100u);
}

TEST_F(AdvancedModeRun, AMenuItemShowsItsPageAndEscAtATopFormAsksExitWithoutSaving) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Start = Dir / "start.png";
  fs::path Other = Dir / "other.png";
  // "Advanced": a page of submenu rows.
  BoardRun Run = Setup("screenshot " + Start.string() + "\nclick 357 91\nwait 2s\nscreenshot " +
                       Other.string() + "\nkey Escape\nwait 2s\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  Shot Before = Picture(Start);
  Shot After = Picture(Other);
  size_t Changed = 0;
  for (uint32_t Y = 111; Y < 570; Y++) {
    for (uint32_t X = 16; X < 830; X++) {
      Changed += Before.At(X, Y) != After.At(X, Y) ? 1 : 0;
    }
  }
  EXPECT_GT(Changed, 5000u) << "another form's rows";
  // The first submenu row has the focus; the others draw in the normal colour, not greyed.
  EXPECT_GT(After.Count(32, 120, 792, 148, IsAccent), 10000u);
  for (uint32_t Y : {150u, 180u, 210u, 240u}) {
    EXPECT_GT(After.Count(32, Y, 300, Y + 20, IsBright), 150u) << "the submenu row at y " << Y;
  }
  // The dialog page comes up for the question.
  size_t Shown = Run.Log.rfind("debug: page: shown 0x7800");
  ASSERT_NE(Shown, std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.find("debug: page: shown 0x1000", Shown), std::string::npos) << Run.Log;
}

// "Advanced" in the menu bar, then its first row, "CPU Configuration".
const char *kOpenCpuForm = "click 357 91\nwait 2s\nclick 100 132\nwait 2s\n";

/// The start page's focused tile.
bool IsTile(uint32_t P) {
  return ((P >> 16) & 0xFF) < 0x60 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
}

bool IsGrey(uint32_t P) {
  int R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
  return R > 0x50 && R < 0xA0 && std::abs(R - G) < 12 && std::abs(G - B) < 12;
}

TEST_F(AdvancedModeRun, ChangesInASubFormReachTheBoardDriverAndAreDiscardedByExitWithoutSaving) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::string Before = ReadText(Dir / "state" / "variables.bin");
  ASSERT_FALSE(Before.empty());
  fs::path Opened = Dir / "opened.png";
  fs::path Changed = Dir / "changed.png";
  fs::path Parent = Dir / "parent.png";
  fs::path Left = Dir / "left.png";
  // SVM off (its switch), Global C-state Control "Disabled" (its list), then
  // Active Cores 4 (typed over the 0); Esc back to Advanced, Esc and Ok.
  BoardRun Run =
      Setup(std::string(kOpenCpuForm) + "screenshot " + Opened.string() +
            "\nclick 490 192\nwait 1s\nclick 615 282\nwait 1s\nclick 490 335\nwait "
            "1s\nclick 615 342\nwait 1s\nkey Backspace\ntype 4\nkey Enter\nwait "
            "1s\nscreenshot " +
            Changed.string() + "\nkey Escape\nwait 2s\nscreenshot " + Parent.string() +
            "\nkey Escape\nwait 2s\nclick 529 543\nwait 3s\nscreenshot " + Left.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // The board driver hears each change with its new value, before and after it is taken.
  ExpectInOrder(Run.Log, {"setup: callback action 0 question 40 value 0",
                          "setup: callback action 1 question 40 value 0",
                          "setup: callback action 0 question 41 value 0",
                          "setup: callback action 1 question 41 value 0",
                          "setup: callback action 0 question 42 value 4",
                          "setup: callback action 1 question 42 value 4"});
  // Exit Without Saving: the cache is read again from the store, then the start page shows.
  size_t Dialog = Run.Log.rfind("debug: page: shown 0x1000");
  ASSERT_NE(Dialog, std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.find("var: GetVariable AmdSetup", Dialog), std::string::npos) << Run.Log;
  EXPECT_GT(Picture(Left).Count(90, 105, 285, 227, IsTile), 20000u) << "the start page";

  Shot Start = Picture(Opened);
  Shot After = Picture(Changed);
  // IOMMU (row 8) hides with SVM off: Active Cores and PBO Limits move up a row.
  EXPECT_GT(Start.Count(448, 330, 784, 354, IsLit), 300u) << "IOMMU's combo box";
  EXPECT_GT(Start.Count(448, 360, 784, 384, IsLit), 300u) << "Active Cores' field";
  EXPECT_GT(Start.Count(448, 390, 784, 414, IsLit), 300u) << "PBO Limits' combo box";
  // (The pointer rests right of x 600 after the last click.)
  EXPECT_LT(After.Count(448, 390, 600, 414, IsLit), 20u) << "nothing below PBO Limits";
  // CPPC greys with the C-states off: its label loses its white.
  EXPECT_GT(Start.Count(16, 302, 200, 322, IsBright), 40u);
  EXPECT_LT(After.Count(16, 302, 200, 322, IsBright), 5u);
  EXPECT_GT(After.Count(16, 302, 200, 322, IsGrey), 40u);
  // Back on Advanced: its first row, focused, is the link that was opened.
  EXPECT_GT(Picture(Parent).Count(32, 120, 792, 148, IsAccent), 10000u);
  // Nothing was saved.
  EXPECT_EQ(ReadText(Dir / "state" / "variables.bin"), Before);
}

TEST_F(AdvancedModeRun, AChangeTheBoardDriverRefusesShowsTheCachesValueAgain) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Open = Dir / "open.png";
  fs::path Refused = Dir / "refused.png";
  // CPU Configuration as it opens, then PBO Limits' list and "Disabled".
  fs::path List = Dir / "list.png";
  BoardRun Run = Setup(std::string(kOpenCpuForm) + "screenshot " + Open.string() +
                       "\nclick 615 402\nwait 1s\nscreenshot " + List.string() +
                       "\nclick 490 455\nwait 2s\nscreenshot " + Refused.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // The driver is asked with the new value and turns it down; nothing is changed.
  ExpectInOrder(Run.Log, {"setup: callback action 0 question 43 value 1",
                          "setup: callback refused question 43"});
  EXPECT_EQ(Run.Log.find("setup: callback action 1 question 43"), std::string::npos) << Run.Log;
  // The combo box shows "Auto" again, as before the choice: the same ink over
  // the same columns (the focused look only lightens it).
  Shot Before = Picture(Open);
  Shot After = Picture(Refused);
  auto Ink = [](uint32_t P) {
    return ((P >> 16) & 0xFF) > 0xA0 && ((P >> 8) & 0xFF) > 0xA0 && (P & 0xFF) > 0xA0;
  };
  auto Columns = [&](const Shot &S) {
    std::vector<uint32_t> Out;
    for (uint32_t X = 560; X < 680; X++) {
      if (S.Count(X, 393, X + 1, 410, Ink) != 0) {
        Out.push_back(X);
      }
    }
    return Out;
  };
  std::vector<uint32_t> Shown = Columns(After), Was = Columns(Before);
  ASSERT_FALSE(Shown.empty());
  ASSERT_FALSE(Was.empty());
  EXPECT_EQ(Shown.front(), Was.front()) << "the value's text";
  EXPECT_EQ(Shown.back(), Was.back()) << "the value's text";
  EXPECT_LE(std::abs((int)Shown.size() - (int)Was.size()), 2);
  EXPECT_GT(After.Count(560, 393, 680, 410, IsBright), 40u) << "a text is shown";
  // The open list's rows that are not chosen draw in the frame's text colour.
  EXPECT_GT(Picture(List).Count(456, 447, 560, 464, IsBright), 100u) << "the row \"Disabled\"";
}

// OC Tweaker (form 10009): each rail voltage question shows the board's
// reading of that rail beside its value, "1.100V" for DRAM and so on.
TEST_F(AdvancedModeRun, OcTweakersVoltageRowsShowTheBoardsRailReadings) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Path = Dir / "oc-tweaker.png";
  BoardRun Run = Setup("click 258 91\nwait 6s\nscreenshot " + Path.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  Shot Screen = Picture(Path);
  // Five voltage rows from y 390, 30 apart: a reading left of each combo box.
  for (uint32_t Row = 0; Row < 5; Row++) {
    uint32_t Y = 394 + 30 * Row;
    EXPECT_GT(Screen.Count(390, Y, 446, Y + 16, IsLit), 25u)
        << "the reading of voltage row " << Row;
  }
  // No reading beside the rows that have none.
  EXPECT_LT(Screen.Count(390, 244, 446, 260, IsLit), 5u) << "Memory Auto Overclocking";
  EXPECT_TRUE(MatchesGolden(Path, "advanced-oc-tweaker.png", 8));
}

// DRAM Timing Configuration (form 10409, from OC Tweaker): each timing row
// shows the memory controllers' values, channel A in green and channel B in
// yellow, left of the combo box. They come with the page itself: the
// screenshot is taken once the page is up, before its first timed refresh.
bool IsChannelA(uint32_t P) {
  uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
  return G > 0x90 && G > R + 0x30 && G > B + 0x20;
}
bool IsChannelB(uint32_t P) {
  uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
  return R > 0xA0 && G > 0x80 && R > B + 0x60;
}

TEST_F(AdvancedModeRun, DramTimingRowsShowEachChannelsControllerReadout) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Path = Dir / "dram-timing.png";
  BoardRun Run =
      Setup("click 258 91\nwait 6s\nclick 100 339\nwait 3s\nscreenshot " + Path.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  Shot Screen = Picture(Path);
  // Fourteen timing rows from y 154, 30 apart: "16" and "16" for tCL and so on.
  for (uint32_t Row = 0; Row < 14; Row++) {
    uint32_t Y = 154 + 30 * Row;
    EXPECT_GT(Screen.Count(350, Y, 396, Y + 16, IsChannelA), 8u) << "channel A of row " << Row;
    EXPECT_EQ(Screen.Count(400, Y, 446, Y + 16, IsChannelA), 0u) << "channel A of row " << Row;
    EXPECT_GT(Screen.Count(400, Y, 446, Y + 16, IsChannelB), 8u) << "channel B of row " << Row;
  }
  EXPECT_TRUE(MatchesGolden(Path, "advanced-dram-timing.png", 8));
}

/// The password dialog's Ok and the three fields (with a current password) or two (without).
const char *kPasswordOk = "click 529 523\nwait 2s\n";
std::string PasswordEntry(const std::string &Current, const std::string &New) {
  auto Field = [](const char *Y, const std::string &Text) {
    return std::string("click 631 ") + Y + "\nwait 1s\n" +
           (Text.empty() ? std::string() : "type " + Text + "\nwait 1s\n");
  };
  std::string Keys = "click 615 132\nwait 2s\n";
  if (!Current.empty()) {
    Keys += Field("315", Current) + Field("359", New) + Field("403", New);
  } else {
    Keys += Field("315", New) + Field("359", New);
  }
  return Keys + kPasswordOk;
}

TEST_F(AdvancedModeRun, APasswordIsSetChangedAfterAWrongThenTheRightCurrentOneAndCleared) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path WithOne = Dir / "with.png";
  fs::path Cleared = Dir / "cleared.png";
  // Security, its Supervisor Password: set "secret1"; a wrong current one is
  // refused ("Invalid Password", its Ok); "secret1" lets "secret2" in; with
  // "secret2" and empty new entries the password goes (after "Clear Old
  // Password. Continue?" and its Ok).
  BoardRun Run = Setup("click 602 91\nwait 2s\n" + PasswordEntry("", "secret1") +
                       "click 615 132\nwait 2s\n" + "screenshot " + WithOne.string() +
                       "\nclick 684 523\nwait 2s\n" + PasswordEntry("wrongpw", "secret2") +
                       "click 529 543\nwait 2s\n" + PasswordEntry("secret1", "secret2") +
                       PasswordEntry("secret2", "") + "click 529 543\nwait 2s\n" +
                       "click 615 132\nwait 2s\nscreenshot " + Cleared.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // Two message boxes: the wrong current password and the clearing.
  EXPECT_EQ(CountOf(Run.Log, "debug: page: shown 0x1000"), 2u) << Run.Log;
  // With a password set the dialog asks for it first: three fields; after clearing, two.
  auto ThirdField = [](const Shot &S) { return S.Count(484, 390, 780, 418, IsGrey); };
  EXPECT_GT(ThirdField(Picture(WithOne)), 1000u) << "Enter Current Password";
  Shot After = Picture(Cleared);
  EXPECT_GT(After.Count(484, 346, 780, 374, IsGrey), 1000u) << "the dialog, with two fields";
  EXPECT_LT(ThirdField(After), 100u) << "no current password after clearing";
}

TEST_F(AdvancedModeRun, TheClocksPopupSetsTheRtcAndTheFrameAndStartFormShowTheNewDate) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Before = Dir / "before.png";
  fs::path After = Dir / "after.png";
  // The clock opens the popup; month 7 and year 2030 are typed (each field
  // takes its entry with Enter), then Save.
  BoardRun Run = Setup("screenshot " + Before.string() +
                       "\nclick 130 25\nwait 2s\nclick 266 345\nwait 1s\nkey Backspace\ntype "
                       "7\nkey Enter\nwait 1s\nclick 489 345\nwait 1s\nkey Backspace\nkey "
                       "Backspace\nkey Backspace\nkey Backspace\ntype 2030\nkey Enter\nwait "
                       "1s\nclick 537 509\nwait 2s\nscreenshot " +
                       After.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {"debug: page: shown 0xa01b", "rtc: SetTime 2030-07-01 "});
  EXPECT_NE(Run.Log.find("rtc: SetTime 2030-07-01 00:00:0"), std::string::npos)
      << "the time of day is kept\n"
      << Run.Log;
  // What GetTime now gives: the frame's date and the System Date row change.
  Shot Old = Picture(Before);
  Shot New = Picture(After);
  auto Differ = [&](uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1) {
    size_t N = 0;
    for (uint32_t Y = Y0; Y < Y1; Y++) {
      for (uint32_t X = X0; X < X1; X++) {
        N += Old.At(X, Y) != New.At(X, Y) ? 1 : 0;
      }
    }
    return N;
  };
  EXPECT_GT(Differ(20, 12, 96, 42), 50u) << "the frame's date and weekday";
  EXPECT_GT(Differ(440, 208, 600, 232), 50u) << "the System Date row";
}

TEST_F(AdvancedModeRun, ANumberTypedIntoTheClocksPopupIsSavedWhenItsFieldIsLeftByAClick) {
  ASSERT_EQ(Boot().ExitCode, 0);
  // Month 7 typed and left by a click into the year; year 2030 typed and
  // left by the click on Save: no Enter anywhere.
  BoardRun Run = Setup("click 130 25\nwait 2s\nclick 266 345\nwait 1s\ntype 7\nwait 1s\nclick 489 "
                       "345\nwait 1s\ntype 2030\nwait 1s\nclick 537 509\nwait 2s\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_NE(Run.Log.find("rtc: SetTime 2030-07-01 "), std::string::npos) << Run.Log;
}

// The pointer over "Hot Keys" and "English": a white tip below it with the
// button's text; moving off the button sends the tip away.
TEST_F(AdvancedModeRun, TheFramesHoverButtonsShowTheirTipBelowThePointer) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path HotKeys = Dir / "hotkeys.png";
  fs::path Language = Dir / "language.png";
  fs::path Away = Dir / "away.png";
  fs::path Opened = Dir / "opened.png";
  BoardRun Run = Setup("move 870 54\nwait 1s\nscreenshot " + HotKeys.string() +
                       "\nmove 475 54\nwait 1s\nscreenshot " + Language.string() +
                       "\nmove 500 400\nwait 1s\nscreenshot " + Away.string() +
                       "\nclick 475 54\nwait 2s\nscreenshot " + Opened.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  auto IsWhite = [](uint32_t P) { return (P & 0xFFFFFF) == 0xFFFFFF; };
  auto IsDark = [](uint32_t P) { return (P & 0xFFFFFF) < 0x404040; };
  // The tip's box starts 32 pixels below the pointer, its text inside it.
  Shot Tip = Picture(HotKeys);
  EXPECT_GT(Tip.Count(870, 88, 980, 110, IsWhite), 800u) << "the hot keys' tip";
  EXPECT_GT(Tip.Count(872, 90, 980, 108, IsDark), 60u) << "its text";
  Shot Other = Picture(Language);
  EXPECT_GT(Other.Count(475, 88, 585, 110, IsWhite), 800u) << "the language button's tip";
  EXPECT_LT(Other.Count(870, 88, 980, 110, IsWhite), 50u) << "the first tip went with the pointer";
  EXPECT_LT(Picture(Away).Count(475, 88, 585, 110, IsWhite), 50u) << "no tip off the buttons";
  // The button opened its list under the pointer: the tip stays away from the list.
  EXPECT_LT(Picture(Opened).Count(475, 88, 585, 110, IsWhite), 50u) << "no tip over the list";
}

TEST_F(AdvancedModeRun, DeutschInTheLanguagePopupTurnsTheFrameGermanAndWritesPlatformLang) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path English = Dir / "english.png";
  fs::path German = Dir / "german.png";
  // The language button, then "Deutsch", the sixth of the nine languages.
  BoardRun Run = Setup("screenshot " + English.string() +
                       "\nclick 475 54\nwait 2s\nclick 491 196\nwait 3s\nscreenshot " +
                       German.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  size_t Written = Run.Log.find("var: SetVariable PlatformLang");
  ASSERT_NE(Written, std::string::npos) << "the language is written at once\n" << Run.Log;
  EXPECT_NE(Run.Log.find("size=6: Success", Written), std::string::npos) << "\"de-DE\"";
  Shot Before = Picture(English);
  Shot After = Picture(German);
  // The panel's title, labels and "N/A" values change their text.
  size_t Changed = 0;
  for (uint32_t Y = 80; Y < 500; Y++) {
    for (uint32_t X = 844; X < 1024; X++) {
      Changed += Before.At(X, Y) != After.At(X, Y) ? 1 : 0;
    }
  }
  EXPECT_GT(Changed, 500u) << "the hardware-monitor panel in German";
  // "Meine Pinnwand", the first menu item, is whole and has its gap before "Hauptmenü".
  EXPECT_GT(After.Count(54, 84, 170, 100, IsBright), 80u);
  EXPECT_EQ(After.Count(171, 82, 186, 108, IsBright), 0u);
}

// The frame's "MyPinboard(F3)" and "Rfan Control(F6)" buttons: each shows
// its own tip below the pointer, and a click on "Rfan Control(F6)" opens
// the R-Fan page.
TEST_F(AdvancedModeRun, TheMyPinboardAndRfanButtonsShowTheirTipsAndRfanOpensItsPage) {
  ASSERT_EQ(Boot().ExitCode, 0);
  struct Button {
    const char *Name;
    uint32_t X;
  } const Buttons[] = {{"pin.png", 602}, {"rfan.png", 750}};
  std::string Keys;
  for (const Button &B : Buttons) {
    Keys += "move " + std::to_string(B.X) + " 54\nwait 1s\nscreenshot " + (Dir / B.Name).string() +
            "\n";
  }
  BoardRun Run = Setup(Keys + "click 750 54\nwait 2s\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {"debug: page: shown 0x7800", "debug: page: shown 0xa800"});
  auto IsWhite = [](uint32_t P) { return (P & 0xFFFFFF) == 0xFFFFFF; };
  auto IsDark = [](uint32_t P) { return (P & 0xFFFFFF) < 0x404040; };
  for (const Button &B : Buttons) {
    SCOPED_TRACE(B.Name);
    Shot Tip = Picture(Dir / B.Name);
    EXPECT_GT(Tip.Count(B.X, 88, B.X + 110, 110, IsWhite), 800u) << "the tip's box";
    EXPECT_GT(Tip.Count(B.X + 2, 90, B.X + 110, 108, IsDark), 60u) << "its text";
    // Only the one tip: the other button's place below the bar keeps the menu.
    uint32_t Other = B.X == 602 ? 750 : 602;
    EXPECT_LT(Tip.Count(Other + 20, 100, Other + 110, 110, IsWhite), 50u);
  }
}

} // namespace
