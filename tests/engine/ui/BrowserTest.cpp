// The browser's controls and pages over hand-made page tables: the screen
// layout values, the tab bar's screenfuls and sub-pages, submenus, static
// text, moving and scrolling through a long control list, and going to a
// sub-page and back.
#include <gtest/gtest.h>

#include "tests/engine/ui/BrowserFixture.h"

namespace engine_test {
namespace {

// Checks the browser at two levels. The layout, tab bar, submenu and text tests call the engine
// functions directly and read the screen image, while the page tests run a whole application and
// read its state and the console. Page tests build their tables, create the application and run it
// once for the first drawing; after that each batch of keys needs its own run before anything is
// checked. Expected rows and columns come from the 80-column layout.
TEST_F(BrowserTest, TheLayoutFollowsEveryScreenAndComesBackToEightyColumns) {
  // The geometry must be set first, because UiApplyScreenLayout picks its values from it.
  // gFrameLayout then points at one of the two tables, so the checks compare addresses.
  ScreenSetGeometry(100, 31);
  ASSERT_EQ(UiApplyScreenLayout(), EFI_SUCCESS);
  EXPECT_EQ(gLabelWidth, 37);
  EXPECT_EQ(gFrameLayout, gFrameLayout100);
  EXPECT_EQ(gFrameMargin, 2);
  EXPECT_EQ(gPromptIndent, 2);
  EXPECT_EQ(sim::TextColumns(), 100u);
  // The 80-column values come back with the narrower screen.
  ScreenSetGeometry(80, 25);
  ASSERT_EQ(UiApplyScreenLayout(), EFI_SUCCESS);
  EXPECT_EQ(gLabelWidth, 24);
  EXPECT_EQ(gFrameLayout, gFrameLayout80);
  EXPECT_EQ(sim::TextColumns(), 80u);
  // Each table lists the six frames in creation order, inside its screen.
  const UINT32 Kinds[] = {1, 4, 0, 2, 3, 5};
  // Left plus width is the first column past the frame, so it may equal the screen width. The
  // narrow table is held to 24 rows, although the geometry above has 25.
  for (const FRAME_LAYOUT_ROW *Table : {gFrameLayout80, gFrameLayout100}) {
    UINT32 Columns = Table == gFrameLayout80 ? 80 : 100;
    UINT32 Rows = Table == gFrameLayout80 ? 24 : 31;
    for (int I = 0; I < FRAME_COUNT; I++) {
      EXPECT_EQ(Table[I].Kind, Kinds[I]);
      EXPECT_EQ(Table[I].Enabled, 1u);
      EXPECT_LE(Table[I].Left + Table[I].Width, Columns);
      EXPECT_LE(Table[I].Top + Table[I].Height, Rows);
    }
  }
  // Rows are indexed by creation order, not by kind: row 2 is kind 0 and row 4 is kind 3.
  EXPECT_EQ(gFrameLayout100[2].Width, 64);
  EXPECT_EQ(gFrameLayout80[4].Top, 13);
}

// Tests a tab bar on its own, without an application: the fixture stands in as the bar's container
// and collects the page indices the bar reports.
class TabBarTest : public BrowserTest {
protected:
  /// Page 0, then Count top-level pages, then a sub-page of page 3.
  void BuildTopLevel(int Count) {
    // The untitled page 0 shifts everything by one: page 1 is titled "Page0" and page 3 "Page2".
    // The sub-page comes last, at index Count + 1, and Count must be at least 3 for its parent to
    // exist.
    std::vector<PageSpec> Pages(1);
    for (int I = 0; I < Count; I++) {
      PageSpec P;
      P.Title = (uint16_t)(kStrPageBase + I);
      Pages.push_back(P);
    }
    PageSpec Sub;
    Sub.Title = kStrPageBase + 30;
    Sub.Parent = 3;
    Pages.push_back(Sub);
    BuildPages(Pages);
  }

  // The opcode is static because the control head keeps its address after this method returns. The
  // bar is placed at column 0 of row 1, which is the row the tests read. The caller destroys the
  // bar.
  TAB_BAR_CONTROL *MakeBar(UINT16 PageIndex, UINT16 Width) {
    static const UINT8 Opcode[2] = {EFI_IFR_SUBTITLE_OP, 2};
    CONTROL_INFO Info = {};
    Info.HiiHandle = CONTROL_HANDLE_ENGINE;
    Info.Flags = CONTROL_FLAG_PARSED;
    Info.ControlType = CONTROL_TYPE_TAB_BAR;
    Info.PageIndex = PageIndex;
    Info.Opcode = (UINT64)(UINTN)Opcode;
    VOID *Object = nullptr;
    EXPECT_EQ(TabBarCtlCreate(&Object), EFI_SUCCESS);
    // Passes the fixture as the container, which Record casts back to reach Selected.
    OBJECT_CALL(Object, SetCallback, this, Record, ControlTypeFind(0x0E)->EventRecord);
    EXPECT_EQ(OBJECT_CALL(Object, Initialise, &Info), EFI_SUCCESS);
    OBJECT_CALL(Object, SetDimensions, Width, 1);
    OBJECT_CALL(Object, SetPosition, 0, 1);
    return static_cast<TAB_BAR_CONTROL *>(Object);
  }

  // Static, since the control takes a plain function pointer. It only notes the page and changes
  // nothing, so the bar stays on the page it was made for.
  static EFI_STATUS EFIAPI Record(IN VOID *Container, IN VOID *, IN VOID *Event) {
    static_cast<TabBarTest *>(Container)->Selected.push_back(
        static_cast<CONTROL_EVENT *>(Event)->Data.PageIndex);
    return EFI_SUCCESS;
  }

  std::vector<UINT16> Selected;
};

TEST_F(TabBarTest, ElevenTabsShowTheScreenfulOfTheCurrentOneWithMarkers) {
  BuildTopLevel(11);
  // First page current: its screenful, no left marker, the right one at the last column.
  TAB_BAR_CONTROL *Bar = MakeBar(1, 80);
  // Thirteen pages exist, but page 0 and the sub-page get no tab.
  EXPECT_EQ(Bar->TabCount, 11);
  EXPECT_EQ(Bar->CurrentTab, 0);
  ASSERT_EQ(TabBarCtlDraw(Bar), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(1).substr(1, 8), " Page0  ");
  EXPECT_NE(Cell(0, 1), TAB_MARKER_LEFT);
  EXPECT_EQ(Cell(79, 1), TAB_MARKER_RIGHT);
  // Column 2 holds the first letter of "Page0"; column 10 lies beyond the eight cells read above,
  // in a tab that is not current.
  EXPECT_EQ(Attr(2, 1), 0x71) << "current tab in the selected pair";
  EXPECT_EQ(Attr(10, 1), 0x1F) << "others in the bar colours";
  OBJECT_CALL(Bar, Destroy, TRUE);

  // The last page current: a later screenful, the left marker, nothing more to the right.
  Bar = MakeBar(11, 80);
  EXPECT_EQ(Bar->CurrentTab, 10);
  // Without this the first bar's cells, such as its right marker in column 79, would still be in
  // the image and spoil the checks.
  ScreenClear();
  ASSERT_EQ(TabBarCtlDraw(Bar), EFI_SUCCESS);
  // Checks only that it is not the first screenful, so the test does not depend on how many tabs
  // fit into one.
  EXPECT_GT(Bar->ShownScreen, 0);
  EXPECT_EQ(Cell(0, 1), TAB_MARKER_LEFT);
  EXPECT_NE(Cell(79, 1), TAB_MARKER_RIGHT);
  EXPECT_NE(ImageRow(1).find("Page10"), std::string::npos);
  EXPECT_EQ(ImageRow(1).find("Page0 "), std::string::npos);
  OBJECT_CALL(Bar, Destroy, TRUE);
}

TEST_F(TabBarTest, LeftAndRightWrapAndDoNothingOnASubPage) {
  BuildTopLevel(4);
  // With four tabs on pages 1 to 4, page 4 is the last one, at tab index 3.
  TAB_BAR_CONTROL *Bar = MakeBar(4, 80);
  ASSERT_EQ(Bar->CurrentTab, 3);
  // An arrow key has a scan code and no character, hence the record for character 0.
  KEY_RECORD Right = sim::KeyForChar(0);
  Right.ScanCode = SCAN_RIGHT;
  KEY_RECORD Left = Right;
  Left.ScanCode = SCAN_LEFT;
  ACTION_SOURCE Action = {};
  Action.Kind = ACTION_KEY;
  Action.Payload.Key = Right;
  EXPECT_EQ(TabBarCtlHandleAction(Bar, &Action), EFI_SUCCESS);
  Action.Payload.Key = Left;
  EXPECT_EQ(TabBarCtlHandleAction(Bar, &Action), EFI_SUCCESS);
  // Left gives page 3 because the bar still stands on page 4: a key only reports the page to go
  // to. Had Right moved the bar to its first tab, Left would have wrapped to page 4.
  EXPECT_EQ(Selected, (std::vector<UINT16>{1, 3})) << "right on the last selects the first";
  OBJECT_CALL(Bar, Destroy, TRUE);

  // The sub-page (page 5 below page 3) shows only its top-level tab.
  Selected.clear();
  Bar = MakeBar(5, 80);
  EXPECT_EQ(Bar->SubPage, 1);
  // The current tab is that of parent page 3, titled "Page2", although the bar was made for page
  // 5.
  EXPECT_EQ(Bar->Tabs[Bar->CurrentTab].PageIndex, 3);
  EXPECT_EQ(Bar->Control.Info.PageIndex, 5) << "the bar keeps the page it stands on";
  ScreenClear();
  ASSERT_EQ(TabBarCtlDraw(Bar), EFI_SUCCESS);
  EXPECT_NE(ImageRow(1).find("Page2"), std::string::npos);
  EXPECT_EQ(ImageRow(1).find("Page0"), std::string::npos);
  Action.Payload.Key = Right;
  // The key is still taken, with a success status, but no page is reported.
  EXPECT_EQ(TabBarCtlHandleAction(Bar, &Action), EFI_SUCCESS);
  EXPECT_TRUE(Selected.empty());
  // Ticks are not the bar's.
  Action.Kind = ACTION_TICK;
  EXPECT_EQ(TabBarCtlHandleAction(Bar, &Action), EFI_UNSUPPORTED);
  OBJECT_CALL(Bar, Destroy, TRUE);
}

// Kept at file scope because the evaluator is a plain function pointer without a context; the test
// changes it between draws.
UINT8 gCode = CONDITION_SHOWN;
UINT8 TestCondition(const CONTROL_INFO *) {
  return gCode;
}

TEST_F(BrowserTest, SubmenuAndTextDrawWhereTheLayoutSays) {
  BuildPages({PageSpec()});
  // Target page 7 does not exist, which does not matter here: the submenu is drawn but never
  // selected.
  CONTROL_INFO Info = Head(Ref(kStrLongPrompt), CONTROL_TYPE_SUBMENU, 0, 7);
  VOID *Object = nullptr;
  ASSERT_EQ(SubmenuCtlCreate(&Object), EFI_SUCCESS);
  ASSERT_EQ(OBJECT_CALL(Object, Initialise, &Info), EFI_SUCCESS);
  auto *Submenu = static_cast<SUBMENU_CONTROL *>(Object);
  // Head leaves this field zero, so the value must have come from the opcode's help bytes during
  // Initialise.
  EXPECT_EQ(Submenu->Control.Info.HelpStringId, kStrHelp);
  OBJECT_CALL(Object, SetPosition, 4, 5);
  OBJECT_CALL(Object, SetDimensions, 20, 1);
  ASSERT_EQ(OBJECT_CALL(Object, Draw), EFI_SUCCESS);
  // The marker stands two columns left; a long prompt is cut with "...".
  EXPECT_EQ(Cell(2, 5), SUBMENU_MARKER);
  // The width of 20 leaves 17 cells for text before the dots: "A prompt that is " with its
  // trailing blank is exactly 17.
  EXPECT_EQ(ImageRow(5).substr(4, 20), "A prompt that is ...");
  EXPECT_EQ(Attr(4, 5), 0x71);
  OBJECT_CALL(Object, SetFocus, TRUE);
  OBJECT_CALL(Object, Draw);
  EXPECT_EQ(Attr(4, 5), 0x7F);
  UINT16 Rows = 0;
  FRAME_HEAD Frame = {};
  // The height follows the frame's width, not the 20 cells set above. The prompt has 59
  // characters, which take two rows of 49 but would need at least three of 20.
  Frame.Layout = gFrameLayout80[2];
  ASSERT_EQ(OBJECT_CALL(Object, GetHeight, &Frame, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows, 2) << "marker and prompt wrapped to 49 cells";
  gControlConditionEvaluator = TestCondition;
  gCode = CONDITION_GREYED;
  OBJECT_CALL(Object, SetFocus, FALSE);
  // A greyed control is still drawn, and the condition code comes back as the status; a hidden one
  // answers EFI_UNSUPPORTED instead.
  EXPECT_EQ(OBJECT_CALL(Object, Draw), (EFI_STATUS)CONDITION_GREYED);
  EXPECT_EQ(Attr(4, 5), 0x78);
  gCode = CONDITION_HIDDEN;
  EXPECT_EQ(OBJECT_CALL(Object, Draw), EFI_UNSUPPORTED);
  // Removed before the text control is made, because gCode still says hidden and would apply to it
  // as well.
  gControlConditionEvaluator = nullptr;
  OBJECT_CALL(Object, Destroy, TRUE);

  // Static text: the prompt from the column, the second text at the label width.
  CONTROL_INFO TextInfo = Head(Text(kStrPromptBase + 1, kStrSecond), CONTROL_TYPE_TEXT);
  Object = nullptr;
  ASSERT_EQ(TextCtlCreate(&Object), EFI_SUCCESS);
  ASSERT_EQ(OBJECT_CALL(Object, Initialise, &TextInfo), EFI_SUCCESS);
  OBJECT_CALL(Object, SetPosition, 3, 8);
  OBJECT_CALL(Object, SetDimensions, 47, 1);
  // Static text refuses the focus, and moving down a list passes over it.
  EXPECT_EQ(OBJECT_CALL(Object, SetFocus, TRUE), EFI_UNSUPPORTED);
  ASSERT_EQ(OBJECT_CALL(Object, Draw), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(8).substr(3, 6), "Item 1");
  // With the 80-column label width of 24 the second text starts at column 27.
  EXPECT_EQ(ImageRow(8).substr(3 + gLabelWidth, 11), "Second text");
  // The mask keeps the foreground half of the attribute, so the background is not checked here.
  EXPECT_EQ(Attr(3, 8) & 0x0F, 0x08);
  const CHAR16 *Texts[2] = {u"First", nullptr};
  // Takes an array of two texts. The null second entry leaves that text as it was, as the two
  // checks below show.
  ASSERT_EQ(OBJECT_CALL(Object, Extra1, (UINTN)Texts), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(static_cast<TEXT_CONTROL *>(Object)->FirstText), u"First");
  EXPECT_EQ(std::u16string(static_cast<TEXT_CONTROL *>(Object)->SecondText), u"Second text");
  OBJECT_CALL(Object, Destroy, TRUE);
}

/// Page 1: submenus to page 2 and many text and action rows; page 2 below it.
class PageBrowserTest : public BrowserTest {
protected:
  // Rows counts the submenu at index 0 but not the classless control at the end. Every index
  // divisible by three is static text, so 8 rows give texts at 3 and 6 and actions at 1, 2, 4, 5
  // and 7. List index and item number agree, which the focus checks rely on. Rows can go up to 40,
  // the number of item strings registered.
  void BuildLongPage(int Rows) {
    PageSpec Zero;
    PageSpec Top;
    Top.Title = kStrPageBase + 1;
    Top.Controls.push_back(Head(Ref(kStrPromptBase + 0), CONTROL_TYPE_SUBMENU, 1, 2));
    for (int I = 1; I < Rows; I++) {
      const std::vector<uint8_t> &Op =
          I % 3 == 0
              ? Text((uint16_t)(kStrPromptBase + I), kStrSecond)
              : Keep(Question(EFI_IFR_ACTION_OP, 15, (uint16_t)(kStrPromptBase + I), kStrHelp));
      Top.Controls.push_back(Head(Op, I % 3 == 0 ? CONTROL_TYPE_TEXT : CONTROL_TYPE_ACTION, 1));
    }
    Top.Controls.push_back(Head(Keep({0x55, 2}), 0x1F, 1)); // a type without a class
    PageSpec Second;
    Second.Title = kStrPageBase + 2;
    Second.Parent = 1;
    // "Item 20" appears on no page 1 with 20 rows or fewer, so finding it tells that page 2 is on
    // show.
    Second.Controls.push_back(Head(Ref(kStrPromptBase + 20), CONTROL_TYPE_SUBMENU, 2, 1));
    // A second top-level page without controls, which gives the tab bar somewhere to move to.
    PageSpec Third;
    Third.Title = kStrPageBase + 3;
    BuildPages({Zero, Top, Second, Third});
  }

  // Looks up the current page on each call; a pointer kept from before a page change still means
  // the earlier page's list.
  FRAME *List() { return PageFrame(AppCurrentPage(mApp), FRAME_KIND_CONTROLS); }
  /// The screen row of the list where a text is, or -1.
  static int RowOf(const std::string &Text) {
    // Returns the topmost match, and a short text also matches a longer one: "Item 1" finds "Item
    // 10" too. Callers add a trailing blank where that matters.
    for (UINT32 R = 0; R < sim::TextRows(); R++) {
      if (sim::TextRowString(R).find(Text) != std::string::npos) {
        return (int)R;
      }
    }
    return -1;
  }
};

TEST_F(PageBrowserTest, TheFirstPageIsDrawnInSixFramesWithTheFocusOnTheFirstControl) {
  BuildLongPage(8);
  MakeApp();
  // Page 1 is current before the first step, as page 0 is never the starting page here, though it
  // counts among the four pages.
  EXPECT_EQ(mApp->CurrentPage, 1u);
  EXPECT_EQ(mApp->PageCount, 4u);
  EXPECT_EQ(mApp->HotkeyCount, 11u);
  EXPECT_EQ(mApp->HotclickCount, 7u);
  FRAME *Frame = List();
  ASSERT_NE(Frame, nullptr);
  EXPECT_EQ(Frame->ControlCount, 8u);
  EXPECT_EQ(Frame->FailedCount, 1u) << "the type without a class is counted, not created";
  EXPECT_EQ(Frame->Focused, 0);
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // Title line, tab bar, list, help, legend and version line on the console.
  EXPECT_NE(sim::TextRowString(0).find("Page1"), std::string::npos);
  EXPECT_NE(sim::TextRowString(1).find(" Page1 "), std::string::npos);
  EXPECT_NE(sim::TextRowString(1).find(" Page3 "), std::string::npos);
  EXPECT_EQ(sim::TextCellAt(1, 3).Char, SUBMENU_MARKER);
  EXPECT_EQ(ImageRow(3).substr(3, 6), "Item 0");
  EXPECT_EQ(ImageRow(4).substr(3, 6), "Item 1");
  EXPECT_EQ(ImageRow(3).substr(54, 19), "Help of the control");
  EXPECT_EQ(ImageRow(13).substr(54, 14), "Arrows: select");
  // The image row turns the marker into a single '?', so the prompt is found at 3 there and at 5
  // in the console's UTF-8 string.
  EXPECT_EQ(sim::TextRowString(3).find("Item 0"), ImageRow(3).find("Item 0") + 2)
      << "the console shows the image (the marker is three bytes of UTF-8)";
  EXPECT_NE(sim::TextRowString(23).find("Version 2.17.1246"), std::string::npos);
  EXPECT_EQ(sim::TextCellAt(3, 3).Attribute, 0x7F) << "the focused submenu";
  // Eight one-row controls fit into the list, so it needs no bar.
  EXPECT_EQ(Frame->ScrollBar, 0);
}

TEST_F(PageBrowserTest, DownSkipsStaticTextAndALongListScrollsWithItsBar) {
  BuildLongPage(30);
  MakeApp();
  FRAME *Frame = List();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(Frame->ScrollBar, 1);
  // The list spans rows 3 to 22, too few for 30 controls. The arrows take its first and last row,
  // which leaves rows 4 to 21 for the thumb.
  EXPECT_EQ(sim::TextCellAt(52, 3).Char, 0x25B2);
  EXPECT_EQ(sim::TextCellAt(52, 22).Char, 0x25BC);
  EXPECT_EQ(sim::TextCellAt(52, 4).Char, 0x2588) << "the thumb starts at the top";
  Keys({"down", "down", "down"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(Frame->Focused, 4) << "rows 1, 2 and 4: the text at 3 takes no focus";
  EXPECT_EQ(sim::TextCellAt(3, RowOf("Item 4")).Attribute, 0x7F);
  Keys({"end"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // The last control can take the focus because 29 is not divisible by three and so is an action.
  EXPECT_EQ(Frame->Focused, 29);
  EXPECT_GT(Frame->FirstVisible, 0u);
  EXPECT_EQ(Frame->LastVisible, 29u);
  EXPECT_EQ(RowOf("Item 0 "), -1) << "scrolled out";
  int Last = RowOf("Item 29");
  ASSERT_GE(Last, 3);
  EXPECT_LE(Last, 22);
  EXPECT_EQ(sim::TextCellAt(52, 21).Char, 0x2588) << "the thumb at the bottom";
  Keys({"home"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(Frame->Focused, 0);
  EXPECT_EQ(Frame->FirstVisible, 0u);
  Keys({"pagedown"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // Only a lower bound, so the exact length of a page step stays free.
  EXPECT_GT(Frame->Focused, 10);
}

TEST_F(PageBrowserTest, ASubmenuLeadsToItsPageAndEscapeComesBack) {
  BuildLongPage(4);
  MakeApp();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // The focus starts on the submenu in row 0, so Enter needs no movement first.
  Keys({"enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(mApp->CurrentPage, 2u);
  EXPECT_EQ(gCurrentPageIndex, 2);
  EXPECT_EQ(mApp->NavigationKind, (UINT32)NAVIGATION_SUBMENU);
  EXPECT_NE(sim::TextRowString(0).find("Page2"), std::string::npos);
  EXPECT_NE(sim::TextRowString(3).find("Item 20"), std::string::npos);
  // The tab bar of a sub-page shows only its top-level page.
  EXPECT_NE(sim::TextRowString(1).find("Page1"), std::string::npos);
  EXPECT_EQ(sim::TextRowString(1).find("Page3"), std::string::npos);
  Keys({"right"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(mApp->CurrentPage, 2u) << "no tab change on a sub-page";
  Keys({"esc"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(mApp->CurrentPage, 1u);
  EXPECT_NE(sim::TextRowString(3).find("Item 0"), std::string::npos);
  // A tab change, then Esc on a top-level page with nothing to return to.
  Keys({"right"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // Right goes from page 1 straight to page 3, because page 2 is a sub-page and has no tab.
  EXPECT_EQ(mApp->CurrentPage, 3u);
  EXPECT_EQ(mApp->NavigationKind, (UINT32)NAVIGATION_TAB);
  Keys({"esc"});
  // Esc does not undo the tab change by going back to page 1; it ends the browser, and Run passes
  // EFI_ABORTED on at once.
  EXPECT_EQ(Run(), EFI_ABORTED);
}

TEST_F(PageBrowserTest, AnOpenedPageIsSetUpAgainAndBecomesCurrent) {
  BuildLongPage(4);
  MakeApp();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // Page 2 has its object before anyone has visited it.
  PAGE *Old = mApp->Pages[2];
  ASSERT_NE(Old, nullptr);
  // Cleared so that the check below proves AppOpenPage itself asked for the redraw.
  mApp->Redraw = 0;
  ASSERT_EQ(AppOpenPage(2), EFI_SUCCESS);
  EXPECT_EQ(mApp->CurrentPage, 2u);
  EXPECT_EQ(gCurrentPageIndex, 2);
  EXPECT_EQ(mApp->Redraw, 1);
  ASSERT_NE(mApp->Pages[2], nullptr);
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_NE(sim::TextRowString(0).find("Page2"), std::string::npos);
  EXPECT_NE(sim::TextRowString(3).find("Item 20"), std::string::npos);
  // The table has four pages, so 99 is refused and the page opened before stays current.
  EXPECT_EQ(AppOpenPage(99), EFI_NOT_FOUND);
  EXPECT_EQ(mApp->CurrentPage, 2u);
}

TEST_F(PageBrowserTest, ASubmenuThatNamesAQuestionOpensItsPageFocusedOnIt) {
  // Page 1: submenus to page 2 naming question 0x90 (far down the list), a hidden
  // question 0x91, and a question page 2 does not have. Page 2: 30 actions, 0x90..0x92 at 25..27.
  PageSpec Zero, Top, Second;
  Top.Title = kStrPageBase + 1;
  // The three submenus differ only in the question they name and stand in rows 0, 1 and 2 of page
  // 1.
  for (uint16_t Question : {0x90, 0x91, 0x99}) {
    CONTROL_INFO Submenu = Head(Ref(kStrPromptBase + 0), CONTROL_TYPE_SUBMENU, 1, 2);
    Submenu.TargetQuestionId = Question;
    Top.Controls.push_back(Submenu);
  }
  Second.Title = kStrPageBase + 2;
  Second.Parent = 1;
  for (int I = 0; I < 30; I++) {
    CONTROL_INFO Action =
        Head(Keep(Question(EFI_IFR_ACTION_OP, 15, (uint16_t)(kStrPromptBase + I), kStrHelp)),
             CONTROL_TYPE_ACTION, 2);
    // Rows 0 to 24 get 0x10 to 0x28 and rows 25 to 29 get 0x90 to 0x94, so no id occurs twice and
    // 0x99 is not on the page.
    Action.QuestionId = (uint16_t)(I >= 25 ? 0x90 + (I - 25) : 0x10 + I);
    Second.Controls.push_back(Action);
  }
  BuildPages({Zero, Top, Second});
  // Hides just the control in row 26. The submenus carry no question id of their own, so they stay
  // shown even when they name 0x91.
  gControlConditionEvaluator = [](const CONTROL_INFO *Info) -> UINT8 {
    return Info->QuestionId == 0x91 ? CONDITION_HIDDEN : CONDITION_SHOWN;
  };
  MakeApp();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  Keys({"enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  ASSERT_EQ(mApp->CurrentPage, 2u);
  // Read again after page 2 has been left and entered, so the test relies on the page keeping its
  // frame and focus meanwhile.
  FRAME *Frame = List();
  EXPECT_EQ(Frame->Focused, 25);
  EXPECT_TRUE(Frame->Controls[25]->Focus);
  EXPECT_FALSE(Frame->Controls[0]->Focus) << "the old focus is taken away";
  EXPECT_GT(Frame->FirstVisible, 0u) << "scrolled to the question";
  EXPECT_EQ(sim::TextCellAt(3, RowOf("Item 25")).Attribute, 0x7F);
  // A hidden question, or one the page does not have: the focus stays where it was.
  for (int Step = 0; Step < 2; Step++) {
    // Page 1 remembers its focus too: Esc returns to the submenu taken last, and Down moves to the
    // next. The first pass takes the one naming 0x91, the second the one naming 0x99.
    Keys({"esc", "down", "enter"});
    ASSERT_EQ(Run(), EFI_SUCCESS);
    ASSERT_EQ(mApp->CurrentPage, 2u);
    EXPECT_EQ(Frame->Focused, 25);
  }
  // Moved on the page, the focus comes back to the question when the submenu is taken again.
  Keys({"up", "esc", "up", "up", "enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(mApp->CurrentPage, 2u);
  // The first Up had moved the focus to row 24. On page 1 the two Ups lead from row 2 back to row
  // 0, whose submenu names 0x90.
  EXPECT_EQ(Frame->Focused, 25);
}

TEST_F(PageBrowserTest, AFailingSelectLeavesThePageAsItIs) {
  BuildLongPage(3);
  MakeApp();
  ASSERT_EQ(Run(), EFI_SUCCESS);
  // A submenu that leads nowhere keeps the browser where it is.
  FRAME *Frame = List();
  // Changes the live control's own head after the page was made; the target is looked at when
  // Enter is pressed.
  Frame->Controls[0]->Info.TargetPageIndex = CONTROL_TARGET_NONE;
  Keys({"enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(mApp->CurrentPage, 1u);
  // An action with the reset-required flag marks the exit for a reset.
  Frame->Controls[1]->Info.Flags |= CONTROL_FLAG_RESET_REQUIRED;
  Keys({"down", "enter"});
  ASSERT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(Frame->Focused, 1);
  // Selecting the action only sets this mark; the run still ends with success and the browser
  // stays open.
  EXPECT_TRUE(gResetOnExit);
}

} // namespace
} // namespace engine_test
