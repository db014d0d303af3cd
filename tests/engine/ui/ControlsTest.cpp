// The control family: the registration table, the shared focus and height
// slots, the label, the edit base (echo, typing replaces a numeric value,
// escape), the string control with its edit box, and the memo.
#include "engine/ui/Controls.h"

#include <set>

#include "tests/engine/ui/UiFixture.h"

namespace engine_test {
namespace {

// The answer TestCondition gives for every control. Tests change it between two calls on the same
// control to see how focus and drawing react.
UINT8 gConditionCode = CONDITION_SHOWN;
UINT8 TestCondition(const CONTROL_INFO *) {
  return gConditionCode;
}

// Puts a condition evaluator under the test's control in front of the control classes. Tests
// create an object through its method table, drive it with OBJECT_CALL, and check its fields or
// the screen image.
class ControlsTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    // Reset for each test, because the variable is global and a failed assertion can leave another
    // code in it.
    gConditionCode = CONDITION_SHOWN;
    gControlConditionEvaluator = TestCondition;
  }

  /// Creates a control of a class and initialises it.
  template <typename T> T *Make(OBJECT_METHODS *Methods, CONTROL_INFO *Info) {
    // The order is Create, then Initialise. Position and dimensions are set by the caller
    // afterwards; the edit tests do not use this helper because they set the dimensions before
    // Initialise.
    VOID *Object = nullptr;
    EXPECT_EQ(Methods->Create(&Object), EFI_SUCCESS);
    EXPECT_EQ(OBJECT_CALL(Object, Initialise, Info), EFI_SUCCESS);
    return static_cast<T *>(Object);
  }

  static void Destroy(VOID *Object) { OBJECT_CALL(Object, Destroy, TRUE); }
};

TEST_F(ControlsTest, TypeTableHasFifteenRowsInOrderWithoutRepeats) {
  const UINT64 Order[] = {0x0E, 0x01, 0x02, 0x03, 0x13, 0x04, 0x05, 0x06,
                          0x0A, 0x08, 0x0B, 0x0F, 0x0D, 0x1B, 0x1C};
  std::set<UINT64> Seen;
  // The order is compared row by row, and the set catches a type that is entered twice.
  for (UINTN I = 0; I < 15; I++) {
    EXPECT_EQ(gControlTypeTable[I].ControlType, Order[I]) << "row " << I;
    EXPECT_TRUE(Seen.insert(gControlTypeTable[I].ControlType).second);
  }
  // The row after the fifteen used ones has type 0, which marks the end of the table.
  EXPECT_EQ(gControlTypeTable[15].ControlType, 0u);
  // Event records carry their fixed kind and size.
  const struct {
    UINT64 Type;
    UINT32 Kind, Size;
  } Events[] = {{0x0E, 8, 12}, {0x01, 1, 12}, {0x13, 2, 32}, {0x0B, 2, 32}, {0x0D, 7, 40}};
  for (const auto &E : Events) {
    // Looked up by type and not by row, so this part also covers ControlTypeFind.
    CONTROL_TYPE_ENTRY *Row = ControlTypeFind(E.Type);
    ASSERT_NE(Row, nullptr);
    ASSERT_NE(Row->EventRecord, nullptr);
    EXPECT_EQ(Row->EventRecord->Kind, E.Kind);
    EXPECT_EQ(Row->EventRecord->Size, E.Size);
  }
  // Rows 0x06 and 0x0A share the popup-select class and its record shape.
  EXPECT_EQ(ControlTypeFind(0x06)->EventRecord, ControlTypeFind(0x0A)->EventRecord);
  EXPECT_EQ(ControlTypeFind(0x1F), nullptr);
  EXPECT_EQ(ControlTypeFind(CONTROL_TYPE_STRING)->Methods, &gStringControlMethods);
  EXPECT_EQ(ControlTypeFind(CONTROL_TYPE_MEMO)->Methods, &gMemoControlMethods);
  EXPECT_EQ(ControlTypeFind(CONTROL_TYPE_LABEL)->Methods, &gLabelControlMethods);
  // Registering replaces the entry of a known type only. An unknown type such as 0x1F is refused
  // and adds no row.
  EXPECT_EQ(ControlTypeRegister(0x1F, &gLabelControlMethods, nullptr), EFI_NOT_FOUND);
}

TEST_F(ControlsTest, FocusIsRefusedWhileNotShownAndAlwaysTakenAway) {
  UINT8 Opcode[6] = {0x03, 6, (UINT8)kStrPrompt, 0, 0, 0};
  CONTROL_INFO Info = Head(Opcode, CONTROL_TYPE_LABEL);
  auto *Label = Make<LABEL_CONTROL>(&gLabelControlMethods, &Info);
  gConditionCode = CONDITION_GREYED;
  // The refusal must also leave the Focus field untouched, which the next line checks.
  EXPECT_EQ(OBJECT_CALL(Label, SetFocus, TRUE), EFI_UNSUPPORTED);
  EXPECT_FALSE(Label->Control.Focus);
  gConditionCode = CONDITION_SHOWN;
  EXPECT_EQ(OBJECT_CALL(Label, SetFocus, TRUE), EFI_SUCCESS);
  EXPECT_TRUE(Label->Control.Focus);
  gConditionCode = CONDITION_HIDDEN;
  // Removing the focus succeeds even for a hidden control. A control that becomes hidden while it
  // is focused could otherwise never give the focus up.
  EXPECT_EQ(OBJECT_CALL(Label, SetFocus, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(Label->Control.Focus);
  Destroy(Label);
}

TEST_F(ControlsTest, LabelDrawsPromptSpaceOrNothingByCondition) {
  // Bytes 2-3 hold the prompt id and bytes 4-5 the help id, low byte first.
  UINT8 Opcode[6] = {0x03, 6, (UINT8)kStrPrompt, 0, (UINT8)kStrTitle, 0};
  CONTROL_INFO Info = Head(Opcode, CONTROL_TYPE_LABEL);
  auto *Label = Make<LABEL_CONTROL>(&gLabelControlMethods, &Info);
  EXPECT_EQ(Label->Control.Info.HelpStringId, kStrTitle) << "help id from the statement";
  OBJECT_CALL(Label, SetPosition, 2, 5);
  OBJECT_CALL(Label, SetDimensions, 20, 1);
  EXPECT_EQ(OBJECT_CALL(Label, Draw), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(5).substr(2, 4), "Name");
  // The high digit of an attribute is the background and the low digit the foreground. The three
  // states share background 7 and differ in the foreground: 1 normal, F selected, 8 greyed.
  EXPECT_EQ(Attr(2, 5), 0x71) << "normal pair";
  OBJECT_CALL(Label, SetFocus, TRUE);
  OBJECT_CALL(Label, Draw);
  EXPECT_EQ(Attr(2, 5), 0x7F) << "selected pair";
  OBJECT_CALL(Label, SetFocus, FALSE);
  gConditionCode = CONDITION_GREYED;
  // A greyed label is drawn, but Draw then returns the condition code itself instead of
  // EFI_SUCCESS, so a caller must not treat every nonzero result as nothing drawn.
  EXPECT_EQ(OBJECT_CALL(Label, Draw), (EFI_STATUS)CONDITION_GREYED);
  EXPECT_EQ(Attr(2, 5), 0x78);
  gConditionCode = CONDITION_HIDDEN;
  // A hidden label writes nothing, so the prompt from the earlier draws has to be cleared first or
  // it would still be found in the row.
  ScreenClear();
  EXPECT_EQ(OBJECT_CALL(Label, Draw), EFI_UNSUPPORTED);
  EXPECT_EQ(ImageRow(5).substr(2, 4), "    ");
  gConditionCode = CONDITION_SHOWN;
  // Without a prompt string the label keeps its row with one space.
  Opcode[2] = 0x99;
  // The prompt id is now 0x0999, which has no string. The change is made in the caller's buffer
  // after Initialise and Draw still follows it, so the opcode must live as long as the control.
  Opcode[3] = 0x09;
  // The row gets another attribute and the cell a '#', so the space and 0x71 checked below can
  // only come from Draw.
  ScreenFillRect(0, 5, 10, 1, 0x07);
  gScreen->Cells[5 * gScreenColumns + 2] = u'#';
  EXPECT_EQ(OBJECT_CALL(Label, Draw), EFI_SUCCESS);
  EXPECT_EQ(Cell(2, 5), u' ');
  EXPECT_EQ(Attr(2, 5), 0x71);
  Destroy(Label);
}

/// A NUMERIC opcode of one storage byte, or a PASSWORD opcode.
std::vector<UINT8> NumericOpcode() {
  // Only the bytes these tests depend on are filled in. The limits and the step stay zero.
  std::vector<UINT8> Op(27, 0);
  Op[0] = 0x07;
  Op[1] = 27;
  Op[2] = (UINT8)kStrPrompt;
  Op[13] = 0; // one byte
  return Op;
}

TEST_F(ControlsTest, NumericEditTypingReplacesValueAndEscapeRestores) {
  std::vector<UINT8> Op = NumericOpcode();
  CONTROL_INFO Info = Head(Op.data(), CONTROL_TYPE_NUMERIC);
  VOID *Object = nullptr;
  // Create and Initialise are called by hand so that SetDimensions can come between them.
  ASSERT_EQ(gEditControlMethods.Create(&Object), EFI_SUCCESS);
  auto *Edit = static_cast<EDIT_CONTROL *>(Object);
  OBJECT_CALL(Edit, SetDimensions, 40, 1);
  ASSERT_EQ(OBJECT_CALL(Edit, Initialise, &Info), EFI_SUCCESS);
  EXPECT_EQ(Edit->Capacity, 4) << "one storage byte gives four characters";
  // Written straight into the buffer as the value the control held before editing. Escape has to
  // bring it back.
  Edit->Text[0] = u'4';
  Edit->Text[1] = u'2';
  OBJECT_CALL(Edit, SetFocus, TRUE);
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  // The key is cleared on each call, so no scan code or character of the previous key remains. The
  // shift state is marked valid with no shift key held.
  auto Press = [&](UINT16 Scan, CHAR16 Char) {
    Action.Kind = ACTION_KEY;
    Action.Payload.Key = {};
    Action.Payload.Key.ScanCode = Scan;
    Action.Payload.Key.UnicodeChar = Char;
    Action.Payload.Key.KeyShiftState = EFI_SHIFT_STATE_VALID;
    return OBJECT_CALL(Edit, HandleAction, &Action);
  };
  // Cursor keys are left to the holder while State is 0 and nothing is being edited.
  EXPECT_EQ(Press(SCAN_LEFT, 0), EFI_UNSUPPORTED) << "not editing yet";
  EXPECT_EQ(Press(0, u'7'), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Edit->Text), u"7") << "the first digit replaces the value";
  EXPECT_EQ(Edit->Control.State, 1);
  for (CHAR16 C : std::u16string(u"1234")) {
    Press(0, C);
  }
  // The 7 already takes one of four places, so 1, 2 and 3 fit and the 4 is dropped.
  EXPECT_EQ(std::u16string(Edit->Text), u"7123") << "capacity 4";
  EXPECT_EQ(Press(SCAN_ESC, 0), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Edit->Text), u"42");
  EXPECT_EQ(Edit->Control.State, 0);
  // The first Escape ended the editing, so a second one is not consumed and stays available to the
  // holder.
  EXPECT_EQ(Press(SCAN_ESC, 0), EFI_UNSUPPORTED);
  // Losing the focus ends editing.
  Press(0, u'9');
  OBJECT_CALL(Edit, SetFocus, FALSE);
  EXPECT_EQ(Edit->Control.State, 0);
  Destroy(Edit);
}

TEST_F(ControlsTest, EditOfPasswordOpcodeEchoesStars) {
  std::vector<UINT8> Op(18, 0);
  Op[0] = 0x08; // PASSWORD
  Op[1] = 18;
  Op[2] = (UINT8)kStrPrompt;
  // Low byte of the 16-bit maximum length. The minimum in bytes 13-14 stays 0.
  Op[15] = 8; // maximum 8 characters
  CONTROL_INFO Info = Head(Op.data(), CONTROL_TYPE_PASSWORD);
  VOID *Object = nullptr;
  ASSERT_EQ(gEditControlMethods.Create(&Object), EFI_SUCCESS);
  auto *Edit = static_cast<EDIT_CONTROL *>(Object);
  OBJECT_CALL(Edit, SetDimensions, 60, 1);
  ASSERT_EQ(OBJECT_CALL(Edit, Initialise, &Info), EFI_SUCCESS);
  EXPECT_EQ(Edit->Echo, u'*');
  Edit->Text[0] = u's';
  Edit->Text[1] = u'e';
  Edit->Text[2] = u'c';
  OBJECT_CALL(Edit, SetPosition, 0, 7);
  EXPECT_EQ(OBJECT_CALL(Edit, Draw), EFI_SUCCESS);
  std::string Row = ImageRow(7);
  EXPECT_EQ(Row.substr(0, 4), "Name");
  // The value column begins at gLabelWidth. Three stars and a blank show one star for each
  // character of the text and no padding up to the maximum.
  EXPECT_EQ(Row.substr(gLabelWidth, 4), "*** ");
  EXPECT_EQ(Row.find("sec"), std::string::npos);
  Destroy(Edit);
}

/// A SUBTITLE opcode showing StringId.
std::vector<UINT8> Subtitle(UINT16 StringId) {
  // The id is split low byte first, so 999, which is 0x03E7, is stored as E7 03.
  return {0x02, 7, (UINT8)StringId, (UINT8)(StringId >> 8), 0, 0, 0};
}

TEST_F(ControlsTest, MemoWrapsLinesBelowEachOtherAndScrollsInHelpFrame) {
  std::vector<UINT8> Op = Subtitle(kStrMessage); // "Hello world"
  CONTROL_INFO Info = Head(Op.data(), CONTROL_TYPE_MEMO);
  auto *Memo = Make<MEMO_CONTROL>(&gMemoControlMethods, &Info);
  EXPECT_EQ(Memo->Alignment, MEMO_ALIGN_LEFT);
  EXPECT_EQ(Memo->Control.Background, 0x70);
  // The 11 characters do not fit into 6 columns. The text breaks at the space into two lines of
  // five letters, which is why GetHeight reports 2.
  ASSERT_EQ(OBJECT_CALL(Memo, SetDimensions, 6, 2), EFI_SUCCESS);
  UINT16 Rows = 0;
  ASSERT_EQ(OBJECT_CALL(Memo, GetHeight, nullptr, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows, 2);
  OBJECT_CALL(Memo, SetPosition, 10, 3);
  ASSERT_EQ(OBJECT_CALL(Memo, Draw), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(3).substr(10, 6), "Hello ");
  EXPECT_EQ(ImageRow(4).substr(10, 6), "world ");
  // A value outside the known alignments is refused, and the previous alignment stays in force.
  EXPECT_EQ(OBJECT_CALL(Memo, Extra1, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Memo->Alignment, MEMO_ALIGN_LEFT);
  EXPECT_EQ(OBJECT_CALL(Memo, Extra1, MEMO_ALIGN_RIGHT), EFI_SUCCESS);
  OBJECT_CALL(Memo, Draw);
  // Five letters in six columns leave one blank, which right alignment puts in front.
  EXPECT_EQ(ImageRow(3).substr(10, 6), " Hello");

  // One row in a help frame: the help keys scroll, the holder still sees them.
  OBJECT_CALL(Memo, Extra1, MEMO_ALIGN_LEFT);
  OBJECT_CALL(Memo, SetDimensions, 6, 1);
  // The k and m keys are tried only after this marks the holder as a help frame. With one visible
  // row for two lines there is something to scroll.
  Memo->Control.ClassData = FRAME_KIND_HELP;
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  auto Press = [&](CHAR16 Char) {
    Action.Kind = ACTION_KEY;
    Action.Payload.Key = {};
    Action.Payload.Key.UnicodeChar = Char;
    Action.Payload.Key.KeyShiftState = EFI_SHIFT_STATE_VALID;
    return OBJECT_CALL(Memo, HandleAction, &Action);
  };
  OBJECT_CALL(Memo, Draw);
  EXPECT_EQ(ImageRow(3).substr(10, 5), "Hello");
  EXPECT_EQ(Press(u'k'), EFI_UNSUPPORTED);
  EXPECT_EQ(Memo->ScrollOffset, 0) << "k at the top does nothing";
  // The row is checked without calling Draw in between, so handling the key has to redraw the memo
  // itself.
  Press(u'm');
  EXPECT_EQ(ImageRow(3).substr(10, 5), "world");
  Press(u'm');
  Press(u'm');
  // Two lines in a window of one row allow a largest offset of 2 - 1 = 1. Further presses of m
  // stay there.
  EXPECT_EQ(Memo->ScrollOffset, 1) << "clamped to the last page";
  EXPECT_EQ(ImageRow(3).substr(10, 5), "world");
  Press(u'k');
  EXPECT_EQ(ImageRow(3).substr(10, 5), "Hello");
  Destroy(Memo);

  // A memo without its text cannot draw.
  std::vector<UINT8> Missing = Subtitle(999);
  CONTROL_INFO NoText = Head(Missing.data(), CONTROL_TYPE_MEMO);
  // Initialise accepts a missing string. The lack shows only when the text is needed, in Draw and
  // GetHeight.
  auto *Empty = Make<MEMO_CONTROL>(&gMemoControlMethods, &NoText);
  OBJECT_CALL(Empty, SetDimensions, 6, 1);
  EXPECT_EQ(OBJECT_CALL(Empty, Draw), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(OBJECT_CALL(Empty, GetHeight, nullptr, &Rows), EFI_OUT_OF_RESOURCES);
  Destroy(Empty);
}

/// A STRING opcode: prompt kStrPrompt, lengths Min .. Max.
std::vector<UINT8> StringOpcode(UINT8 Min, UINT8 Max) {
  // Unlike the password opcode, both lengths are single bytes here, at 13 and 14.
  std::vector<UINT8> Op(16, 0);
  Op[0] = 0x1C;
  Op[1] = 16;
  Op[2] = (UINT8)kStrPrompt;
  Op[13] = Min;
  Op[14] = Max;
  return Op;
}

// What the callback last received. The text is copied, so a test can compare it after the event is
// gone.
struct ValueSeen {
  int Calls = 0;
  std::u16string Text;
};
ValueSeen gValue;

// Reads the event's value as a text pointer, which fits only the string control it is registered
// for in MakeString.
EFI_STATUS EFIAPI OnValue(VOID *, VOID *, VOID *Data) {
  auto *Event = static_cast<CONTROL_EVENT *>(Data);
  gValue.Calls++;
  gValue.Text = static_cast<CHAR16 *>(Event->Data.Value.Value);
  return EFI_SUCCESS;
}

// Adds a string control with a recording callback. Accepting a text runs the edit box inside
// HandleAction, so a test queues the box's keys before it sends the key that opens it.
class StringControlTest : public ControlsTest {
protected:
  STRING_CONTROL *MakeString(UINT8 Min, UINT8 Max) {
    Op = StringOpcode(Min, Max);
    Info = Head(Op.data(), CONTROL_TYPE_STRING);
    auto *Control = Make<STRING_CONTROL>(&gStringControlMethods, &Info);
    OBJECT_CALL(Control, SetPosition, 0, 6);
    OBJECT_CALL(Control, SetDimensions, 60, 1);
    // The record of type 0x13 selects the value event, so OnValue receives the accepted text.
    OBJECT_CALL(Control, SetCallback, nullptr, OnValue, ControlTypeFind(0x13)->EventRecord);
    // Cleared last, so a callback during the set-up would not be counted.
    gValue = {};
    return Control;
  }
  // The opcode bytes and the info are members and not locals of MakeString, because the control is
  // used after that function has returned.
  std::vector<UINT8> Op;
  CONTROL_INFO Info = {};
};

TEST_F(StringControlTest, AcceptedTextGoesToTheCallback) {
  STRING_CONTROL *Control = MakeString(3, 10);
  // These keys wait in the queue until the box opens. The last one accepts the text, whose length
  // of 3 is exactly the minimum.
  Keys({"a", "b", "c", "Enter"});
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_KEY;
  Action.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Action), EFI_SUCCESS);
  EXPECT_EQ(gValue.Calls, 1);
  EXPECT_EQ(gValue.Text, u"abc");
  EXPECT_EQ(Control->Length, 3);
  Destroy(Control);
}

TEST_F(StringControlTest, TextShorterThanMinimumIsRefusedWithMessage) {
  STRING_CONTROL *Control = MakeString(3, 10);
  Control->Text[0] = u'o';
  Control->Text[1] = u'l';
  Control->Text[2] = u'd';
  // The box, then "ab", accept, and Ok on the error box.
  Keys({"Backspace", "Backspace", "Backspace", "a", "b", "Enter", "Enter"});
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_KEY;
  Action.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Action), EFI_ABORTED);
  EXPECT_EQ(gValue.Calls, 0);
  // A refused text must not reach the control's own buffer, so the old value survives.
  EXPECT_EQ(std::u16string(Control->Text), u"old");
  EXPECT_EQ(sim::PendingKeys(), 0u) << "the error box took the last Enter";
  Destroy(Control);
}

TEST_F(StringControlTest, ReadOnlyRefusesAndFocusedEmptyHighlightsPrompt) {
  STRING_CONTROL *Control = MakeString(0, 10);
  OBJECT_CALL(Control, SetFocus, TRUE);
  EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(6).substr(0, 4), "Name");
  EXPECT_EQ(Attr(0, 6), 0x7F) << "selected pair while the value is empty";
  // Set in the control's own Info after creation. No keys are queued, so the refusal has to come
  // before an edit box is opened.
  Control->Control.Info.Flags |= CONTROL_FLAG_READ_ONLY;
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_KEY;
  Action.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Action), EFI_UNSUPPORTED);
  UINT16 Rows = 0;
  EXPECT_EQ(OBJECT_CALL(Control, GetHeight, nullptr, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows, 1);
  Destroy(Control);
}

} // namespace
} // namespace engine_test
