// The post-manager's text dialogs on the console's cell grid, each driven by
// keys typed ahead: message boxes, the extended box with its buttons and close
// keys, the progress box, information boxes on the virtual clock, menus and
// the text box.
#include "engine/ui/Dialogs.h"

#include "tests/engine/ui/UiFixture.h"

namespace engine_test {
namespace {

// One second in the 100 ns units of UEFI timers, 10000000 x 100 ns = 1 s, as sim::Step takes it.
constexpr UINT64 kSecond = 10000000;

// Base of the menu and text box fixtures below. OnConsole looks at the grid as it is at that
// moment, so after a dialog has returned it tells what the dialog left behind, not what it drew on
// the way.
class DialogTest : public UiTest {
protected:
  /// True when Text appears on some row of the console.
  static bool OnConsole(const std::string &Text) { return sim::TextScreenContains(Text); }
};

TEST_F(DialogTest, MessageBoxReturnsTheButtonOfTheKeys) {
  // Buttons count from 0 on the left and the first is highlighted at the start: Right then Enter
  // on Yes/No gives 1, Enter alone 0. Esc on OK/Cancel gives 1 without any move.
  const struct {
    std::vector<std::string> Keys;
    UINT8 Kind, Button;
  } Cases[] = {{{"Right", "Enter"}, MSGBOX_BUTTONS_YES_NO, 1},
               {{"Enter"}, MSGBOX_BUTTONS_YES_NO, 0},
               {{"Esc"}, MSGBOX_BUTTONS_OK_CANCEL, 1},
               {{"Enter"}, MSGBOX_BUTTONS_OK, 0}};
  for (const auto &C : Cases) {
    // The keys go in before the call because the dialog returns only once it has read its answer.
    Keys(C.Keys);
    // 0x55 is none of the expected buttons, so a call that leaves Button unwritten fails the
    // comparison below.
    UINT8 Button = 0x55;
    EXPECT_EQ(DlgShowMessageBox((CHAR16 *)u"Question", (CHAR16 *)u"Go on?", C.Kind, &Button),
              EFI_SUCCESS);
    EXPECT_EQ(Button, C.Button);
    EXPECT_EQ(gActionSource, nullptr) << "the dialog's own source is gone";
  }
  // The box was on the console while it waited, with its title.
  Keys({"Enter"});
  DlgShowMessageBox((CHAR16 *)u"Question", (CHAR16 *)u"Go on?", MSGBOX_BUTTONS_OK, nullptr);
  EXPECT_TRUE(OnConsole(" Question ")) << sim::TextScreenString();
  EXPECT_TRUE(OnConsole("Go on?"));
}

TEST_F(DialogTest, MessageBoxThatCannotBeMadeReportsAnError) {
  // Keep failing allocations until the box itself cannot be made: the dialog
  // must then fail with a status, never report a button.
  bool SawFailure = false;
  // Each round fails a later allocation, from the first on. Where the dialog copes with the
  // failure it must still return button 0; the first error status ends the loop. The limit of 39
  // rounds keeps a dialog that never fails from looping on, and SawFailure then fails the test.
  for (size_t Nth = 1; Nth < 40 && !SawFailure; Nth++) {
    Keys({"Enter"});
    // 0 is also the answer for OK, so an error return that leaves Button alone is caught: it must
    // have been set to MSGBOX_NO_BUTTON.
    UINT8 Button = 0;
    sim::FailAllocation(Nth);
    EFI_STATUS Status =
        DlgShowMessageBox((CHAR16 *)u"T", (CHAR16 *)u"M", MSGBOX_BUTTONS_OK, &Button);
    // Switched off before anything is checked, so that the failure hits nothing but the dialog.
    sim::FailAllocation(0);
    if (EFI_ERROR(Status)) {
      SawFailure = true;
      EXPECT_EQ(Button, MSGBOX_NO_BUTTON);
    } else {
      EXPECT_EQ(Button, 0) << "allocation " << Nth;
    }
    // A dialog that failed early has not read its Enter. Left in the queue, it would answer the
    // next round ahead of that round's own key.
    while (sim::PendingKeys() != 0) {
      KEY_RECORD Key;
      ActionReadKey(&Key);
    }
    EXPECT_EQ(gActionSource, nullptr);
  }
  EXPECT_TRUE(SawFailure);
}

// Each call has one thing wrong with it, and no keys are typed: the refusal has to come before the
// dialog waits for input. Unlike this function, DlgShowMessageBox does take a null title.
TEST_F(DialogTest, MessageBoxExRefusesBadArguments) {
  UINT16 Ids[5] = {kStrButton1, kStrButton2, kStrButton3, kStrButton1, kStrButton2};
  MSGBOX_KEY Close = {SCAN_F1, 0, 0};
  CHAR16 *T = (CHAR16 *)u"T";
  CHAR16 *M = (CHAR16 *)u"M";
  EXPECT_EQ(
      DlgShowMessageBoxEx(nullptr, M, nullptr, 0, 1, nullptr, 0, nullptr, 0, nullptr, nullptr),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      DlgShowMessageBoxEx(T, nullptr, nullptr, 0, 1, nullptr, 0, nullptr, 0, nullptr, nullptr),
      EFI_INVALID_PARAMETER);
  // Kind 4 needs a list of button ids, and here there is none.
  EXPECT_EQ(DlgShowMessageBoxEx(T, M, nullptr, 0, 4, nullptr, 0, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  // A null list is fine with a count of 0, as in the calls above; a count of 2 or, for the close
  // keys, of 1 makes it an error.
  EXPECT_EQ(DlgShowMessageBoxEx(T, M, nullptr, 0, 1, nullptr, 2, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(DlgShowMessageBoxEx(T, M, nullptr, 0, 1, nullptr, 0, nullptr, 1, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  // The list is there this time but has five ids, which gives EFI_UNSUPPORTED instead of
  // EFI_INVALID_PARAMETER.
  EXPECT_EQ(DlgShowMessageBoxEx(T, M, nullptr, 0, 4, Ids, 5, &Close, 1, nullptr, nullptr),
            EFI_UNSUPPORTED);
  // The system table is shared, so ConIn has to be put back. The check between is an EXPECT, which
  // goes on after a mismatch and so reaches the line that restores it.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = St->ConIn;
  St->ConIn = nullptr;
  EXPECT_EQ(DlgShowMessageBoxEx(T, M, nullptr, 0, 1, nullptr, 0, nullptr, 0, nullptr, nullptr),
            EFI_NOT_READY);
  St->ConIn = ConIn;
}

TEST_F(DialogTest, MessageBoxExCallerButtonsSplitTheRow) {
  UINT16 Ids[3] = {kStrButton1, kStrButton2, kStrButton3};
  Keys({"Right", "Right", "Right", "Enter"});
  UINT8 Button = 0;
  // The highlight goes 0, 1, 2 and the third Right leaves it on 2. If it wrapped, Enter would
  // return 0.
  EXPECT_EQ(DlgShowMessageBoxEx((CHAR16 *)u"Pick one", (CHAR16 *)u"Which of the three?", nullptr, 3,
                                MSGBOX_BUTTONS_CALLER, Ids, 3, nullptr, 0, &Button, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Button, 2) << "right stops at the last button";
  // Three equal cells: each label centred in its third of the row.
  std::string Row;
  // The capital letter matters: the message holds "three", so only the row of buttons matches
  // "Three".
  for (uint32_t R = 0; R < sim::TextRows(); R++) {
    if (sim::TextRowString(R).find("Three") != std::string::npos) {
      Row = sim::TextRowString(R);
    }
  }
  ASSERT_FALSE(Row.empty()) << sim::TextScreenString();
  size_t One = Row.find("One");
  size_t Two = Row.find("Two");
  size_t Three = Row.find("Three");
  ASSERT_NE(One, std::string::npos);
  // "Three" is two characters longer than the other labels, so centred in an equal cell it starts
  // one column earlier; the + 1 makes up for that. With cells of 9 the labels start at 3, 12 and
  // 20: 12 - 3 = 9 and 21 - 12 = 9.
  EXPECT_EQ(Two - One, (Three + 1) - Two) << Row;
}

TEST_F(DialogTest, MessageBoxExEndsAtItsCloseKey) {
  MSGBOX_KEY Close[2] = {{SCAN_F1, 0, 0}, {SCAN_F2, 0, 0}};
  Keys({"a", "Enter", "F2", "b"});
  MSGBOX_KEY Key = {};
  UINT8 Button = 0;
  // Neither "a" nor Enter is in Close, and there is no button for Enter to press, so both are read
  // and dropped. F2 ends the box and is handed back in Key.
  EXPECT_EQ(DlgShowMessageBoxEx((CHAR16 *)u"Keys", (CHAR16 *)u"Press F1 or F2", nullptr, 0,
                                MSGBOX_BUTTONS_NONE, nullptr, 0, Close, 2, &Button, &Key),
            EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F2);
  EXPECT_EQ(Button, MSGBOX_NO_BUTTON);
  EXPECT_EQ(sim::PendingKeys(), 1u) << "the key after F2 stays for the next reader";
  // Without close keys and buttons the first key ends it.
  EXPECT_EQ(DlgShowMessageBoxEx((CHAR16 *)u"Keys", (CHAR16 *)u"Any key", (CHAR16 *)u"status", 0,
                                MSGBOX_BUTTONS_NONE, nullptr, 0, nullptr, 0, nullptr, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(sim::PendingKeys(), 0u);
  EXPECT_EQ(gActionSource, nullptr);
}

/// Blocks of U+2588 on the console.
int ConsoleBlocks() {
  // Counts over the whole grid, not just the box, so the figure is the bar's length only while
  // nothing else on the console uses this character. The test checks for 0 before the first
  // update.
  int Blocks = 0;
  for (uint32_t R = 0; R < sim::TextRows(); R++) {
    for (uint32_t C = 0; C < sim::TextColumns(); C++) {
      Blocks += sim::TextCellAt(C, R).Char == u'\u2588' ? 1 : 0;
    }
  }
  return Blocks;
}

TEST_F(DialogTest, ProgressBoxShowsStepsAndReportsAKey) {
  VOID *Box = nullptr;
  // Box is the handle that ties the calls together: OPEN fills it, UPDATE draws into the box
  // behind it, CLOSE sets it back to null.
  ASSERT_EQ(DlgShowProgressBox(PROGRESS_BOX_OPEN, (CHAR16 *)u"Flash",
                               (CHAR16 *)u"Writing the new firmware image", (CHAR16 *)u"Wait", 0,
                               &Box, nullptr),
            EFI_SUCCESS);
  ASSERT_NE(Box, nullptr);
  EXPECT_TRUE(OnConsole("Writing the new firmware image"));
  EXPECT_EQ(ConsoleBlocks(), 0);
  MESSAGE_BOX *Progress = static_cast<MESSAGE_BOX *>(Box);
  // The frame takes one column on each side. The bar has the rest, so 100% must give exactly Inner
  // blocks and 40% fewer. The width is read while the box is open, as the handle is gone after
  // CLOSE.
  UINT64 Inner = Progress->Popup.Control.Width - 2u;
  Keys({"Esc"});
  MSGBOX_KEY Key = {};
  EXPECT_EQ(DlgShowProgressBox(PROGRESS_BOX_UPDATE, nullptr, (CHAR16 *)u"Block 2", nullptr, 40,
                               &Box, &Key),
            EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_ESC) << "the key pressed meanwhile is reported";
  int At40 = ConsoleBlocks();
  EXPECT_GT(At40, 0);
  EXPECT_LT(At40, (int)Inner);
  EXPECT_TRUE(OnConsole("40%"));
  EXPECT_TRUE(OnConsole("Block 2"));
  // Cleared because the Esc of the update before is still in it; the 0 expected below then belongs
  // to this call.
  Key = {};
  EXPECT_EQ(DlgShowProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 100, &Box, &Key),
            EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, 0) << "no key, nothing reported";
  EXPECT_EQ(ConsoleBlocks(), (int)Inner);
  EXPECT_TRUE(OnConsole("100%"));
  EXPECT_EQ(DlgShowProgressBox(PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &Box, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Box, nullptr);
  // CLOSE has made the handle null, and an update without a box is EFI_UNSUPPORTED. OPEN with
  // nowhere to store the handle is a bad argument instead.
  EXPECT_EQ(DlgShowProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 0, &Box, nullptr),
            EFI_UNSUPPORTED);
  EXPECT_EQ(DlgShowProgressBox(PROGRESS_BOX_OPEN, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(DialogTest, InformationBoxGoesAfterItsSeconds) {
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"Note", (CHAR16 *)u"Three seconds", 3, &Event), EFI_SUCCESS);
  EXPECT_NE(Event, nullptr);
  EXPECT_TRUE(OnConsole("Three seconds"));
  // The box is still up at 2 s and gone at 3 s, so it leaves on its timer and not on the first
  // step of the clock.
  sim::Step(2 * kSecond);
  EXPECT_TRUE(OnConsole("Three seconds"));
  sim::Step(1 * kSecond);
  EXPECT_FALSE(OnConsole("Three seconds")) << "down when its time is up, no other dialog needed";
  EXPECT_EQ(gInfoBox, nullptr);
  // The test never closes Event, so a count of 0 shows that the dialog does. The caller's copy
  // must not be used after the box has gone.
  EXPECT_EQ(sim::OpenEvents(), 0u);
}

TEST_F(DialogTest, SecondInformationBoxKeepsTheFirstOnesTimer) {
  ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"A", (CHAR16 *)u"first box", 3, nullptr), EFI_SUCCESS);
  ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"B", (CHAR16 *)u"second box!", 5, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(OnConsole("second box!"));
  sim::Step(3 * kSecond);
  EXPECT_TRUE(OnConsole("second box!"));
  // At 3 s the first box's timer has run out and been closed; the one left belongs to the second
  // box, due at 5 s.
  EXPECT_EQ(sim::OpenEvents(), 1u);
  sim::Step(2 * kSecond);
  EXPECT_FALSE(OnConsole("second box!"));
  // The first box lay under the second. Taking the second down must not bring back the one that
  // expired two seconds earlier.
  EXPECT_FALSE(OnConsole("first box"));
  EXPECT_EQ(sim::OpenEvents(), 0u);
}

TEST_F(DialogTest, InformationBoxOfZeroSecondsStays) {
  ASSERT_EQ(DlgShowInfoBox((CHAR16 *)u"Z", (CHAR16 *)u"stays here", 0, nullptr), EFI_SUCCESS);
  sim::Step(60 * kSecond);
  // Polled as well as stepped, so neither the clock nor the poll may take down a box of 0 seconds.
  // It has no timer either, hence no open event.
  DlgInfoBoxPoll();
  EXPECT_TRUE(OnConsole("stays here"));
  EXPECT_EQ(sim::OpenEvents(), 0u);
}

struct MenuSeen {
  int Calls = 0;
  LIST_MENU_ITEM *Items = nullptr;
};
MenuSeen gMenu;

// Context is the whole item array, not the chosen item, so index 0 is the first entry whichever
// item the callback hangs on.
VOID EFIAPI GreyTheFirst(VOID *Context) {
  gMenu.Calls++;
  // The callback changes the menu under the running list.
  static_cast<LIST_MENU_ITEM *>(Context)[0].Attribute = MENU_ITEM_GREYED;
}

// Four plain items, Alpha to Charlie and one more, whose array goes to the menu and, as Context,
// to callbacks. Items must therefore not be resized once Items.data() has been handed out.
class MenuTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The callbacks count in a global, which would otherwise carry over from the test before.
    gMenu = {};
    Items.assign(4, LIST_MENU_ITEM{});
    const UINT16 Ids[4] = {kStrItemA, kStrItemB, kStrItemC, kStrItemD};
    for (int I = 0; I < 4; I++) {
      Items[I].StringId = Ids[I];
    }
  }
  // Selection works both ways: it names the item highlighted at the start and receives the index
  // in Items on return.
  EFI_STATUS Run(UINT16 *Selection) {
    return DlgShowMenu(nullptr, kStrTitle, 0, Items.data(), (UINT16)Items.size(), Selection);
  }
  std::vector<LIST_MENU_ITEM> Items;
};

TEST_F(MenuTest, ScriptedKeysChooseAnItem) {
  // A person at the keyboard: each key arrives only after the one before was read.
  std::string Error;
  ASSERT_TRUE(sim::LoadInputScript("keys Down Down Up Enter\n", &Error)) << Error;
  UINT16 Selection = 0;
  EXPECT_EQ(
      DlgShowMenu(nullptr, kStrTitle, kStrMessage, Items.data(), (UINT16)Items.size(), &Selection),
      EFI_SUCCESS);
  // Down, Down, Up moves the highlight 0, 1, 2, 1.
  EXPECT_EQ(Selection, 1);
  EXPECT_TRUE(sim::InputScriptFinished());
  bool Drawn = false;
  bool Footer = false;
  // The menu has taken itself down by the time the call returns, so only the log of what was
  // written can show that it was drawn.
  for (const std::string &Line : sim::TextLog()) {
    Drawn = Drawn || Line.find("Bravo") != std::string::npos;
    Footer = Footer || Line.find("Hello world") != std::string::npos;
  }
  EXPECT_TRUE(Drawn) << "the menu was written to the console";
  EXPECT_TRUE(Footer) << "with its help line below";
  EXPECT_FALSE(OnConsole("Bravo")) << "and taken down again";
  sim::ClearInputScript();
}

TEST_F(MenuTest, ItemWithoutCallbackEndsTheMenu) {
  Keys({"Down", "Down", "Enter"});
  UINT16 Selection = 0;
  EXPECT_EQ(Run(&Selection), EFI_SUCCESS);
  EXPECT_EQ(Selection, 2);
  EXPECT_EQ(gMenuDepth, 0u);
  EXPECT_EQ(gActionSource, nullptr);
  EXPECT_EQ(DlgShowMenu(nullptr, 0, 0, nullptr, 0, &Selection), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DlgShowMenu(nullptr, 0, 0, Items.data(), 4, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(MenuTest, GreyedSelectionStartsOnFirstSelectableAndEscAborts) {
  Items[0].StringId = 0; // separator
  Items[1].Attribute = MENU_ITEM_GREYED;
  Keys({"Esc"});
  UINT16 Selection = 1;
  // Item 0 is a separator and item 1 greyed, so the start at 1 moves on to 2. Selection is written
  // on EFI_ABORTED too.
  EXPECT_EQ(Run(&Selection), EFI_ABORTED);
  EXPECT_EQ(Selection, 2) << "started on Charlie";
  // The greyed item is shown but the arrows pass it.
  Keys({"Up", "Enter"});
  Selection = 2;
  EXPECT_EQ(Run(&Selection), EFI_SUCCESS);
  // Up from 2 passes the greyed item 1 and the separator 0, then wraps to 3.
  EXPECT_EQ(Selection, 3) << "up from Charlie wraps past the greyed one";
}

TEST_F(MenuTest, HiddenItemsHotKeyAbortsAndOnlyHiddenIsUnsupported) {
  Items[3].Attribute = MENU_ITEM_HIDDEN;
  Items[3].HotKeyScanCode = SCAN_F9;
  Keys({"Down", "F9"});
  UINT16 Selection = 0;
  // The hidden item is not listed, yet its key still works: F9 aborts the menu, and Selection is
  // the highlighted item 1, not the hidden item 3.
  EXPECT_EQ(Run(&Selection), EFI_ABORTED);
  EXPECT_EQ(Selection, 1);
  for (LIST_MENU_ITEM &Item : Items) {
    Item.Attribute = MENU_ITEM_HOTKEY_ONLY;
  }
  // Nothing is left to list, so the menu returns at once; no key has been typed for it.
  EXPECT_EQ(Run(&Selection), EFI_UNSUPPORTED);
}

TEST_F(MenuTest, ItemWithCallbackKeepsTheMenuOpenAndRefreshed) {
  Items[0].Callback = GreyTheFirst;
  Items[0].Context = Items.data();
  Keys({"Enter", "Enter"});
  UINT16 Selection = 0;
  // The first Enter runs the callback, which greys item 0 while the menu stays open. The second
  // Enter lands on item 1, which has no callback and ends the menu.
  EXPECT_EQ(Run(&Selection), EFI_SUCCESS);
  EXPECT_EQ(gMenu.Calls, 1);
  EXPECT_EQ(Selection, 1) << "the greyed item passed the highlight to the next one";
}

VOID EFIAPI GiveTheLastAHotKey(VOID *Context) {
  gMenu.Calls++;
  static_cast<LIST_MENU_ITEM *>(Context)[3].HotKeyChar = u'z';
}

TEST_F(MenuTest, RebuiltMenuStartsAtItsFirstEntry) {
  Items[2].Callback = GiveTheLastAHotKey;
  Items[2].Context = Items.data();
  // Charlie changes the menu: the rebuilt list is highlighted on Alpha, whose
  // Enter (no callback) ends the menu; Esc is never read.
  Keys({"Down", "Down", "Enter", "Enter", "Esc"});
  UINT16 Selection = 0;
  EXPECT_EQ(Run(&Selection), EFI_SUCCESS);
  // Had the highlight stayed on Charlie, the second Enter would have run the callback again, and
  // Esc would have ended the menu with EFI_ABORTED.
  EXPECT_EQ(gMenu.Calls, 1);
  EXPECT_EQ(Selection, 0);
}

TEST_F(MenuTest, HotKeyOnlyItemIsChosenByItsKey) {
  Items[2].StringId = 1; // handled as hot key only
  Items[2].HotKeyChar = u'q';
  Keys({"q"});
  UINT16 Selection = 0;
  EXPECT_EQ(Run(&Selection), EFI_SUCCESS);
  // The test never sets Attribute; DlgShowMenu writes the mark into the caller's own array.
  EXPECT_EQ(Items[2].Attribute, MENU_ITEM_HOTKEY_ONLY);
}

// One digits field and one text field that starts with "old". Each buffer has one CHAR16 more than
// its item's length, 5 for 4 and 9 for 8, for the closing NUL.
class TextBoxTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    memset(Pin, 0, sizeof(Pin));
    memset(User, 0, sizeof(User));
    User[0] = u'o';
    User[1] = u'l';
    User[2] = u'd';
    Items[0] = {kStrPin, 4, 1, 1, Pin};
    Items[1] = {kStrUser, 8, 0, 0, User};
  }
  EFI_STATUS Run() { return DlgShowTextBox(gEngineHiiHandle, kStrTitle, Items, 2, nullptr); }
  CHAR16 Pin[5];
  CHAR16 User[9];
  TEXT_BOX_ITEM Items[2] = {};
};

TEST_F(TextBoxTest, DigitsFieldIgnoresLettersAndEnterAcceptsAll) {
  // Pin takes 1 and 2 but not x. Enter moves to User, where three Backspaces remove "old" before
  // "bob" is typed; Enter on the last field accepts both.
  Keys({"1", "x", "2", "Enter", "Backspace", "Backspace", "Backspace", "b", "o", "b", "Enter"});
  EXPECT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Pin), u"12");
  EXPECT_EQ(std::u16string(User), u"bob");
  EXPECT_EQ(gActionSource, nullptr);
}

TEST_F(TextBoxTest, EscapeLeavesTheBuffersAndTheCallersTpl) {
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  Keys({"7", "Tab", "z", "Esc"});
  EXPECT_EQ(Run(), EFI_ABORTED);
  EXPECT_EQ(sim::CurrentTpl(), (EFI_TPL)TPL_CALLBACK) << "the caller's TPL is kept";
  Bs->RestoreTPL(Old);
  // Both fields had been edited, 7 in one and z in the other. The typed text reaches the caller's
  // buffers only when the box is accepted, so Esc leaves them as they were.
  EXPECT_EQ(std::u16string(Pin), u"");
  EXPECT_EQ(std::u16string(User), u"old");
}

TEST_F(TextBoxTest, ControlCharactersAreNeverText) {
  // Shift+Tab brings a TAB, Ctrl+A an 0x01, a bare escape character 0x1B;
  // none of them is text, in a digits field or in a field that takes every
  // character.
  struct Case {
    const char *Name;
    CHAR16 Char;
    UINT32 Shift;
  } Cases[] = {
      {"shift+tab", CHAR_TAB, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED},
      {"ctrl+a", 0x01, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED},
      {"escape character", 0x1B, 0},
  };
  for (const Case &C : Cases) {
    memset(Pin, 0, sizeof(Pin));
    // The round before left "old!" here. The copy includes the terminator, so the NUL lands on the
    // "!".
    memcpy(User, u"old", sizeof(u"old"));
    // A failed ASSERT_TRUE returns from the lambda only; the test itself goes on.
    auto Type = [](CHAR16 Char, UINT32 Shift) {
      KEY_RECORD Key = {};
      Key.UnicodeChar = Char;
      Key.KeyShiftState = Shift;
      ASSERT_TRUE(sim::TypeKey(Key));
    };
    // The control character comes once in each field, between ordinary keys. If Shift+Tab's TAB
    // moved to the other field, the 2 would end up in User and Pin would be "1".
    Keys({"1"});
    Type(C.Char, C.Shift);
    Keys({"2", "Down"});
    Type(C.Char, C.Shift);
    Keys({"!", "Enter"});
    EXPECT_EQ(Run(), EFI_SUCCESS) << C.Name;
    EXPECT_EQ(std::u16string(Pin), u"12") << C.Name;
    EXPECT_EQ(std::u16string(User), u"old!") << C.Name;
  }
}

TEST_F(TextBoxTest, CalledAtCallbackLevelItStillWaitsForItsKeys) {
  // Keys a person types later arrive through the timer; the box lowers the
  // TPL to see them and gives the caller's back.
  std::string Error;
  ASSERT_TRUE(sim::LoadInputScript("wait 200ms\nkeys 7 Enter Enter\n", &Error)) << Error;
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(Run(), EFI_SUCCESS);
  EXPECT_EQ(sim::CurrentTpl(), (EFI_TPL)TPL_CALLBACK);
  Bs->RestoreTPL(Old);
  EXPECT_TRUE(sim::InputScriptFinished());
  EXPECT_EQ(std::u16string(Pin), u"7");
  sim::ClearInputScript();
}

// Index counts the fields from 0, so this accepts x in User and refuses everything else.
BOOLEAN EFIAPI OnlyX(UINT16 Index, CHAR16 Char, CHAR16 *Text) {
  return Index == 1 && Char == u'x' && Text != nullptr;
}

TEST_F(TextBoxTest, CallerClassAsksTheValidationCallback) {
  Items[1].Class = 4;
  Keys({"Enter", "Backspace", "Backspace", "Backspace", "a", "x", "y", "x", "Enter"});
  // Enter passes over Pin, three Backspaces clear "old", then a and y are refused and each x is
  // taken. Backspace and Enter work although OnlyX would refuse them: editing keys are not put to
  // the callback.
  EXPECT_EQ(DlgShowTextBox(gEngineHiiHandle, kStrTitle, Items, 2, OnlyX), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(User), u"xx");
}

// No keys are typed, so each refusal has to come before the box waits for input. Each fault in
// Items[1] is put right or replaced before the next call, so that every status has a single cause.
TEST_F(TextBoxTest, RefusesWhatItCannotShow) {
  EXPECT_EQ(DlgShowTextBox(nullptr, kStrTitle, Items, 2, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(DlgShowTextBox(gEngineHiiHandle, 999, Items, 2, nullptr), EFI_UNSUPPORTED);
  Items[1].Text = nullptr;
  EXPECT_EQ(Run(), EFI_INVALID_PARAMETER);
  Items[1].Text = User;
  Items[1].MaxLength = 0;
  EXPECT_EQ(Run(), EFI_INVALID_PARAMETER);
  Items[1].MaxLength = 90;
  EXPECT_EQ(Run(), EFI_UNSUPPORTED) << "wider than the screen";
}

} // namespace
} // namespace engine_test
