// The Boot Order and BBS Menu pages on the default board, headless, opened
// from the start page: a Boot Order item dragged to the top and saved
// reorders BootOrder (the whole of it, hidden options included), and the
// next boot's page lists the new order; the BBS Menu's disk, pressed, boots
// the OS loader, and so does the item chosen in ZO Mode's boot menu popup.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board/Board.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/BootOptions.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

constexpr const char *kStartShown = "debug: page: shown 0x100";
constexpr const char *kBootOrderShown = "debug: page: shown 0x10000";

// The Boot Order list's items: 40 pixels high, 6 apart, from y 110.
std::string ItemAt(int Place) {
  return "300 " + std::to_string(130 + 46 * Place);
}

// The Boot Order tile (the fourth) and the page's Save & Exit button.
constexpr const char *kBootOrderTile = "817 165";
constexpr const char *kSaveButton = "869 697";

class BootPagesRun : public BoardRunTest {
protected:
  /// DEL at POST, Esc and Ok in Advanced Mode (the start page), then Keys.
  BoardRun FromStartPage(const std::string &Keys) {
    return Boot(KeysOption("key Del\nwait 5s\nkey Esc\nwait 2s\nkey Enter\nwait 2s\n" + Keys),
                "90s");
  }

  /// Options 1 to Count - 1 beside the board's ORN Linux (Boot0000), each a
  /// loader entry; the ones in Hidden are hidden. BootOrder lists them all.
  void Options(uint16_t Count, std::vector<uint16_t> Hidden = {}) {
    ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
    PrepareStore([&] { StoreLoaderOptions(Count, Hidden); });
  }

  std::vector<uint16_t> StoredBootOrder() {
    std::vector<uint16_t> Order;
    PrepareStore([&] { Order = ReadBootOrder(); });
    return Order;
  }
};

TEST_F(BootPagesRun, TheThirdOfThreeDraggedToTheTopAndSavedIsFirstInBootOrder) {
  ASSERT_NO_FATAL_FAILURE(Options(3));
  fs::path Listed = Dir / "listed.png";
  fs::path Dragged = Dir / "dragged.png";
  BoardRun Run = FromStartPage(std::string("click ") + kBootOrderTile + "\nwait 2s\nscreenshot " +
                               Listed.string() + "\ndrag " + ItemAt(2) + " " + ItemAt(0) +
                               " steps 12\nwait 2s\nscreenshot " + Dragged.string() + "\nclick " +
                               kSaveButton + "\nwait 2s\nkey Enter\nwait 2s\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kStartShown, kBootOrderShown, "debug: page: shown 0x1000",
                          "SetVariable BootOrder", kStartShown});
  EXPECT_TRUE(MatchesGoldenImage(Listed, "boot-order-three.png", 8));
  EXPECT_TRUE(MatchesGoldenImage(Dragged, "boot-order-dragged.png", 8));
  EXPECT_EQ(StoredBootOrder(), (std::vector<uint16_t>{2, 0, 1}));

  // The next boot's page lists the saved order.
  fs::path Next = Dir / "next.png";
  BoardRun Again = FromStartPage(std::string("click ") + kBootOrderTile + "\nwait 2s\nscreenshot " +
                                 Next.string() + "\nhalt\n");
  EXPECT_EQ(Again.ExitCode, 3) << Again.Log;
  EXPECT_TRUE(MatchesGoldenImage(Next, "boot-order-saved.png", 8));
}

TEST_F(BootPagesRun, TwelveOptionsTwoOfThemHiddenKeepTheirSetAfterADrag) {
  ASSERT_NO_FATAL_FAILURE(Options(12, {3, 7}));
  // The fifth item to the top.
  BoardRun Run = FromStartPage(std::string("click ") + kBootOrderTile + "\nwait 2s\ndrag " +
                               ItemAt(4) + " " + ItemAt(0) + " steps 12\nwait 2s\nclick " +
                               kSaveButton + "\nwait 2s\nkey Enter\nwait 2s\nhalt\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  std::vector<uint16_t> Order = StoredBootOrder();
  ASSERT_EQ(Order.size(), 12u) << Run.Log;
  EXPECT_EQ(Order.front(), 4) << "the dragged option leads";
  std::vector<uint16_t> Sorted = Order;
  std::sort(Sorted.begin(), Sorted.end());
  for (uint16_t Number = 0; Number < 12; ++Number) {
    EXPECT_EQ(Sorted[Number], Number) << "every option is still listed once";
  }
}

TEST_F(BootPagesRun, TheBbsMenusDiskBootsTheOsLoader) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Menu = Dir / "bbs.png";
  // The BBS Menu tile is the fifth, four to the right of Advanced Mode; the page's focus
  // starts on its button, and Up brings it onto the disk.
  BoardRun Run = FromStartPage("keys Right Right Right Right Enter\nwait 2s\nscreenshot " +
                               Menu.string() + "\nkey Up\nkey Enter\nwait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << "the OS loader ended the boot\n" << Run.Log;
  ExpectInOrder(Run.Log,
                {kStartShown, "debug: page: shown 0x10\n", "boot: os-loader", "boot ends: booted"});
  EXPECT_TRUE(MatchesGoldenImage(Menu, "bbs-menu.png", 8));
}

TEST_F(BootPagesRun, ZoModesBootMenuPopupBootsTheChosenItem) {
  ASSERT_NO_FATAL_FAILURE(Options(3));
  fs::path Popup = Dir / "zo-popup.png";
  // DEL at POST, F7 for ZO Mode, F8 for its boot menu, the second row.
  BoardRun Run = Boot(KeysOption("key Del\nwait 5s\nkey F7\nwait 3s\nkey F8\nwait 2s\nscreenshot " +
                                 Popup.string() + "\nkeys Down Enter\nwait 3s\n"),
                      "90s");
  EXPECT_EQ(Run.ExitCode, 0) << "the chosen loader ended the boot\n" << Run.Log;
  ExpectInOrder(Run.Log, {"debug: page: shown 0xb800", kListPopupShown, "load options: \"loaderB\"",
                          "boot ends: booted"});
  // The popup itself; ZO Mode behind it animates and shows live readings.
  EXPECT_TRUE(MatchesGoldenImage(Popup, "zo-boot-menu-popup.png", 8, [](uint32_t X, uint32_t Y) {
    return X < 256 || X >= 768 || Y < 229 || Y >= 708;
  }));
}

} // namespace
