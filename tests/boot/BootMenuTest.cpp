// The boot menus: the override rows, the "BBS MENU" popup and the
// post-manager menu dialog driven by keys, and the launch of the chosen item
// that falls through to the others.
#include "boot/bootmgr/BootMenu.h"

#include "boot/post/PostInternal.h"
#include "tests/boot/BootMenuTestFixture.h"

namespace boot_test {
namespace {

// Zero-based screen cells of the popup: the title is on row 8, the joined frame line on row 9 and
// the items start on row 10. The frame's sides are columns 17 and 51, so the scroll arrows sit
// just inside the right one.
constexpr UINT64 kFirstListRow = 10;
constexpr UINT64 kNameColumn = 20;
constexpr UINT64 kArrowColumn = 50;

class BootMenuTest : public MenuTest {
protected:
  /// Options A, B (inactive) and C, rows built.
  void ThreeOptions() {
    AddOption(0, u"Alpha");
    // Attributes of 0 leave out kActive. Bravo still takes index 1, so Charlie is index 2 even
    // where Bravo is hidden.
    AddOption(1, u"Bravo", "record", 0);
    AddOption(2, u"Charlie");
    // Load writes BootOrder from the options added so far, so it comes after them, and the rows
    // are built from what it loads.
    Load();
    ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  }
};

TEST_F(BootMenuTest, OverrideRowsFollowTheOptionArrayAndBootNowCount) {
  AddOption(3, u"Third");
  AddOption(1, u"First");
  Load();
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  ASSERT_EQ(gBootOverrideCount, 2u);
  EXPECT_EQ(std::u16string(gBootOverrideRows[0].Name), u"Third") << "array order, not BootOrder";
  EXPECT_EQ(gBootOverrideRows[1].Index, 1u);
  // The count is stored as 16 bits, low byte first: 02 00.
  EXPECT_EQ(Stored(u"BootNowCount", gOrnBootNowCountVariableGuid), U16s({2}));
  EXPECT_EQ(gScreenColumns, 100u);
  EXPECT_EQ(gScreenRows, 31u);
  // A second call replaces the rows.
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  EXPECT_EQ(gBootOverrideCount, 2u);
}

TEST_F(BootMenuTest, UnreadableBootNowCountGivesTwoRows) {
  AddOption(0, u"Only");
  Load();
  // A size of 0 deletes the variable. This must come before the failure is armed; then the list
  // cannot write the count again and has none to read. It falls back to two rows, so with one
  // option the second row has no name.
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootNowCount"), &gOrnBootNowCountVariableGuid, 0, 0,
                   nullptr);
  sim::FailSetVariable(u"BootNowCount");
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  ASSERT_EQ(gBootOverrideCount, 2u);
  EXPECT_EQ(std::u16string(gBootOverrideRows[0].Name), u"Only");
  EXPECT_EQ(gBootOverrideRows[1].Name, nullptr);
}

TEST_F(BootMenuTest, OverrideListWithoutSetupDataFailsAndKeepsTheRows) {
  // Load was not called, so there is no parsed setup data, and the row pointer stays null as it
  // was.
  EXPECT_EQ(BootOverrideListInit(), EFI_NOT_READY);
  EXPECT_EQ(gBootOverrideRows, nullptr);
}

TEST_F(BootMenuTest, DialogHidesDisabledItemsAndReturnsTheCallersIndex) {
  ThreeOptions();
  // The request is held both in this global and in the BootFlow variable. Both are set here
  // because the dialog is expected to clear both.
  gPendingBootFlow = 6;
  PostWriteBootFlow(6);
  // The screen shows Alpha, Charlie and Enter Setup. One Down reaches the second line, which must
  // be translated back to index 2.
  Keys({"Down", "Enter"});
  ASSERT_EQ(BootMenuShowDialog(), EFI_SUCCESS);
  EXPECT_EQ(gBootMenuChoice, 2) << "Charlie comes right after Alpha on the screen";
  EXPECT_FALSE(gEnterSetup);
  EXPECT_TRUE(Logged("Please select boot device:"));
  EXPECT_TRUE(Logged("Charlie"));
  EXPECT_TRUE(Logged("Enter Setup"));
  EXPECT_FALSE(Logged("Bravo")) << "an inactive option is not offered";
  // The boot-menu request is over.
  EXPECT_EQ(gPendingBootFlow, 0u);
  EXPECT_EQ(Stored(u"BootFlow", gOrnBootFlowVariableGuid), std::vector<uint8_t>({0, 0, 0, 0}));
  EXPECT_EQ(gActionSource, nullptr);
}

TEST_F(BootMenuTest, DialogEnterSetupBootsNothing) {
  ThreeOptions();
  // Two Downs pass Alpha and Charlie and land on Enter Setup. The choice stays 0, a valid item, so
  // it is gEnterSetup that keeps BootMenuLaunchChosen from booting Alpha.
  Keys({"Down", "Down", "Enter"});
  ASSERT_EQ(BootMenuShowDialog(), EFI_SUCCESS);
  EXPECT_TRUE(gEnterSetup);
  EXPECT_EQ(gBootMenuChoice, 0);
  EXPECT_EQ(BootMenuLaunchChosen(), EFI_SUCCESS);
  EXPECT_TRUE(gBooted.empty());
}

TEST_F(BootMenuTest, EscInEitherMenuRunsBeforeBootAndBootsTheFirstItem) {
  ThreeOptions();
  HookSetTable(kBeforeBootTable);
  // Starting from 2 makes the 0 afterwards prove that Esc resets the choice, and does not keep the
  // old value or take the highlighted line.
  gBootMenuChoice = 2;
  Keys({"Down", "Esc"});
  ASSERT_EQ(BootMenuShowDialog(), EFI_SUCCESS);
  EXPECT_EQ(gBeforeBootRuns, 1);
  EXPECT_EQ(gBootMenuChoice, 0);

  gBootMenuChoice = 2;
  Script("Down Esc");
  ASSERT_EQ(BootMenuShowPopup(), EFI_SUCCESS);
  EXPECT_EQ(gBeforeBootRuns, 2);
  EXPECT_EQ(gBootMenuChoice, 0);

  // Item 0 boots first. Its image returns, so the launch goes on to Charlie and skips the inactive
  // Bravo.
  BootMenuLaunchChosen();
  EXPECT_EQ(gBooted, std::vector<std::string>({"Alpha", "Charlie"}));
}

TEST_F(BootMenuTest, EnterChoosesWithoutBeforeBoot) {
  ThreeOptions();
  HookSetTable(kBeforeBootTable);
  Keys({"Enter"});
  ASSERT_EQ(BootMenuShowDialog(), EFI_SUCCESS);
  // Bravo counts as a line in the popup, so it takes two Downs to reach Charlie, where the dialog
  // needs one.
  Script("Down Down Enter");
  ASSERT_EQ(BootMenuShowPopup(), EFI_SUCCESS);
  EXPECT_EQ(gBootMenuChoice, 2) << "the popup lists every item, disabled or not";
  EXPECT_EQ(gBeforeBootRuns, 0);
}

TEST_F(BootMenuTest, PopupShortensNamesLongerThan28Characters) {
  std::u16string Exact(28, u'e');
  std::u16string Long = u"abcdefghijklmnopqrstuvwxyz!!!"; // 29
  AddOption(0, Exact);
  AddOption(1, Long);
  Load();
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  Script("Enter");
  ASSERT_EQ(BootMenuShowPopup(), EFI_SUCCESS);
  EXPECT_EQ(ImageText(kNameColumn, kFirstListRow, 29), Exact + u" ");
  // A name of 29 is cut to its first 25 characters, a to y, plus three dots, 28 in all. The 29th
  // cell read is the blank after the name, which shows that nothing spills over.
  EXPECT_EQ(ImageText(kNameColumn, kFirstListRow + 1, 29), u"abcdefghijklmnopqrstuvwxy... ");
  EXPECT_EQ(ImageText(30, 8, 8), u"BBS MENU");
  EXPECT_EQ(Attr(kNameColumn, kFirstListRow), 0x0F) << "the first item is highlighted";
  EXPECT_EQ(Attr(kNameColumn, kFirstListRow + 1), 0x07);
  // The frames are joined where the title box meets the list.
  EXPECT_EQ(Cell(17, 9), 0x251C);
  EXPECT_EQ(Cell(51, 9), 0x2524);
  EXPECT_EQ(gBootMenuChoice, 0);
}

TEST_F(BootMenuTest, PopupWithTenItemsShowsEightAndScrolls) {
  for (uint16_t N = 0; N < 10; N++) {
    // Adding N to the digit zero gives one character, so this naming works for N up to 9.
    AddOption(N, u"Item " + std::u16string(1, (char16_t)(u'0' + N)));
  }
  Load();
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  // Eight Downs from item 0 reach item 8, the ninth. With eight visible rows the window must then
  // start at 8 - 7 = 1.
  Script("Down Down Down Down Down Down Down Down Enter");
  ASSERT_EQ(BootMenuShowPopup(), EFI_SUCCESS);
  EXPECT_EQ(gBootMenuChoice, 8);
  // The window moved down one: items 1 to 8, the last highlighted.
  EXPECT_EQ(ImageText(kNameColumn, kFirstListRow, 6), u"Item 1");
  EXPECT_EQ(ImageText(kNameColumn, kFirstListRow + 7, 6), u"Item 8");
  EXPECT_EQ(Attr(kNameColumn, kFirstListRow + 7), 0x0F);
  EXPECT_EQ(Attr(kNameColumn, kFirstListRow + 6), 0x07);
  EXPECT_EQ(ImageText(kNameColumn, kFirstListRow + 8, 6), std::u16string(6, 0x2500))
      << "the frame closes below eight rows";
  EXPECT_EQ(Cell(kArrowColumn, kFirstListRow), 0x25B2) << "items above the window";
  EXPECT_EQ(Cell(kArrowColumn, kFirstListRow + 7), 0x25BC) << "and below it";
}

TEST_F(BootMenuTest, PopupScrollsBackUpAndDropsTheUpArrow) {
  for (uint16_t N = 0; N < 10; N++) {
    AddOption(N, u"Item " + std::u16string(1, (char16_t)(u'0' + N)));
  }
  Load();
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  // Down to the ninth, then up past the window's top.
  Script("Down Down Down Down Down Down Down Down Up Up Up Up Up Up Up Up Up Enter");
  // Eight of the nine Ups return from item 8 to item 0 and the ninth has no effect. The window is
  // back on items 0 to 7, so the down arrow stays for items 8 and 9.
  ASSERT_EQ(BootMenuShowPopup(), EFI_SUCCESS);
  EXPECT_EQ(gBootMenuChoice, 0) << "Up stops at the first item";
  EXPECT_EQ(ImageText(kNameColumn, kFirstListRow, 6), u"Item 0");
  EXPECT_EQ(Cell(kArrowColumn, kFirstListRow), u' ');
  EXPECT_EQ(Cell(kArrowColumn, kFirstListRow + 7), 0x25BC);
}

TEST_F(BootMenuTest, PopupNeedsAConsole) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = St->ConOut;
  St->ConOut = nullptr;
  EXPECT_EQ(BootMenuShowPopup(), EFI_NOT_READY);
  // Restored before TearDown, which still closes the text screen.
  St->ConOut = Out;
}

TEST_F(BootMenuTest, FailingChoiceFallsThroughToTheNextBootableItem) {
  AddOption(0, u"Alpha", "os-loader");
  // 0x0E is 14, so with the top bit set the image returns EFI_NOT_FOUND.
  AddOption(1, u"Broken", "fail:800000000000000E");
  AddOption(2, u"Later");
  Load();
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  // The chosen item 1 fails, and the search for another starts again at item 0, not after the
  // failed one. Alpha ends the boot there, so Later is not reached.
  gBootMenuChoice = 1;
  try {
    BootMenuLaunchChosen();
    ADD_FAILURE() << "the OS loader ends the boot";
  } catch (const sim::BootEnded &Ended) {
    EXPECT_EQ(Ended.What, sim::BootEnded::Booted);
  }
  EXPECT_TRUE(gBooted.empty()) << "nothing after the item that booted";
  std::vector<std::string> Loaded;
  for (const std::string &Line : sim::LogLines()) {
    if (Line.rfind("image: LoadImage", 0) == 0) {
      Loaded.push_back(Line);
    }
  }
  // Only the first and last loads are pinned down, so further load attempts in between do not fail
  // the test. Options 0 and 1 have the files oa.efi and ob.efi.
  ASSERT_GE(Loaded.size(), 2u);
  EXPECT_NE(Loaded[0].find("ob.efi"), std::string::npos) << Loaded[0];
  EXPECT_NE(Loaded.back().find("oa.efi"), std::string::npos) << Loaded.back();
  // The exception left the launch midway, so what it held was not released and the balance check
  // has to be off.
  CheckBalance = false;
}

TEST_F(BootMenuTest, ReturningItemsAreFollowedByEveryOtherEnabledOne) {
  AddOption(0, u"Alpha");
  AddOption(1, u"Off", "record", 0);
  AddOption(2, u"Charlie");
  AddOption(3, u"Delta");
  Load();
  ASSERT_EQ(BootOverrideListInit(), EFI_SUCCESS);
  gBootMenuChoice = 2;
  BootMenuLaunchChosen();
  // The chosen item comes first, then the list from the top: Off is skipped as inactive, and
  // Charlie is not started a second time.
  EXPECT_EQ(gBooted, std::vector<std::string>({"Charlie", "Alpha", "Delta"}));
}

TEST_F(BootMenuTest, PostBootMenuDropsTheSetupRequestAndBootsTheChoice) {
  AddOption(0, u"Alpha");
  AddOption(1, u"Bravo");
  Load();
  gEnterSetup = TRUE;
  // The setup request alone is not enough: without the matching POST state the call declines and
  // leaves gEnterSetup alone.
  EXPECT_EQ(BootMenuRunFromPost(), EFI_NOT_STARTED) << "POST did not ask for the menu";
  EXPECT_TRUE(gEnterSetup);
  // What the F8 key's boot flow leaves when it requests setup.
  gPostState = POST_STATE_FLOW_SETUP;
  PostWriteBootFlow(6);
  Script("Down Enter");
  ASSERT_EQ(BootMenuRunFromPost(), EFI_SUCCESS);
  EXPECT_FALSE(gEnterSetup);
  // Down selects Bravo, index 1; its image returns, so Alpha is tried next.
  EXPECT_EQ(gBooted, std::vector<std::string>({"Bravo", "Alpha"}));
  EXPECT_EQ(Stored(u"BootFlow", gOrnBootFlowVariableGuid), std::vector<uint8_t>({0, 0, 0, 0}))
      << "the request is served: a second setup entry shows no menu";
  EXPECT_EQ(BootMenuRunFromPost(), EFI_NOT_STARTED);
}

} // namespace
} // namespace boot_test
