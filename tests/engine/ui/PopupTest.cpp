// The popups on the text screen image: message-box colours, width, buttons
// and progress steps; edit-box size, limits, escape and secrets; the list
// popup's scrolling, wrap and skipping in menu mode.
#include "engine/ui/Popup.h"

#include <algorithm>

#include "engine/Hooks.h"
#include "tests/engine/ui/UiFixture.h"

namespace engine_test {
namespace {

// Keys refused since SetUp. It is not reset within a test, so later expectations include the
// earlier refusals.
int gRejected = 0;
EFI_STATUS EFIAPI CountRejected(VOID) {
  gRejected++;
  return EFI_SUCCESS;
}

// Ties the key-rejected hook to CountRejected, which makes a refused key visible to the tests as a
// count.
const UINT64 kHookTable[] = {
    HOOK_ENTRY(HOOK_KEY_REJECTED, HookKeyRejected),
    HOOK_IMPL(HOOK_ROUTINE, CountRejected),
    HOOK_TABLE_END,
    HOOK_ADDRESS(HookEmptyMethod),
    0,
};

class PopupTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    gRejected = 0;
    HookSetTable(kHookTable);
  }
  void TearDown() override {
    // Taken out before the base teardown, so that no later test counts its refused keys through
    // this table.
    HookSetTable(nullptr);
    UiTest::TearDown();
  }

  // Builds a key press with no modifier held: the shift state is marked valid but has no shift
  // bits set. The key position stays marked invalid unless the test fills it in.
  static ACTION_SOURCE KeyAction(UINT16 Scan, CHAR16 Char) {
    ACTION_SOURCE Action = {};
    Action.Methods = &gActionSourceMethods;
    Action.Kind = ACTION_KEY;
    Action.Payload.Key.ScanCode = Scan;
    Action.Payload.Key.UnicodeChar = Char;
    Action.Payload.Key.KeyShiftState = EFI_SHIFT_STATE_VALID;
    return Action;
  }

  // Hands one key straight to the object, past the simulated key queue, and returns the object's
  // own status. Special keys go in Scan with Char 0, characters the other way round.
  static EFI_STATUS Offer(VOID *Object, UINT16 Scan, CHAR16 Char) {
    ACTION_SOURCE Action = KeyAction(Scan, Char);
    return OBJECT_CALL(Object, HandleAction, &Action);
  }

  /// A message box of the test strings, initialised.
  MESSAGE_BOX *MakeBox(UINT16 MessageId, UINT8 ColourType = 0) {
    // The record and its head live in the fixture because the box is initialised from pointers to
    // them. A second MakeBox overwrites both, so destroy the first box before making another; the
    // caller owns the result.
    Strings = {};
    Strings.TitleId = kStrTitle;
    Strings.MessageId = MessageId;
    BoxHead = Head(&Strings);
    MESSAGE_BOX *Box = nullptr;
    // Called through the method table itself, as there is no object yet for OBJECT_CALL to work
    // on.
    EXPECT_EQ(gMessageBoxMethods.Create(reinterpret_cast<VOID **>(&Box)), EFI_SUCCESS);
    // Set between Create and Initialise, so the colour is already known when the box is
    // initialised.
    Box->ColourType = ColourType;
    EXPECT_EQ(OBJECT_CALL(Box, Initialise, &BoxHead), EFI_SUCCESS);
    return Box;
  }

  MSGBOX_STRINGS Strings = {};
  CONTROL_INFO BoxHead = {};
};

TEST_F(PopupTest, MessageBoxColourTypes) {
  // In a text attribute the high digit is the background and the low digit the foreground: 0x1F is
  // white on blue, 0x4F white on red. Types 0, 2 and 8 share the same colours.
  const struct {
    UINT8 Type, Attribute;
  } Cases[] = {{0, 0x1F}, {1, 0x71}, {2, 0x1F}, {3, 0x2F}, {4, 0x4F},
               {5, 0x4F}, {6, 0x7F}, {7, 0x7F}, {8, 0x1F}};
  for (const auto &C : Cases) {
    EXPECT_EQ(MsgBoxColourAttribute(C.Type), C.Attribute) << "type " << (int)C.Type;
    MESSAGE_BOX *Box = MakeBox(kStrMessage, C.Type);
    EXPECT_EQ(ControlAttribute(&Box->Popup.Control), C.Attribute);
    OBJECT_CALL(Box, Destroy, TRUE);
  }
}

TEST_F(PopupTest, MessageBoxIsAtMost45Wide) {
  // With a margin of 4 cells this text would need more than the limit, so the width is cut to it.
  MESSAGE_BOX *Box = MakeBox(kStrLong);
  EXPECT_EQ(Box->Popup.Control.Width, MSGBOX_MAX_WIDTH);
  OBJECT_CALL(Box, Destroy, TRUE);
  Box = MakeBox(kStrMessage); // 11 cells
  // 11 cells of text and 4 around them.
  EXPECT_EQ(Box->Popup.Control.Width, 15);
  EXPECT_EQ(Box->Popup.Control.Height, 5) << "one memo line + 4";
  // Choosing buttons works on a box that is already initialised and changes its height at once,
  // here from 5 to 7.
  OBJECT_CALL(Box, Extra1, MSGBOX_BUTTONS_OK);
  EXPECT_EQ(Box->Popup.Control.Height, 7) << "two rows for the buttons";
  OBJECT_CALL(Box, Destroy, TRUE);
}

TEST_F(PopupTest, MessageLinesComeBelowEachOther) {
  MESSAGE_BOX *Box = MakeBox(kStrLines);
  EXPECT_EQ(Box->Popup.Control.Height, 7) << "three memo lines + 4";
  ASSERT_EQ(OBJECT_CALL(Box, Draw), EFI_SUCCESS);
  // The message starts two rows below the top of the box, one memo line to a row.
  UINT64 Top = Box->Popup.Control.Row + 2;
  EXPECT_NE(ImageRow(Top).find("first line"), std::string::npos);
  EXPECT_NE(ImageRow(Top + 1).find("second"), std::string::npos);
  EXPECT_NE(ImageRow(Top + 2).find("third one"), std::string::npos);
  OBJECT_CALL(Box, Destroy, TRUE);
}

TEST_F(PopupTest, MessageBoxDrawsTitleMessageAndButtons) {
  MESSAGE_BOX *Box = MakeBox(kStrMessage);
  OBJECT_CALL(Box, Extra1, MSGBOX_BUTTONS_YES_NO);
  ASSERT_EQ(OBJECT_CALL(Box, Draw), EFI_SUCCESS);
  EXPECT_TRUE(ImageContains(" Title "));
  EXPECT_TRUE(ImageContains("Hello world"));
  EXPECT_TRUE(ImageContains("Yes"));
  EXPECT_TRUE(ImageContains("No"));
  // Read from the console and not from the screen image. The test never calls ScreenFlush, so Draw
  // must have flushed the box itself.
  EXPECT_TRUE(sim::TextScreenContains("Hello world")) << "the box is flushed";
  OBJECT_CALL(Box, Destroy, TRUE);
}

// Keys are queued before the wait begins. Expected is the index of the button from the left,
// starting at 0.
struct WaitCase {
  std::vector<std::string> Keys;
  UINT8 Kind;
  UINT8 Expected;
};

TEST_F(PopupTest, MessageBoxWaitReturnsTheChosenButton) {
  // Escape gives button 1 on a Yes/No box. With a single button Right has nowhere to go, so the
  // answer stays 0, and a letter is passed over. A box without buttons ignores Enter and ends only
  // on Escape, with 1.
  const WaitCase Cases[] = {
      {{"Enter"}, MSGBOX_BUTTONS_YES_NO, 0},
      {{"Right", "Enter"}, MSGBOX_BUTTONS_YES_NO, 1},
      {{"Right", "Left", "Enter"}, MSGBOX_BUTTONS_YES_NO, 0},
      {{"Esc"}, MSGBOX_BUTTONS_YES_NO, 1},
      {{"a", "Enter"}, MSGBOX_BUTTONS_OK, 0},
      {{"Right", "Enter"}, MSGBOX_BUTTONS_OK, 0},
      {{"Right", "Enter"}, MSGBOX_BUTTONS_OK_CANCEL, 1},
      {{"Enter", "Esc"}, MSGBOX_BUTTONS_NONE, 1},
  };
  MSGBOX_STRINGS Record = {};
  Record.TitleId = kStrTitle;
  Record.MessageId = kStrMessage;
  for (const WaitCase &C : Cases) {
    // The whole input has to be queued in advance, since the call returns only once a key ends the
    // wait.
    Keys(C.Keys);
    // No dialog around it: the wait makes its own action source.
    EXPECT_EQ(DlgMessageBoxWait(&Record, C.Kind), C.Expected)
        << "kind " << (int)C.Kind << " keys " << C.Keys.size();
    // The action source the wait made for itself must be gone again, or the next wait would find
    // it.
    EXPECT_EQ(gActionSource, nullptr);
    // An empty queue shows that ignored keys were consumed too and that none carries over into the
    // next case.
    EXPECT_EQ(sim::PendingKeys(), 0u);
  }
}

TEST_F(PopupTest, MessageBoxWaitWithoutBoxGivesNoButton) {
  MSGBOX_STRINGS Record = {};
  sim::FailAllocation(1);
  EXPECT_EQ(DlgMessageBoxWait(&Record, MSGBOX_BUTTONS_OK), MSGBOX_NO_BUTTON);
  // Allocation works again from here, so the null record alone accounts for the second result.
  sim::FailAllocation(0);
  EXPECT_EQ(DlgMessageBoxWait(nullptr, MSGBOX_BUTTONS_OK), MSGBOX_NO_BUTTON);
}

/// Blocks of the progress bar on the box's bar row.
int BarBlocks(const MESSAGE_BOX *Box) {
  const CONTROL &C = Box->Popup.Control;
  int Blocks = 0;
  // Runs over the cells between the side frames: for a width of 40 these are Column + 1 to Column
  // + 38, 38 cells in all.
  for (UINT64 X = C.Column + 1; X + 1 < (UINT64)C.Column + C.Width; X++) {
    if (gScreen->Cells[(C.Row + C.Height - 2) * gScreenColumns + X] == u'\u2588') {
      Blocks++;
    }
  }
  return Blocks;
}

TEST_F(PopupTest, ProgressBarStepsAndFullBar) {
  MESSAGE_BOX *Box = MakeBox(kStrMessage);
  OBJECT_CALL(Box, Extra1, MSGBOX_BUTTONS_PROGRESS);
  // Forced after initialisation, so the expected counts do not depend on the length of the
  // message.
  Box->Popup.Control.Width = 40; // inner width 38: 33 steps of 3 percent
  const struct {
    UINT64 Percent;
    int Blocks;
  } Cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {50, 17}, {99, 33}, {100, 38}, {250, 38}};
  for (const auto &C : Cases) {
    Box->Percent = C.Percent;
    // Wipes the blocks of the previous case, which would otherwise be counted again.
    ScreenClear();
    ASSERT_EQ(OBJECT_CALL(Box, Draw), EFI_SUCCESS);
    EXPECT_EQ(BarBlocks(Box), C.Blocks) << C.Percent << "%";
    const CONTROL &Ctl = Box->Popup.Control;
    // The first cell of the bar has foreground 0x03 once there is a block on it, and 0x0F at 0
    // percent.
    EXPECT_EQ(Attr(Ctl.Column + 1, Ctl.Row + Ctl.Height - 2) & 0x0F, C.Blocks != 0 ? 0x03 : 0x0F);
  }
  // The last case was 250 percent, so this also shows that the printed figure stops at 100. The
  // text stands on the row above the bar.
  EXPECT_NE(ImageRow(Box->Popup.Control.Row + Box->Popup.Control.Height - 3).find("100%"),
            std::string::npos);
  OBJECT_CALL(Box, Destroy, TRUE);
}

/// An edit box for a STRING question of maximum Max, text Text.
POPUP_EDIT *MakeEdit(std::vector<UINT8> *Op, CONTROL_INFO *Info, UINT8 Max, const CHAR16 *Text,
                     bool Secret) {
  *Op = std::vector<UINT8>(16, 0);
  (*Op)[0] = 0x1C;
  (*Op)[1] = 16;
  (*Op)[2] = (UINT8)kStrPrompt;
  (*Op)[14] = Max;
  *Info = UiTest::Head(Op->data(), CONTROL_TYPE_STRING);
  // Op and Info belong to the caller and have to outlive the box, because Info refers to the
  // opcode bytes. The caller also destroys the box.
  POPUP_EDIT *Box = nullptr;
  EXPECT_EQ(gPopupEditMethods.Create(reinterpret_cast<VOID **>(&Box)), EFI_SUCCESS);
  // The first text and the secret mode are given before Initialise, which sets up the box with
  // them. A null Text starts it empty.
  OBJECT_CALL(Box, Extra2, (UINTN)Text);
  if (Secret) {
    OBJECT_CALL(Box, Extra1, 1);
  }
  EXPECT_EQ(OBJECT_CALL(Box, Initialise, Info), EFI_SUCCESS);
  return Box;
}

struct EditSeen {
  int Calls = 0;
  bool Cancel = false;
  std::u16string Text;
};
EditSeen gEdit;

// Called when the edit ends. Null Data means it was cancelled; the text is copied here, since the
// box's buffer does not outlive the box.
EFI_STATUS EFIAPI OnEdit(VOID *, VOID *Object, VOID *Data) {
  gEdit.Calls++;
  gEdit.Cancel = Data == nullptr;
  gEdit.Text = static_cast<POPUP_EDIT *>(Object)->Text;
  return EFI_SUCCESS;
}

TEST_F(PopupTest, EditBoxSizeLimitAndEscape) {
  std::vector<UINT8> Op;
  CONTROL_INFO Info;
  POPUP_EDIT *Box = MakeEdit(&Op, &Info, 20, u"start", false);
  // 20 characters and 4 cells around them.
  EXPECT_EQ(Box->Popup.Control.Width, 24);
  EXPECT_EQ(Box->Maximum, 20);
  EXPECT_EQ(std::u16string(Box->Text), u"start");
  gEdit = {};
  CONTROL_EVENT Event = {CONTROL_EVENT_VALUE_CHANGED, 32, {}};
  OBJECT_CALL(Box, SetCallback, nullptr, OnEdit, &Event);
  // "start" has 5 characters, so these 15 fill the box to exactly its maximum of 20.
  for (int I = 0; I < 15; I++) {
    EXPECT_EQ(Offer(Box, 0, u'a' + I), EFI_SUCCESS);
  }
  EXPECT_EQ(PopupEditLength(Box), 20u);
  EXPECT_EQ(gRejected, 0);
  Offer(Box, 0, u'z');
  EXPECT_EQ(PopupEditLength(Box), 20u);
  EXPECT_EQ(gRejected, 1) << "a character past the maximum is rejected";
  Offer(Box, SCAN_F5, 0);
  EXPECT_EQ(gRejected, 2) << "a key the box does not know";
  // Scan code and character are both 0, so only the key position tells the box that this is a lock
  // key.
  ACTION_SOURCE Caps = KeyAction(0, 0);
  Caps.Payload.Key.KeyPosition = EfiKeyCapsLock;
  Caps.Payload.Key.KeyPositionValid = TRUE;
  OBJECT_CALL(Box, HandleAction, &Caps);
  EXPECT_EQ(gRejected, 2) << "lock keys are ignored";
  ACTION_SOURCE Tick = {};
  Tick.Methods = &gActionSourceMethods;
  Tick.Kind = ACTION_TICK;
  // The box reports a tick as not handled and does not count it as a rejected key.
  EXPECT_EQ(OBJECT_CALL(Box, HandleAction, &Tick), EFI_UNSUPPORTED);
  EXPECT_EQ(Offer(Box, SCAN_ESC, 0), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Box->Text), u"start") << "escape brings the first text back";
  EXPECT_TRUE(gEdit.Cancel);
  // The callback leaves the box alive after Escape, so editing goes on from the restored "start".
  // Backspace makes it "star", and Enter is the second call.
  Offer(Box, 0, CHAR_BACKSPACE);
  Offer(Box, 0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(gEdit.Calls, 2);
  EXPECT_FALSE(gEdit.Cancel);
  EXPECT_EQ(gEdit.Text, u"star");
  // The size follows the maximum and not the text: 20 characters of 2 bytes, although "star" has
  // only 4.
  EXPECT_EQ(Event.Data.Value.ValueSize, 40u) << "storage width of 20 characters";
  OBJECT_CALL(Box, Destroy, TRUE);
}

TEST_F(PopupTest, EditBoxRestoresTheScreenItCovered) {
  ScreenDrawString(30, 12, u"underneath the box", 0x07);
  std::vector<UINT8> Op;
  CONTROL_INFO Info;
  POPUP_EDIT *Box = MakeEdit(&Op, &Info, 20, nullptr, false);
  OBJECT_CALL(Box, Draw);
  // The search fails as soon as the box covers one cell of the text, so it need not hide all of
  // it.
  EXPECT_EQ(ImageRow(12).find("underneath the box"), std::string::npos);
  OBJECT_CALL(Box, Destroy, TRUE);
  EXPECT_EQ(ImageRow(12).substr(30, 18), "underneath the box");
}

TEST_F(PopupTest, SecretEditShowsStarsAndTakesPrintableAsciiOnly) {
  std::vector<UINT8> Op;
  CONTROL_INFO Info;
  POPUP_EDIT *Box = MakeEdit(&Op, &Info, 8, nullptr, true);
  EXPECT_EQ(Box->Echo, u'*');
  Offer(Box, 0, u'p');
  Offer(Box, 0, u'w');
  // Both characters lie outside printable ASCII, so a secret refuses them and the text stays "pw".
  Offer(Box, 0, u'\u00E9');
  Offer(Box, 0, u'\u4E2D');
  EXPECT_EQ(std::u16string(Box->Text), u"pw");
  EXPECT_EQ(gRejected, 2);
  OBJECT_CALL(Box, Draw);
  EXPECT_TRUE(ImageContains("**"));
  EXPECT_FALSE(ImageContains("pw"));
  OBJECT_CALL(Box, Destroy, TRUE);
  // Not secret: any character goes in, but never a control character.
  Box = MakeEdit(&Op, &Info, 8, nullptr, false);
  Offer(Box, 0, u'\u00E9');
  Offer(Box, 0, 0x01);
  Offer(Box, 0, 0x1F);
  EXPECT_EQ(std::u16string(Box->Text), u"\u00E9");
  // Two refusals from the secret box and two control characters here.
  EXPECT_EQ(gRejected, 4);
  OBJECT_CALL(Box, Destroy, TRUE);
}

TEST_F(PopupTest, EditCursorStandsOnTheLastCharacterOfTheText) {
  std::vector<UINT8> Op;
  CONTROL_INFO Info;
  POPUP_EDIT *Box = MakeEdit(&Op, &Info, 20, u"start", false);
  OBJECT_CALL(Box, Draw);
  const CONTROL *Base = &Box->Popup.Control;
  // The text starts at column + 1: "start" ends on column + 5.
  EXPECT_EQ(gEditCursorColumn, Base->Column + 5);
  // The division is whole: 20 / 24 is 0, which puts the cursor on Row + Height - 2, the last row
  // inside the frame.
  EXPECT_EQ(gEditCursorRow, Base->Row + Base->Height - Box->Maximum / Base->Width - 2);
  OBJECT_CALL(Box, Destroy, TRUE);
  Box = MakeEdit(&Op, &Info, 20, u"", false);
  OBJECT_CALL(Box, Draw);
  EXPECT_EQ(gEditCursorColumn, Box->Popup.Control.Column + 1) << "an empty text: its first cell";
  OBJECT_CALL(Box, Destroy, TRUE);
}

// What a watched block held when it was freed.
struct FreeSpy {
  // The two blocks under observation, with a copy of each taken at the moment it is freed. An
  // empty copy means the block was never freed.
  const VOID *Watched[2] = {};
  size_t Bytes = 0;
  std::vector<uint8_t> Seen[2];
  decltype(EFI_BOOT_SERVICES::FreePool) Original = nullptr;
};
FreeSpy gSpy;

EFI_STATUS EFIAPI SpyFreePool(VOID *Buffer) {
  // The contents are copied before the real FreePool runs, since the block must not be read
  // afterwards.
  for (int I = 0; I < 2; I++) {
    if (Buffer != nullptr && Buffer == gSpy.Watched[I]) {
      const uint8_t *Bytes = static_cast<const uint8_t *>(Buffer);
      gSpy.Seen[I].assign(Bytes, Bytes + gSpy.Bytes);
    }
  }
  return gSpy.Original(Buffer);
}

TEST_F(PopupTest, SecretIsWipedBeforeItIsFreed) {
  std::vector<UINT8> Op;
  CONTROL_INFO Info;
  POPUP_EDIT *Box = MakeEdit(&Op, &Info, 8, nullptr, true);
  for (CHAR16 C : std::u16string(u"hunter2")) {
    Offer(Box, 0, C);
  }
  Offer(Box, 0, CHAR_BACKSPACE); // the backup now holds the whole secret too
  gSpy = {};
  // Both pointers are noted while the box still exists; Destroy is what frees them.
  gSpy.Watched[0] = Box->Text;
  gSpy.Watched[1] = Box->Backup;
  // The full buffer with its terminator: 9 characters of 2 bytes, 18 bytes. Watching only the
  // current text would miss characters removed by the backspace.
  gSpy.Bytes = (Box->Maximum + 1u) * sizeof(CHAR16);
  gSpy.Original = Bs->FreePool;
  // The spy is in place just for Destroy and is removed before the checks, so a failing assertion
  // cannot leave it installed.
  Bs->FreePool = SpyFreePool;
  OBJECT_CALL(Box, Destroy, TRUE);
  Bs->FreePool = gSpy.Original;
  for (int I = 0; I < 2; I++) {
    ASSERT_EQ(gSpy.Seen[I].size(), gSpy.Bytes) << "block " << I << " was freed";
    // Each of the 18 bytes has to be zero.
    EXPECT_EQ(std::count(gSpy.Seen[I].begin(), gSpy.Seen[I].end(), 0), (long)gSpy.Bytes)
        << "block " << I << " still held the secret";
  }
}

class ListPopupTest : public PopupTest {
protected:
  /// A menu-mode list of Count entries (strings 300 ...), attributes as given.
  LIST_POPUP *MakeMenu(UINT16 Count, const std::vector<UINT8> &Attributes = {}) {
    // The list is built on Items and Menu in the fixture, and this call refills them, so only one
    // list can be in use at a time. Entries beyond the end of Attributes get 0.
    Items.assign(Count, LIST_MENU_ITEM{});
    for (UINT16 I = 0; I < Count; I++) {
      Items[I].StringId = (UINT16)(300 + I);
      Items[I].Attribute = I < Attributes.size() ? Attributes[I] : 0;
    }
    Menu = {};
    Menu.Count = Count;
    Menu.Items = Items.data();
    MenuHead = Head(nullptr);
    Menu.Head = &MenuHead;
    LIST_POPUP *List = nullptr;
    EXPECT_EQ(gListPopupMethods.Create(reinterpret_cast<VOID **>(&List)), EFI_SUCCESS);
    // In menu mode the list is set up by Extra1 with the menu, and Initialise is not called. The
    // control data comes from Menu.Head.
    EXPECT_EQ(OBJECT_CALL(List, Extra1, (UINTN)&Menu), EFI_SUCCESS);
    return List;
  }
  std::vector<LIST_MENU_ITEM> Items;
  LIST_MENU Menu = {};
  CONTROL_INFO MenuHead = {};
};

TEST_F(ListPopupTest, ThirtyEntriesOn24RowsScrollOneByOne) {
  ScreenSetGeometry(80, 24);
  LIST_POPUP *List = MakeMenu(30);
  // 24 rows less 10. The frame takes two of the 14, which leaves 12 for entries, 0 to 11.
  EXPECT_EQ(List->Popup.Control.Height, 14);
  ASSERT_EQ(OBJECT_CALL(List, Draw), EFI_SUCCESS);
  EXPECT_TRUE(List->ScrollBar);
  EXPECT_EQ(List->First, 0);
  EXPECT_EQ(List->Last, 11);
  const CONTROL &C = List->Popup.Control;
  EXPECT_EQ(Cell(C.Column + C.Width - 2, C.Row + 1), u'\u25B2');
  EXPECT_EQ(Cell(C.Column + C.Width - 2, C.Row + C.Height - 2), u'\u25BC');
  for (int I = 0; I < 11; I++) {
    Offer(List, SCAN_DOWN, 0);
  }
  OBJECT_CALL(List, Draw);
  EXPECT_EQ(List->Current, 11);
  EXPECT_EQ(List->First, 0) << "the last shown entry needs no scroll";
  Offer(List, SCAN_DOWN, 0);
  OBJECT_CALL(List, Draw);
  EXPECT_EQ(List->Current, 12);
  // Entry 12 is one past the window, so the window moves by a single row to 1 to 12.
  EXPECT_EQ(List->First, 1);
  EXPECT_EQ(List->Last, 12);
  // The last row inside the frame: entry 12 is the twelfth one shown.
  EXPECT_NE(ImageRow(C.Row + 12).find("Entry 12"), std::string::npos);
  EXPECT_EQ(Attr(C.Column + 2, C.Row + 12), 0x0F) << "highlight";
  // Up from the top wraps to the end, down from the end to the top.
  for (int I = 0; I < 12; I++) {
    Offer(List, SCAN_UP, 0);
  }
  EXPECT_EQ(List->Current, 0);
  Offer(List, SCAN_UP, 0);
  EXPECT_EQ(List->Current, 29);
  OBJECT_CALL(List, Draw);
  EXPECT_EQ(List->Last, 29);
  // The window ends on entry 29 and still holds 12 entries, so it starts at 18.
  EXPECT_EQ(List->First, 18);
  Offer(List, SCAN_DOWN, 0);
  EXPECT_EQ(List->Current, 0);
  OBJECT_CALL(List, Destroy, TRUE);
}

TEST_F(ListPopupTest, MenuSkipsGreyedAndSeparatorEntries) {
  LIST_POPUP *List = MakeMenu(5, {MENU_ITEM_NORMAL, MENU_ITEM_NORMAL, MENU_ITEM_GREYED});
  // An entry whose string id is 0 is drawn as a line and cannot be selected.
  List->Items[3].StringId = 0; // separator
  EXPECT_FALSE(List->ScrollBar);
  Offer(List, SCAN_DOWN, 0);
  EXPECT_EQ(List->Current, 1);
  Offer(List, SCAN_DOWN, 0);
  EXPECT_EQ(List->Current, 4) << "past the greyed entry and the separator";
  Offer(List, SCAN_UP, 0);
  EXPECT_EQ(List->Current, 1);
  OBJECT_CALL(List, Draw);
  const CONTROL &C = List->Popup.Control;
  // Entry N stands on Row + 1 + N, so the greyed entry 2 is on Row + 3 and the separator, entry 3,
  // on Row + 4.
  EXPECT_EQ(Attr(C.Column + 2, C.Row + 3) & 0x0F, 0x07) << "greyed entry";
  EXPECT_EQ(Cell(C.Column, C.Row + 4), u'\u251C') << "separator line";
  OBJECT_CALL(List, Destroy, TRUE);
}

/// A ONE_OF question (prompt kStrPrompt) with Count options (strings 300 ...).
std::vector<UINT8> OneOf(UINT16 Count) {
  // The second byte holds the length, 17, with the top bit set to open a scope; the options that
  // follow belong to the question until the END opcode.
  std::vector<UINT8> Ifr = {0x05, 0x80 | 17, (UINT8)kStrPrompt, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0,
                            0,    0};
  for (UINT16 I = 0; I < Count; I++) {
    UINT16 Id = (UINT16)(300 + I);
    // A one-byte option of 7 bytes, its string id in little-endian order: 300 is 0x012C and is
    // stored as 2C 01. The value is the index of the option.
    Ifr.insert(Ifr.end(), {0x09, 7, (UINT8)Id, (UINT8)(Id >> 8), 0, 0, (UINT8)I});
  }
  Ifr.insert(Ifr.end(), {0x29, 2});
  return Ifr;
}

TEST_F(ListPopupTest, QuestionModePagesAndStopsAtTheEnds) {
  std::vector<UINT8> Ifr = OneOf(30);
  CONTROL_INFO Info = Head(Ifr.data(), CONTROL_TYPE_ONE_OF);
  LIST_POPUP *List = nullptr;
  ASSERT_EQ(gListPopupMethods.Create(reinterpret_cast<VOID **>(&List)), EFI_SUCCESS);
  // With a question the list is set up by Initialise, which reads the options from the opcodes
  // behind Info.
  ASSERT_EQ(OBJECT_CALL(List, Initialise, &Info), EFI_SUCCESS);
  EXPECT_EQ(List->Count, 30);
  EXPECT_EQ(List->Popup.Control.Height, 15) << "25 rows less 10";
  ASSERT_NE(List->Popup.Title, nullptr);
  EXPECT_EQ(std::u16string(List->Popup.Title), u"Name");
  Offer(List, SCAN_PAGE_DOWN, 0);
  // A height of 15 leaves 13 rows for entries, and a page moves by 12, so one entry stays in view.
  // The steps are 0, 12, 24 and then 29, where 36 would be past the end.
  EXPECT_EQ(List->Current, 12);
  Offer(List, SCAN_PAGE_DOWN, 0);
  Offer(List, SCAN_PAGE_DOWN, 0);
  EXPECT_EQ(List->Current, 29) << "stops at the last option";
  OBJECT_CALL(List, Draw);
  EXPECT_TRUE(ImageContains("Entry 29"));
  EXPECT_TRUE(ImageContains(" Name "));
  Offer(List, SCAN_PAGE_UP, 0);
  // Back by 12 each time: 29, 17, 5 and then 0. Unlike the arrows in menu mode, paging does not
  // wrap.
  EXPECT_EQ(List->Current, 17);
  Offer(List, SCAN_PAGE_UP, 0);
  Offer(List, SCAN_PAGE_UP, 0);
  EXPECT_EQ(List->Current, 0);
  OBJECT_CALL(List, Destroy, TRUE);
}

struct ListSeen {
  int Calls = 0;
  // Starts at -2, which the callback never stores: it writes -1 for Escape and otherwise the
  // chosen index.
  int Index = -2;
};
ListSeen gList;
EFI_STATUS EFIAPI OnList(VOID *, VOID *, VOID *Data) {
  gList.Calls++;
  gList.Index = Data != nullptr ? *static_cast<UINT16 *>(Data) : -1;
  return EFI_SUCCESS;
}

TEST_F(ListPopupTest, SelectEscapeAndHotKeys) {
  LIST_POPUP *List = MakeMenu(4, {0, 0, 0, MENU_ITEM_HOTKEY_ONLY});
  // The last entry becomes the tail. The menu is handed over again so that the list takes up the
  // changed value.
  Menu.Tail = 1;
  OBJECT_CALL(List, Extra1, (UINTN)&Menu);
  List->Items[1].HotKeyScanCode = SCAN_F4;
  List->Items[3].HotKeyChar = u'z';
  // The same shift state that KeyAction puts into its keys, so the plain z offered below matches.
  List->Items[3].HotKeyShiftState = EFI_SHIFT_STATE_VALID;
  OBJECT_CALL(List, SetCallback, nullptr, OnList, nullptr);
  gList = {};
  Offer(List, 0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(gList.Index, 0);
  Offer(List, SCAN_F4, 0);
  EXPECT_EQ(gList.Index, 1);
  EXPECT_EQ(List->Current, 1) << "a shown item's hot key moves the highlight";
  Offer(List, 0, u'z');
  EXPECT_EQ(gList.Index, 3);
  EXPECT_EQ(List->Current, 1) << "a hot-key-only item leaves it";
  Offer(List, SCAN_ESC, 0);
  EXPECT_EQ(gList.Index, -1);
  // Enter, two hot keys and Escape. The callback does not close the list, so one list can serve
  // them all.
  EXPECT_EQ(gList.Calls, 4);
  // The tail is not reached by the arrows.
  Offer(List, SCAN_DOWN, 0);
  Offer(List, SCAN_DOWN, 0);
  // From entry 1 the arrows go to 2 and then wrap to 0, passing over entry 3.
  EXPECT_EQ(List->Current, 0);
  OBJECT_CALL(List, Destroy, TRUE);
}

} // namespace
} // namespace engine_test
