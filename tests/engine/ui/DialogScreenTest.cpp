// What the text dialogs leave on the console's cell grid once they are gone:
// information boxes that time out under, over and beside popups and each
// other, message boxes closed over the POST screen, and the caller's buttons
// of an extended message box fitted to their labels.
#include "engine/EngineEntry.h"
#include "engine/ui/Dialogs.h"
#include "tests/engine/ui/UiFixture.h"

namespace engine_test {
namespace {

constexpr UINT64 kSecond = 10000000;

/// Every cell of the console: character and attribute.
using Grid = std::vector<std::pair<CHAR16, uint8_t>>;

Grid ConsoleGrid() {
  Grid Cells;
  for (uint32_t R = 0; R < sim::TextRows(); R++) {
    for (uint32_t C = 0; C < sim::TextColumns(); C++) {
      sim::TextCell Cell = sim::TextCellAt(C, R);
      Cells.emplace_back(Cell.Char, Cell.Attribute);
    }
  }
  return Cells;
}

/// The rows where two grids differ, for the failure message.
std::string Differences(const Grid &Want, const Grid &Got) {
  std::string Out;
  for (uint32_t R = 0; R < sim::TextRows(); R++) {
    for (uint32_t C = 0; C < sim::TextColumns(); C++) {
      size_t I = (size_t)R * sim::TextColumns() + C;
      if (I < Want.size() && I < Got.size() && Want[I] != Got[I]) {
        Out += "row " + std::to_string(R) + ": " + sim::TextRowString(R) + "\n";
        break;
      }
    }
  }
  return Out;
}

class DialogScreenTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    gPostState = POST_STATE_START;
    const UINT16 Ids[3] = {kStrItemA, kStrItemB, kStrItemC};
    for (int I = 0; I < 3; I++) {
      Items[I] = {};
      Items[I].StringId = Ids[I];
    }
  }
  void TearDown() override {
    sim::ClearInputScript();
    gPostState = POST_STATE_START;
    UiTest::TearDown();
  }

  /// A screen that shows where cells went wrong: every row its own text and colour.
  static Grid DrawBackground() {
    for (UINT64 Row = 0; Row < gScreenRows; Row++) {
      std::u16string Text;
      for (int Repeat = 0; Repeat < 8; Repeat++) {
        Text += u"row " + Number((int)Row) + u" ";
      }
      ScreenDrawString(0, Row, (const CHAR16 *)Text.c_str(), (UINT8)(0x07 + (Row % 7) * 0x10));
    }
    ScreenMarkDirty(0, gScreenRows - 1);
    ScreenFlush();
    return ConsoleGrid();
  }

  /// What the console shows with only the box of Message (which stays) over Below.
  static Grid BoxAloneOver(const Grid &Below, const CHAR16 *Message) {
    SCREEN_BUFFER *Saved = ScreenSave();
    EXPECT_EQ(DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)Message, 0, nullptr), EFI_SUCCESS);
    Grid With = ConsoleGrid();
    ScreenRestore(Saved);
    EXPECT_EQ(ConsoleGrid(), Below);
    return With;
  }

  static void Script(const std::string &Text) {
    std::string Error;
    ASSERT_TRUE(sim::LoadInputScript(Text, &Error)) << Error;
  }

  /// Runs the menu over the key script; the keys end it on its second item, Bravo.
  void MenuEndsOnBravo(const std::string &KeyScript) {
    Script(KeyScript);
    UINT16 Selection = 0;
    EXPECT_EQ(DlgShowMenu(nullptr, kStrTitle, 0, Items, 3, &Selection), EFI_SUCCESS);
    EXPECT_EQ(Selection, 1);
  }

  LIST_MENU_ITEM Items[3] = {};
};

TEST_F(DialogScreenTest, BoxThatTimesOutUnderAMenuStaysGoneWhenTheMenuCloses) {
  // Outside setup and in it (where the box itself would keep a screen too).
  for (UINTN State : {POST_STATE_START, POST_STATE_SETUP_RUNNING}) {
    gPostState = State;
    Grid Background = DrawBackground();
    ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)u"Back in two", 2, nullptr), EFI_SUCCESS);
    ASSERT_TRUE(sim::TextScreenContains("Back in two"));
    MenuEndsOnBravo("keys Down\nwait 3s\nkeys Enter\n");
    EXPECT_TRUE(sim::InputScriptFinished());
    EXPECT_EQ(gInfoBox, nullptr) << "the box went while the menu was open";
    EXPECT_EQ(ConsoleGrid(), Background)
        << "state " << State << "\n"
        << Differences(Background, ConsoleGrid()) << sim::TextScreenString();
    sim::ClearInputScript();
  }
}

VOID EFIAPI ShowNote(VOID *Context) {
  (VOID) Context;
  DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)u"Shown from the menu", 2, nullptr);
}

TEST_F(DialogScreenTest, BoxShownOverAMenuLeavesNoPieceOfTheMenuWhenItGoes) {
  Grid Background = DrawBackground();
  Items[0].Callback = ShowNote;
  // The item's callback shows the box over the menu; Bravo then ends the menu,
  // whose screen takes the box with it, and the box times out afterwards.
  MenuEndsOnBravo("keys Enter\nwait 500ms\nkeys Down Enter\n");
  EXPECT_NE(gInfoBox, nullptr);
  EXPECT_EQ(ConsoleGrid(), Background) << Differences(Background, ConsoleGrid());
  sim::Step(3 * kSecond);
  DlgInfoBoxPoll();
  EXPECT_EQ(gInfoBox, nullptr);
  EXPECT_EQ(ConsoleGrid(), Background) << "what lay below the box was the menu\n"
                                       << Differences(Background, ConsoleGrid());
}

VOID EFIAPI ShowInnerMessageBox(VOID *Context) {
  (VOID) Context;
  DlgShowMessageBoxEx((CHAR16 *)u"Inner", (CHAR16 *)u"Over the menu", nullptr, 0, MSGBOX_BUTTONS_OK,
                      nullptr, 0, nullptr, 0, nullptr, nullptr);
}

TEST_F(DialogScreenTest, BoxThatTimesOutUnderAMessageBoxInAMenuStaysGone) {
  // Setup running: the menu and the message box inside its item both keep a
  // screen that holds the box.
  gPostState = POST_STATE_SETUP_RUNNING;
  Grid Background = DrawBackground();
  ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)u"Back in two", 2, nullptr), EFI_SUCCESS);
  Items[0].Callback = ShowInnerMessageBox;
  MenuEndsOnBravo("keys Enter\nwait 3s\nkeys Enter\nwait 100ms\nkeys Down Enter\n");
  EXPECT_EQ(gInfoBox, nullptr);
  EXPECT_EQ(ConsoleGrid(), Background) << Differences(Background, ConsoleGrid());
}

TEST_F(DialogScreenTest, OverlappingBoxesComeOffInEitherOrder) {
  Grid Background = DrawBackground();
  const CHAR16 *First = u"the first box, a wide one";
  const CHAR16 *Second = u"second";
  Grid FirstAlone = BoxAloneOver(Background, First);
  Grid SecondAlone = BoxAloneOver(Background, Second);
  ASSERT_NE(FirstAlone, SecondAlone);
  const struct {
    UINTN FirstSeconds, SecondSeconds;
    const Grid *Left; // after the earlier timer
  } Cases[] = {
      // The second box lies on the first in the same colours: no holes in it.
      {3, 5, &SecondAlone},
      {5, 3, &FirstAlone},
  };
  for (const auto &C : Cases) {
    ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)First, C.FirstSeconds, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)Second, C.SecondSeconds, nullptr),
              EFI_SUCCESS);
    sim::Step(3 * kSecond);
    DlgInfoBoxPoll();
    EXPECT_EQ(ConsoleGrid(), *C.Left) << Differences(*C.Left, ConsoleGrid());
    sim::Step(2 * kSecond);
    DlgInfoBoxPoll();
    EXPECT_EQ(ConsoleGrid(), Background) << Differences(Background, ConsoleGrid());
    EXPECT_EQ(sim::OpenEvents(), 0u);
  }
}

TEST_F(DialogScreenTest, BoxLeavesWhatWasDrawnOverItSince) {
  Grid Background = DrawBackground();
  ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)u"Back in two", 2, nullptr), EFI_SUCCESS);
  uint32_t Row = (uint32_t)gScreenRows / 2;
  constexpr uint32_t kFrom = 28, kTo = 28 + 26; // across the box, which is centred
  ScreenDrawString(kFrom, Row, u"drawn later across the box", 0x4E);
  ScreenMarkDirty(Row, Row);
  ScreenFlush();
  Grid Drawn = ConsoleGrid();
  sim::Step(3 * kSecond);
  DlgInfoBoxPoll();
  EXPECT_FALSE(sim::TextScreenContains("Back in two"));
  Grid Now = ConsoleGrid();
  for (uint32_t R = 0; R < sim::TextRows(); R++) {
    for (uint32_t C = 0; C < sim::TextColumns(); C++) {
      size_t I = (size_t)R * sim::TextColumns() + C;
      // The later text stays where it was drawn; the rest of its row is the
      // box's and goes.
      const Grid &Want = (R == Row && C >= kFrom && C < kTo) ? Drawn : Background;
      EXPECT_EQ(Now[I], Want[I]) << "cell " << C << ", " << R << "\n" << sim::TextScreenString();
    }
  }
}

/// The console's row by column: ASCII, other characters as '?'.
std::string ConsoleRow(uint32_t Row) {
  std::string Out;
  for (uint32_t C = 0; C < sim::TextColumns(); C++) {
    CHAR16 Ch = sim::TextCellAt(C, Row).Char;
    Out += Ch < 0x80 ? (char)Ch : '?';
  }
  return Out;
}

/// The console row that holds Text; -1 when none.
int RowWith(const std::string &Text) {
  for (uint32_t R = 0; R < sim::TextRows(); R++) {
    if (ConsoleRow(R).find(Text) != std::string::npos) {
      return (int)R;
    }
  }
  return -1;
}

TEST_F(DialogScreenTest, CallerButtonsKeepTheBoxWidthAndAreCutToTheirCells) {
  // "Hi there friend" makes the box 19 wide: two buttons of 9 cells each, the
  // 60-cell label cut to its 9; a wider row of labels never widens the box.
  UINT16 Ids[2] = {kStrButton1, kStrLong};
  Keys({"Enter"});
  EXPECT_EQ(DlgShowMessageBoxEx((CHAR16 *)u"T", (CHAR16 *)u"Hi there friend", nullptr, 0,
                                MSGBOX_BUTTONS_CALLER, Ids, 2, nullptr, 0, nullptr, nullptr),
            EFI_SUCCESS);
  int Row = RowWith("xxx");
  ASSERT_GE(Row, 0) << sim::TextScreenString();
  std::string Line = ConsoleRow((uint32_t)Row);
  size_t Left = Line.find('?');
  size_t Right = Line.find('?', Left + 1);
  ASSERT_NE(Right, std::string::npos) << Line;
  EXPECT_EQ(Right - Left + 1, 19u) << Line;
  size_t First = Line.find('x');
  EXPECT_EQ(Line.find_first_not_of('x', First) - First, 9u) << Line;
}

TEST_F(DialogScreenTest, MessageBoxClosedOverThePostScreenGoesAgain) {
  for (UINTN State : {POST_STATE_READY, POST_STATE_SETUP_RUNNING}) {
    gPostState = State;
    Grid Background = DrawBackground();
    Keys({"Enter"});
    UINT8 Button = 0xFF;
    EXPECT_EQ(DlgShowMessageBox((CHAR16 *)u"Note", (CHAR16 *)u"Closed by Enter", MSGBOX_BUTTONS_OK,
                                &Button),
              EFI_SUCCESS);
    EXPECT_EQ(Button, 0);
    EXPECT_EQ(ConsoleGrid(), Background) << "state " << State << "\n"
                                         << Differences(Background, ConsoleGrid());
    VOID *Box = nullptr;
    ASSERT_EQ(DlgShowProgressBox(PROGRESS_BOX_OPEN, (CHAR16 *)u"Flash", (CHAR16 *)u"Writing",
                                 nullptr, 0, &Box, nullptr),
              EFI_SUCCESS);
    EXPECT_TRUE(sim::TextScreenContains("Writing"));
    ASSERT_EQ(DlgShowProgressBox(PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &Box, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(ConsoleGrid(), Background) << Differences(Background, ConsoleGrid());
  }
}

TEST_F(DialogScreenTest, MessageBoxOverThePostScreenLeavesWhatTheImageDoesNotHold) {
  gPostState = POST_STATE_READY;
  DrawBackground();
  // Written to the console behind the text image's back, as a graphic text would be.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = St->ConOut;
  Out->SetCursorPosition(Out, 0, 0);
  Out->OutputString(Out, (CHAR16 *)u"POST line");
  Grid Before = ConsoleGrid();
  Keys({"Enter"});
  EXPECT_EQ(DlgShowMessageBox((CHAR16 *)u"Note", (CHAR16 *)u"Closed by Enter", MSGBOX_BUTTONS_OK,
                              nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(ConsoleGrid(), Before) << Differences(Before, ConsoleGrid());
}

TEST_F(DialogScreenTest, AMessageBoxWithoutATitleKeepsItsTopFrameWhole) {
  // Asked for with no title (NULL or empty), the box's top edge is frame from
  // corner to corner: no blanks of a title slot cut into it.
  for (CHAR16 *Title : {(CHAR16 *)nullptr, (CHAR16 *)u""}) {
    Keys({"Enter"});
    UINT8 Button = MSGBOX_NO_BUTTON;
    EXPECT_EQ(DlgShowMessageBox(Title, (CHAR16 *)u"Update failed!", MSGBOX_BUTTONS_OK, &Button),
              EFI_SUCCESS);
    int Row = RowWith("Update failed!");
    ASSERT_GT(Row, 0) << sim::TextScreenString();
    // The frame's left edge runs up from the text's row to the top corner.
    size_t Column = ConsoleRow((uint32_t)Row).find('?');
    ASSERT_NE(Column, std::string::npos) << sim::TextScreenString();
    int Top = Row;
    while (Top > 0 && ConsoleRow((uint32_t)(Top - 1))[Column] == '?') {
      Top--;
    }
    std::string Edge = ConsoleRow((uint32_t)Top);
    size_t Left = Edge.find('?');
    size_t Right = Edge.rfind('?');
    ASSERT_NE(Left, std::string::npos) << sim::TextScreenString();
    EXPECT_EQ(Edge.find_first_not_of('?', Left), Right + 1) << Edge;
  }
}

} // namespace
} // namespace engine_test
