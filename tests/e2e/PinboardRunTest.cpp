// MyPinboard on the default board, headless: F3 in Advanced Mode shows the
// page with the board's default pins on the first boot; Enter on a tree
// item pins its question and F4 on the new row opens it in Advanced Mode
// with its value focused; Save & reset keeps the pins in MyPin for the next
// boot; Delete All, saved, deletes MyPin and no defaults come back.
#include <cstring>
#include <string>
#include <vector>

#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

const EFI_GUID kPinGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

constexpr const char *kPinboardShown = "debug: page: shown 0x9800";
constexpr const char *kAdvancedShown = "debug: page: shown 0x7800";

/// F3, then the OC Tweaker page's map (its button is the second of the page list), two rows
/// down to "Memory Auto Overclocking" and Enter: the question is pinned.
const std::string kPinAutoOverclocking =
    "key F3\nwait 2s\nclick 67 154\nwait 1s\nkey Down\nkey Down\nwait 1s\nkey Enter\nwait 1s\n";

/// The 15th row of the pinned list, where the new pin shows after the board's 14 shown defaults.
const std::string kFocusNewPin = "click 740 544\nwait 1s\n";

bool IsBright(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xC0 && ((P >> 8) & 0xFF) > 0xC0 && (P & 0xFF) > 0xC0;
}

/// The focus frame of a value box.
bool IsGold(uint32_t P) {
  uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
  return R >= 0x80 && G >= 0x60 && B < 0x50 && R > B + 0x50;
}

/// The top bar's clock and date change from run to run; the pointer rests where it clicked.
bool ClockArea(uint32_t X, uint32_t Y) {
  return X < 420 && Y < 46;
}

class PinboardRun : public BoardRunTest {
protected:
  void SetUp() override {
    BoardRunTest::SetUp();
    ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  }

  /// DEL at POST, then Keys.
  BoardRun Setup(const std::string &Keys) {
    return Boot(KeysOption("key Del\nwait 5s\n" + Keys), "90s");
  }

  /// The pinned list's rows (30 pixels each from y 114) that show text.
  static int PinnedRows(const Shot &Screen) {
    int Rows = 0;
    for (uint32_t Top = 114; Top + 30 <= 576; Top += 30) {
      Rows += Screen.Count(696, Top, 1000, Top + 30, IsBright) > 40 ? 1 : 0;
    }
    return Rows;
  }

  /// A variable of the board's store after the runs; false when it does not exist.
  bool Stored(const std::u16string &Name, std::vector<uint8_t> *Data) {
    bool Found = false;
    PrepareStore([&] { Found = sim::GetVariableData(Name, kPinGuid, Data); });
    return Found;
  }
};

TEST_F(PinboardRun, F3ShowsTheDefaultPinsAndAPinnedTreeItemOpensOnF4WithItsValueFocused) {
  fs::path Defaults = Dir / "defaults.png", Pinned = Dir / "pinned.png", Jump = Dir / "jump.png";
  BoardRun Run = Setup("key F3\nwait 2s\nscreenshot " + Defaults.string() + "\n" +
                       kPinAutoOverclocking + "screenshot " + Pinned.string() + "\n" +
                       kFocusNewPin + "key F4\nwait 2s\nscreenshot " + Jump.string() + "\n");
  ExpectInOrder(Run.Log, {kSetupShown, "GetVariable CheckPinDelAll", kPinboardShown,
                          "SetVariable CheckPinDelAll", kAdvancedShown});
  Shot First = ReadShot(Defaults.string());
  ASSERT_EQ(First.Width, 1024u);
  EXPECT_EQ(PinnedRows(First), 14) << "the defaults whose questions show";
  EXPECT_TRUE(MatchesGoldenImage(Defaults, "pinboard-defaults.png", 8));
  EXPECT_EQ(PinnedRows(ReadShot(Pinned.string())), 15);
  EXPECT_TRUE(MatchesGoldenImage(Pinned, "pinboard-pinned.png", 8));
  // OC Tweaker's rows: CPU Configuration, CPU Frequency..., Infinity Fabric, DRAM
  // Configuration, then Memory Auto Overclocking, whose value box has the focus frame.
  Shot Opened = ReadShot(Jump.string());
  EXPECT_GT(Opened.Count(440, 238, 800, 268, IsGold), 200u);
  EXPECT_EQ(Opened.Count(440, 148, 800, 178, IsGold), 0u);
  EXPECT_TRUE(MatchesGoldenImage(Jump, "pinboard-jump.png", 8, ClockArea));
}

TEST_F(PinboardRun, TheMenuItemShowsThePinsAsLiveRowsAndTheToggleExpandsTheWholeMap) {
  fs::path Tab = Dir / "tab.png", Expanded = Dir / "expanded.png", Folded = Dir / "folded.png";
  // The MyPinboard menu item is the first of the menu bar; the toggle sits in the map's toolbar.
  BoardRun Run = Setup("click 107 91\nwait 2s\nscreenshot " + Tab.string() +
                       "\nkey F3\nwait 2s\nclick 112 154\nwait 1s\nclick 362 601\nwait 1s\n" +
                       "screenshot " + Expanded.string() + "\nclick 362 601\nwait 1s\n" +
                       "screenshot " + Folded.string() + "\n");
  ExpectInOrder(Run.Log, {kAdvancedShown, kPinboardShown});
  EXPECT_TRUE(MatchesGoldenImage(Tab, "pinboard-menu-item.png", 8, ClockArea));
  // The toggle offers what it does next: a minus once the map is open, a plus once folded.
  auto VerticalBar = [](const Shot &S) { return S.Count(361, 594, 364, 598, IsBright); };
  auto Across = [](const Shot &S) { return S.Count(356, 600, 368, 602, IsBright); };
  Shot Open = ReadShot(Expanded.string());
  EXPECT_GT(Across(Open), 0u);
  EXPECT_EQ(VerticalBar(Open), 0u);
  EXPECT_TRUE(MatchesGoldenImage(Expanded, "pinboard-expanded.png", 8));
  Shot Closed = ReadShot(Folded.string());
  EXPECT_GT(VerticalBar(Closed), 0u);
  // Folded again, the DRAM timings under their submenu are gone from the map.
  EXPECT_LT(Closed.Count(254, 250, 650, 576, IsBright),
            Open.Count(254, 250, 650, 576, IsBright) / 4);
}

TEST_F(PinboardRun, SaveAndResetKeepsThePinsInMyPinForTheNextBoot) {
  BoardRun Run =
      Setup(kPinAutoOverclocking + "key Esc\nwait 1s\nkey F10\nwait 2s\nkey Enter\n" + "wait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  // Esc on MyPinboard goes back to Advanced Mode, where F10 saves.
  ExpectInOrder(Run.Log, {kPinboardShown, kAdvancedShown, "debug: page: shown 0xa100",
                          "SetVariable MyPin", "boot ends: reset"});
  std::vector<uint8_t> Pins;
  ASSERT_TRUE(Stored(u"MyPin", &Pins));
  ASSERT_EQ(Pins.size() % 6, 0u);
  // The board's 16 defaults (two of them hidden by their conditions), then the new pin.
  EXPECT_EQ(Pins.size(), 17u * 6);
  std::vector<uint8_t> Flag;
  ASSERT_TRUE(Stored(u"CheckPinDelAll", &Flag));
  EXPECT_EQ(Flag, std::vector<uint8_t>{0});

  fs::path Again = Dir / "again.png";
  BoardRun Next = Setup("key F3\nwait 2s\nscreenshot " + Again.string() + "\n");
  EXPECT_NE(Next.Log.find("GetVariable MyPin"), std::string::npos);
  EXPECT_EQ(PinnedRows(ReadShot(Again.string())), 15) << "the stored pins, the new one last";
  EXPECT_TRUE(MatchesGoldenImage(Again, "pinboard-pinned-next-boot.png", 8));
}

TEST_F(PinboardRun, DeleteAllThenSaveDeletesMyPinAndTheNextEntryAddsNoDefaults) {
  // The frame's "MyPinboard(F3)" button opens the page; Delete All is its second bottom button.
  BoardRun Run = Setup("click 602 53\nwait 2s\nclick 280 730\nwait 1s\nkey Esc\nwait 1s\nkey F10\n"
                       "wait 2s\nkey Enter\nwait 3s\n");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log, {kPinboardShown, "SetVariable CheckPinDelAll", kAdvancedShown});
  std::vector<uint8_t> Data;
  EXPECT_FALSE(Stored(u"MyPin", &Data)) << "an empty list deletes MyPin";
  ASSERT_TRUE(Stored(u"CheckPinDelAll", &Data));
  EXPECT_EQ(Data, std::vector<uint8_t>{1});

  fs::path Empty = Dir / "empty.png";
  BoardRun Next = Setup("key F3\nwait 2s\nscreenshot " + Empty.string() + "\n");
  EXPECT_EQ(PinnedRows(ReadShot(Empty.string())), 0);
  EXPECT_EQ(Next.Log.find("SetVariable MyPin"), std::string::npos);
}

// The help line under the map: the operating text at first, then the help of
// the tree item under the pointer, one item after the other.
TEST_F(PinboardRun, TheHelpLineShowsTheHelpOfTheTreeItemUnderThePointer) {
  fs::path Before = Dir / "map.png", Profile = Dir / "profile.png", Timing = Dir / "timing.png";
  // DRAM Profile is the fourth row of OC Tweaker's map, DRAM Timing Configuration the sixth.
  Setup("key F3\nwait 2s\nclick 67 154\nwait 1s\nscreenshot " + Before.string() +
        "\nmove 400 195\nwait 1s\nscreenshot " + Profile.string() +
        "\nmove 400 241\nwait 1s\nscreenshot " + Timing.string() + "\n");
  auto IsText = [](uint32_t P) { return ((P >> 16) & 0xFF) > 0x80 && (P & 0xFF) > 0x80; };
  // The operating text takes four lines from y 628; a help text is one line around y 661.
  auto FirstLine = [&](const Shot &S) { return S.Count(20, 628, 600, 643, IsText); };
  auto HelpLine = [&](const Shot &S) { return S.Count(20, 654, 600, 669, IsText); };
  Shot Map = ReadShot(Before.string());
  EXPECT_GT(FirstLine(Map), 100u) << "How to operate index maptree";
  Shot OverProfile = ReadShot(Profile.string());
  EXPECT_EQ(FirstLine(OverProfile), 0u) << "the operating text made way";
  EXPECT_GT(HelpLine(OverProfile), 100u);
  EXPECT_TRUE(MatchesGoldenImage(Profile, "pinboard-item-help.png", 8));
  // The next item's help replaces the first: a different line in the same place.
  Shot OverTiming = ReadShot(Timing.string());
  EXPECT_GT(HelpLine(OverTiming), 20u);
  EXPECT_NE(HelpLine(OverTiming), HelpLine(OverProfile));
  EXPECT_EQ(OverTiming.Count(20, 671, 600, 700, IsText), 0u);
}

// The pointer on a pinned row: a click on its badge removes the pin, the
// third button on a row's body jumps to its question as F4 does.
TEST_F(PinboardRun, APinnedRowsBadgeRemovesItsPinAndTheThirdButtonJumpsToItsQuestion) {
  fs::path Removed = Dir / "removed.png", Jump = Dir / "csm.png";
  // The badge shows at the right end of the row under the pointer; CSM is the 14th row. The
  // pointer leaves the list before the screenshot, its sprite would count as a row.
  BoardRun Run = Setup(kPinAutoOverclocking + "move 980 544\nwait 1s\nclick 985 544\nwait 1s\n" +
                       "move 500 660\nwait 1s\nscreenshot " + Removed.string() +
                       "\nclick middle 740 514\nwait 2s\nscreenshot " + Jump.string() + "\n");
  ExpectInOrder(Run.Log, {kPinboardShown, "SetVariable CheckPinDelAll", kAdvancedShown});
  EXPECT_EQ(PinnedRows(ReadShot(Removed.string())), 14) << "the new pin went";
  // Boot's rows: CSM, the fifth, has the focus frame on its value.
  Shot Opened = ReadShot(Jump.string());
  EXPECT_GT(Opened.Count(440, 238, 800, 268, IsGold), 200u);
  EXPECT_EQ(Opened.Count(440, 118, 800, 148, IsGold), 0u);
}

} // namespace
