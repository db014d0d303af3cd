// The language popup and the menu bar in another language, headless on the
// default board: the popup draws the Chinese, Japanese and Korean names with
// the CJK face (compared with a golden image), and in German, where the menu
// titles run past the bar's end, a title the focus reaches by the arrow keys
// or by the pointer is scrolled whole into the bar.
#include <string>

#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

bool IsAccent(uint32_t P) {
  return (P & 0xFFFFFF) == 0xD0323C;
}

// The menu bar's row on screen: the bar is 749 pixels wide from x 44.
constexpr uint32_t kBarLeft = 44, kBarRight = 793, kBarTop = 82, kBarBottom = 108;

/// The first and last column of the bar's row that show the focused title's accent; {0, 0} for
/// none.
std::pair<uint32_t, uint32_t> AccentColumns(const Shot &Screen) {
  uint32_t First = 0, Last = 0;
  for (uint32_t X = kBarLeft; X < 840; ++X) {
    if (Screen.Count(X, kBarTop, X + 1, kBarBottom, IsAccent) > 20) {
      First = First == 0 ? X : First;
      Last = X;
    }
  }
  return {First, Last};
}

class LanguageMenuRun : public BoardRunTest {
protected:
  BoardRun Setup(const std::string &Keys) {
    return Boot(KeysOption("key Del\nwait 5s\n" + Keys + "halt\n"), "90s");
  }
  /// The language button, then "Deutsch", then a click on "Hauptmenü" to focus the menu.
  static std::string German() {
    return "click 475 54\nwait 2s\nclick 491 196\nwait 3s\nclick 231 91\nwait 2s\n";
  }
  static std::string Shoot(const fs::path &Path) { return "screenshot " + Path.string() + "\n"; }
};

TEST_F(LanguageMenuRun, ThePopupDrawsTheCjkLanguageNamesWithTheCjkFace) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  fs::path Path = Dir / "popup.png";
  BoardRun Run = Setup("click 475 54\nwait 2s\n" + Shoot(Path));
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // Only the popup counts: the clock and the monitor's readings run on.
  auto OutsidePopup = [](uint32_t X, uint32_t Y) {
    return X < 452 || X >= 702 || Y < 72 || Y >= 280;
  };
  EXPECT_TRUE(MatchesGoldenImage(Path, "language-popup.png", 8, OutsidePopup));
}

TEST_F(LanguageMenuRun, InGermanTheArrowKeysScrollTheLastTitleInAndBackToTheFirst) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Start = Dir / "start.png";
  fs::path Last = Dir / "last.png";
  fs::path First = Dir / "first.png";
  std::string Rights;
  for (int I = 0; I < 7; ++I) {
    Rights += "key Right\nwait 1s\n";
  }
  BoardRun Run =
      Setup(German() + Shoot(Start) + Rights + Shoot(Last) + "key Right\nwait 1s\n" + Shoot(First));
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // "Hauptmenü" was clicked; the bar holds its titles up to "Sicherheit",
  // the last two ("Werkzeuge", "Exit") lie beyond its end.
  Shot Before = ReadShot(Start.string());
  EXPECT_EQ(AccentColumns(Before).first, 0u) << "the clicked page's row has the focus";
  // Seven steps right reach "Exit", the last title: whole, at the bar's end.
  Shot AtLast = ReadShot(Last.string());
  auto Exit = AccentColumns(AtLast);
  EXPECT_GE(Exit.first, 700u) << "the focused title is at the right end";
  EXPECT_GE(Exit.second, kBarRight - 4);
  EXPECT_LT(Exit.second, kBarRight) << "and ends inside the bar";
  EXPECT_EQ(AtLast.Count(kBarRight, kBarTop, 840, kBarBottom, IsAccent), 0u);
  auto IsBright = [](uint32_t P) {
    return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
  };
  EXPECT_GT(AtLast.Count(Exit.first, 84, Exit.second, 100, IsBright), 20u) << "its title";
  size_t Moved = 0;
  for (uint32_t X = 700; X < kBarRight; ++X) {
    Moved += Before.At(X, 92) != AtLast.At(X, 92) ? 1 : 0;
  }
  EXPECT_GT(Moved, 40u) << "the strip scrolled";
  // One more wraps round to "Meine Pinnwand": the bar scrolls back to its start.
  auto Pinboard = AccentColumns(ReadShot(First.string()));
  EXPECT_EQ(Pinboard.first, kBarLeft);
  EXPECT_GT(Pinboard.second, 150u);
  EXPECT_LT(Pinboard.second, 190u);
}

TEST_F(LanguageMenuRun, InGermanATitleTheBarCutsOffIsScrolledInWhenThePointerTakesIt) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Cut = Dir / "cut.png";
  fs::path Clicked = Dir / "clicked.png";
  // A few pixels of "Werkzeuge" show at the bar's right end; the pointer
  // opens its page there.
  BoardRun Run = Setup(German() + Shoot(Cut) + "click 790 91\nwait 2s\n" + Shoot(Clicked));
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  // Its page is shown (a form row has the focus), and its title now ends
  // inside the bar: drawn in the hover colour, right of "Sicherheit".
  Shot After = ReadShot(Clicked.string());
  auto IsHovered = [](uint32_t P) { return (P & 0xFFFFFF) == 0x3A424C; };
  uint32_t HoverFirst = 0, HoverLast = 0;
  for (uint32_t X = kBarLeft; X < 840; ++X) {
    if (After.Count(X, kBarTop, X + 1, kBarBottom, IsHovered) > 20) {
      HoverFirst = HoverFirst == 0 ? X : HoverFirst;
      HoverLast = X;
    }
  }
  EXPECT_GT(HoverFirst, 650u);
  EXPECT_LT(HoverLast, kBarRight);
  EXPECT_GE(HoverLast, kBarRight - 4) << "scrolled so that it ends at the bar's end";
  EXPECT_EQ(After.Count(kBarRight, kBarTop, 840, kBarBottom, IsHovered), 0u);
  // Before the click the same place held only a sliver of it.
  Shot Before = ReadShot(Cut.string());
  EXPECT_NE(Before.At(700, 95), After.At(700, 95));
}

} // namespace
