// The date and time pickers: opening on Enter, the field steps and their
// wraps at the bounds only, moving between fields, "Set" with the day cut to
// its month, "Cancel", Escape and a click outside, the events of opening and
// closing, and the editor drawn below the value.
#include <gtest/gtest.h>

#include "gui/controls/DatePicker.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/TimePicker.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/input/PointerRouter.h"
#include "gui/text/Label.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::PropertyList;

// Every field not named here is zero, because the whole EFI_TIME is cleared first. No range is
// checked, which lets the cases pass month 0 or month 13 on purpose.
EFI_TIME Date(UINT16 Year, UINT8 Month, UINT8 Day) {
  EFI_TIME Time = {};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  return Time;
}

// The date is fixed at 7 March 2024, so the time test can check that day 7 comes back unchanged
// when only the clock fields were edited.
EFI_TIME Clock(UINT8 Hour, UINT8 Minute, UINT8 Second) {
  EFI_TIME Time = Date(2024, 3, 7);
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.Second = Second;
  return Time;
}

// A test builds a focused picker with Picker(), drives it with Keys() and reads what it raised
// through Raised(), Events() and Reported(). The router and its focus chain are shared through
// GetInstance(), so whatever a test leaves there has to be cleared in TearDown().
class PickerTest : public guitest::ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    (void)CPointerRouter::GetInstance();
  }
  void TearDown() override {
    // The focus chains and the root stack are emptied before the base class takes its part of the
    // fixture down, since App is still needed for it.
    App->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    ControlTest::TearDown();
  }

  /// A bound picker with the style of a form row, its value set, the focus on it.
  template <typename T> T *Picker(const EFI_TIME &Value, UINT32 Kind = VALUE_KIND_DATE) {
    // The picker is bound and its kind set before the style and the value arrive, and the focus
    // comes last. The caller gets it closed and focused, ready for its first key.
    T *P = Make<T>();
    Bind(P);
    P->SetValueKind(Kind);
    // Style belongs to the fixture, so a test that calls Picker() in a loop appends the same ids
    // with the same values again. 0xfff2b700 is the colour the tests expect on whatever holds the
    // focus, 0xffffffff the one on a field without it.
    Style.U32(303, 150).U32(304, 30).Flag(330).U32(305, 0xffffffff).U32(314, 0xfff2b700);
    Style.U32(527, 40).U32(528, 24).U32(343, 4).U32(344, 5).U32(345, 4);
    P->ApplyProperties(Style.Head());
    SetValue(P, Value);
    P->GetElement()->SetFocusable(TRUE);
    App->AddToFocusChains(P->GetElement(), TRUE);
    App->FocusElement(P->GetElement());
    // Whatever the set-up raised is dropped, so index 0 is the event of opening and index 1 the
    // value reported by "Set".
    Raised().clear();
    return P;
  }

  // The picker gets a pool block of its own and not the address of Value, which is often a
  // temporary that is gone once the caller's statement ends.
  static void SetValue(CDatePicker *P, const EFI_TIME &Value) {
    auto *Copy = static_cast<EFI_TIME *>(MemAlloc(sizeof(EFI_TIME)));
    *Copy = Value;
    P->SetValue(Copy, 0);
  }

  // P is not used: each key goes to whatever holds the focus in the router's chain at that moment.
  // A key that moves the focus therefore decides where the next one lands, and the picker must
  // have the focus before the first.
  static void Keys(CDatePicker *P, std::initializer_list<UINT32> Codes) {
    for (UINT32 Code : Codes) {
      // Keys reach the focused field first and bubble up to the picker, as the focus chain sends
      // them.
      CPointerRouter::GetInstance()->focusChain.DispatchKey(Code);
    }
    (void)P;
  }

  // Index must name a value event that carries an EFI_TIME. An opening or closing event carries a
  // UINT32 instead, and "Cancel" reports a value event without data.
  static const EFI_TIME &Reported(size_t Index) {
    return *static_cast<const EFI_TIME *>(Raised()[Index].Data);
  }

  /// The events as (code, data word): 23 with 3001/3002, 9 with 1 for a value, 0 for none.
  static std::vector<std::pair<UINT32, UINT32>> Events() {
    std::vector<std::pair<UINT32, UINT32>> Out;
    for (const guitest::RaisedEvent &Event : Raised()) {
      // Only a tick's data is read as a number. For other codes the word just tells whether there
      // was data, so a date from "Set" gives {9, 1} and the empty report of "Cancel" gives {9, 0}.
      UINT32 Word = Event.Code == CONTROL_EVENT_TICK && Event.Data != nullptr
                        ? *static_cast<const UINT32 *>(Event.Data)
                        : Event.Data != nullptr;
      Out.push_back({Event.Code, Word});
    }
    return Out;
  }

  CElement *Focused() const {
    return CPointerRouter::GetInstance()->focusChain.GetFocusedElement();
  }

  // The list owns the records that Head() points into, so it is kept in the fixture, where it
  // outlives the call to Picker().
  PropertyList Style;
};

// Day up and down from a date: the last day of the month wraps to 1 and back.
TEST_F(PickerTest, DayStepsWrapAtTheMonthsLastDay) {
  // Day is the text expected after one step. February follows the century rule: 28 February 2000
  // steps up to 29, while 28 February 2100 wraps to 1. Months 0 and 13 have no last day to wrap
  // at, so 31 goes on to 32 and 1 goes down to 0.
  struct Case {
    EFI_TIME From;
    UINT32 Key;
    const char16_t *Day;
  } Cases[] = {
      {Date(2023, 2, 28), UI_KEY_UP, u" 01 "},  {Date(2024, 2, 29), UI_KEY_UP, u" 01 "},
      {Date(2000, 2, 28), UI_KEY_UP, u" 29 "},  {Date(2100, 2, 28), UI_KEY_UP, u" 01 "},
      {Date(2024, 3, 1), UI_KEY_DOWN, u" 31 "}, {Date(2024, 4, 1), UI_KEY_DOWN, u" 30 "},
      {Date(2024, 4, 29), UI_KEY_UP, u" 30 "},  {Date(2024, 13, 31), UI_KEY_UP, u" 32 "},
      {Date(2024, 0, 1), UI_KEY_DOWN, u" 00 "},
  };
  for (const Case &C : Cases) {
    CDatePicker *P = Picker<CDatePicker>(C.From);
    Keys(P, {UI_KEY_SELECT, C.Key});
    EXPECT_EQ(guitest::LabelText(P->fields[0]), C.Day) << C.From.Year << "-" << (int)C.From.Month;
    // Stepping leaves the focus on the day field, where opening put it.
    EXPECT_EQ(Focused(), P->fieldElements[0]);
    // Escape ends the editing before the picker leaves the root, so the next round opens a fresh
    // one.
    Keys(P, {UI_KEY_ESCAPE});
    Root->RemoveChild(P->GetElement());
  }
}

TEST_F(PickerTest, MonthAndYearWrapAtTheirBoundsOnlyAndKeepTheDay) {
  CDatePicker *P = Picker<CDatePicker>(Date(2100, 12, 31));
  // Enter opens on the day, Right reaches the month and Up takes 12 round to 1. Nothing is cut
  // while editing, so the day stays 31 whatever month passes by.
  Keys(P, {UI_KEY_SELECT, UI_KEY_RIGHT, UI_KEY_UP});
  EXPECT_EQ(guitest::LabelText(P->fields[1]), u" 01 ");
  EXPECT_EQ(guitest::LabelText(P->fields[0]), u" 31 ") << "the month keeps the day";
  Keys(P, {UI_KEY_RIGHT, UI_KEY_UP});
  EXPECT_EQ(guitest::LabelText(P->fields[2]), u"1990");
  // From 1990 the first Down wraps back to 2100 and the second gives 2099, which shows both bounds
  // of the year.
  Keys(P, {UI_KEY_DOWN, UI_KEY_DOWN});
  EXPECT_EQ(guitest::LabelText(P->fields[2]), u"2099");
  EXPECT_EQ(P->working[2], 2099);
  // Off its range a year steps by one without wrapping.
  P->working[2] = 2150;
  // The value is written into working directly because keys starting from a year in range cannot
  // reach it. The wrap applies when the year stands on its bound, and 2150 is already past 2100,
  // so the step gives 2151.
  P->StepField(2, TRUE);
  EXPECT_EQ(guitest::LabelText(P->fields[2]), u"2151");
  // The same holds for the month: 12 would wrap to 1, but 13 is past the bound and goes on to 14.
  P->working[1] = 13;
  P->StepField(1, TRUE);
  EXPECT_EQ(P->working[1], 14);
}

// Left goes day, year, month; Right day, month, year; the field reached carries the mark.
TEST_F(PickerTest, LeftAndRightMoveTheFocusAndTheMarkAroundTheFields) {
  CDatePicker *P = Picker<CDatePicker>(Date(2024, 3, 7));
  Keys(P, {UI_KEY_SELECT});
  // The mark is the shadow together with the focused colour, and both have to leave the old field
  // when the focus moves.
  EXPECT_TRUE(P->fieldElements[0]->GetShadow());
  EXPECT_EQ(P->fieldElements[0]->GetForegroundColour(), 0xfff2b700u);
  Keys(P, {UI_KEY_LEFT});
  EXPECT_EQ(Focused(), P->fieldElements[2]);
  EXPECT_FALSE(P->fieldElements[0]->GetShadow());
  EXPECT_EQ(P->fieldElements[0]->GetForegroundColour(), 0xffffffffu);
  EXPECT_TRUE(P->fieldElements[2]->GetShadow());
  Keys(P, {UI_KEY_LEFT});
  EXPECT_EQ(Focused(), P->fieldElements[1]);
  // Three steps over three fields make a full circle, from month through year and day back to
  // month.
  Keys(P, {UI_KEY_RIGHT, UI_KEY_RIGHT, UI_KEY_RIGHT});
  EXPECT_EQ(Focused(), P->fieldElements[1]);
}

TEST_F(PickerTest, EnterOpensTheEditorAndEnterAgainReportsOnceAndCloses) {
  CDatePicker *P = Picker<CDatePicker>(Date(2024, 3, 7));
  // Taken before opening, so the test can tell both that the editor adds height and that closing
  // gives back exactly the old one.
  INT32 ClosedHeight = P->GetElement()->GetHeight();
  Keys(P, {UI_KEY_SELECT});
  EXPECT_EQ(P->editorOpen, 1);
  EXPECT_FALSE(P->valueLabel->GetElement()->GetVisible());
  EXPECT_TRUE(P->panel->GetVisible());
  EXPECT_GT(P->GetElement()->GetHeight(), ClosedHeight) << "the editor opens below";
  EXPECT_EQ(guitest::LabelText(P->fields[1]), u" 03 ");
  EXPECT_EQ(guitest::LabelText(P->fields[2]), u"2024");
  Keys(P, {UI_KEY_UP, UI_KEY_SELECT});
  // The value is reported between opening and closing, so a listener has the new date before it
  // hears 3002.
  EXPECT_EQ(Events(), (std::vector<std::pair<UINT32, UINT32>>{{23, 3001}, {9, 1}, {23, 3002}}));
  EXPECT_EQ(Reported(1).Day, 8);
  EXPECT_EQ(Reported(1).Month, 3);
  EXPECT_EQ(P->editorOpen, 0);
  // The focus must return to the picker itself, or the next Enter would have no way to open it
  // again.
  EXPECT_EQ(Focused(), P->GetElement());
  EXPECT_TRUE(P->valueLabel->GetElement()->GetVisible());
  EXPECT_FALSE(P->panel->GetVisible());
  EXPECT_EQ(P->GetElement()->GetHeight(), ClosedHeight);
  // The fields left the focus chain with the editor.
  EXPECT_EQ(CPointerRouter::GetInstance()->focusChain.FindNode(P->fieldElements[0]), nullptr);
}

// 31 January with the month stepped up is 31 February: "Set" commits 28 February.
TEST_F(PickerTest, SetCutsADayPastItsMonthToTheMonthsLastDay) {
  // Keys are pressed after opening, with the focus on the day: Right then Up steps the month, Left
  // then Up steps the year. In the last case 29 February 2024 becomes 29 February 2025, a day that
  // year lacks, and is reported as the 28th.
  struct Case {
    EFI_TIME From;
    std::initializer_list<UINT32> Keys;
    UINT8 Month;
    UINT8 Day;
  } Cases[] = {
      {Date(2023, 1, 31), {UI_KEY_RIGHT, UI_KEY_UP}, 2, 28},
      {Date(2024, 1, 31), {UI_KEY_RIGHT, UI_KEY_UP}, 2, 29},
      {Date(2024, 3, 31), {UI_KEY_RIGHT, UI_KEY_UP}, 4, 30},
      {Date(2024, 2, 29), {UI_KEY_LEFT, UI_KEY_UP}, 2, 28},
  };
  for (const Case &C : Cases) {
    Raised().clear();
    CDatePicker *P = Picker<CDatePicker>(C.From);
    Keys(P, {UI_KEY_SELECT});
    Keys(P, C.Keys);
    // The cases start on day 29 or 31 only, so this choice covers them; a case with another day
    // needs a change here.
    EXPECT_EQ(guitest::LabelText(P->fields[0]),
              u" " + std::u16string(C.From.Day == 29 ? u"29" : u"31") + u" ")
        << "the editor keeps the day";
    Keys(P, {UI_KEY_SELECT});
    // Opening, value and closing make three. The check stops the test before Reported(1) could
    // read an event that is not there.
    ASSERT_EQ(Raised().size(), 3u);
    EXPECT_EQ(Reported(1).Month, C.Month);
    EXPECT_EQ(Reported(1).Day, C.Day);
    Root->RemoveChild(P->GetElement());
  }
}

TEST_F(PickerTest, CancelEscapeAndAClickOutsideCloseWithoutANewDate) {
  CDatePicker *P = Picker<CDatePicker>(Date(2024, 3, 7));
  Keys(P, {UI_KEY_SELECT, UI_KEY_UP, UI_KEY_ESCAPE});
  // Escape drops the stepped day and raises no value event at all, unlike "Cancel" below, which
  // raises one without data.
  EXPECT_EQ(Events(), (std::vector<std::pair<UINT32, UINT32>>{{23, 3001}, {23, 3002}}));
  Raised().clear();
  Keys(P, {UI_KEY_SELECT});
  P->cancelButton->Activate();
  EXPECT_EQ(Events(), (std::vector<std::pair<UINT32, UINT32>>{{23, 3001}, {9, 0}, {23, 3002}}));
  Raised().clear();
  Keys(P, {UI_KEY_SELECT});
  // Inside the picker (a step button's face) is no click outside; the root is.
  P->OnLeftUpOutside(1, 1, 0, P->upButtons[1]->face);
  // A click with no element under it leaves the editor open. Only an element that is not part of
  // the picker closes it, as the root does next.
  P->OnLeftUpOutside(1, 1, 0, nullptr);
  EXPECT_EQ(P->editorOpen, 1);
  P->OnLeftUpOutside(1, 1, 0, Root);
  EXPECT_EQ(P->editorOpen, 0);
  EXPECT_EQ(Events(), (std::vector<std::pair<UINT32, UINT32>>{{23, 3001}, {23, 3002}}));
}

// Button index and field index agree: 0 is the day, 1 the month, 2 the year. From 7 March 2024
// that gives day 8, month 4 and year 2023, with no key moving the focus in between.
TEST_F(PickerTest, TheButtonsStepTheirFieldsAndSetCommits) {
  CDatePicker *P = Picker<CDatePicker>(Date(2024, 3, 7));
  Keys(P, {UI_KEY_SELECT});
  P->upButtons[0]->Activate();
  P->upButtons[1]->Activate();
  P->downButtons[2]->Activate();
  P->setButton->Activate();
  ASSERT_EQ(Raised().size(), 3u);
  EXPECT_EQ(Reported(1).Day, 8);
  EXPECT_EQ(Reported(1).Month, 4);
  EXPECT_EQ(Reported(1).Year, 2023);
}

TEST_F(PickerTest, ADisabledPickerIgnoresEnter) {
  CDatePicker *P = Picker<CDatePicker>(Date(2024, 3, 7));
  P->SetState(CONTROL_STATE_DISABLED);
  // The key goes straight to OnKey() because Keys() would drop the result, and the picker has to
  // report the key as not handled.
  EXPECT_FALSE(P->OnKey(UI_KEY_SELECT));
  EXPECT_EQ(P->editorOpen, 0);
  EXPECT_TRUE(Raised().empty());
}

TEST_F(PickerTest, TimeFieldsWrapOnTheirOwnWithoutCarry) {
  CTimePicker *P = Picker<CTimePicker>(Clock(23, 59, 59), VALUE_KIND_TIME);
  EXPECT_EQ(guitest::LabelText(P->valueLabel), u"23:59:59");
  EXPECT_EQ(P->valueLabel->GetElement()->GetForegroundColour(), 0xfff2b700u)
      << "the style's focused colour";
  // Hour, minute and second are each stepped up once from 23:59:59. Every one wraps to 0, and the
  // wrap of one field adds nothing to its neighbour.
  Keys(P, {UI_KEY_SELECT, UI_KEY_UP, UI_KEY_RIGHT, UI_KEY_UP, UI_KEY_RIGHT, UI_KEY_UP});
  EXPECT_EQ(guitest::LabelText(P->fields[0]), u" 00 ");
  EXPECT_EQ(guitest::LabelText(P->fields[1]), u" 00 ");
  EXPECT_EQ(guitest::LabelText(P->fields[2]), u"00") << "the second is not padded";
  Keys(P, {UI_KEY_DOWN});
  EXPECT_EQ(guitest::LabelText(P->fields[2]), u"59");
  // The second is back at 0 after the Down to 59, so "Set" reports 00:00:00.
  Keys(P, {UI_KEY_UP, UI_KEY_SELECT});
  ASSERT_EQ(Raised().size(), 3u);
  EXPECT_EQ(Reported(1).Hour, 0);
  EXPECT_EQ(Reported(1).Minute, 0);
  EXPECT_EQ(Reported(1).Second, 0);
  EXPECT_EQ(Reported(1).Day, 7) << "the date stays";
  // An hour past 23 does not wrap either: 25 steps up to 26, then twice down to 24, without being
  // pulled into range.
  P->working[0] = 25;
  P->StepField(0, TRUE);
  EXPECT_EQ(P->working[0], 26);
  P->StepField(0, FALSE);
  P->StepField(0, FALSE);
  EXPECT_EQ(P->working[0], 24);
}

// Neither picker is styled or given a value here, so these are the colours they have straight from
// Make().
TEST_F(PickerTest, ATimePickerStartsDarkGrey) {
  CTimePicker *P = Make<CTimePicker>();
  EXPECT_EQ(P->valueLabel->GetElement()->GetForegroundColour(), 0xff404040u);
  CDatePicker *D = Make<CDatePicker>();
  EXPECT_EQ(D->valueLabel->GetElement()->GetForegroundColour(), 0xffffffffu);
}

// A descriptor given again replaces the one held, which is freed (the pool balance tells).
TEST_F(PickerTest, ANewDescriptorFreesTheOldOne) {
  // There is no expectation in the body: a first block left behind would show only when the pool
  // is balanced.
  CDatePicker *P = Picker<CDatePicker>(Date(2024, 3, 7));
  P->SetEditKind(EDIT_KIND_TEXT_LIMITS);
  P->SetDescriptor(MemAllocZeroed(16));
  P->SetDescriptor(MemAllocZeroed(16));
}

// The packing places the editor in rows: up buttons, fields, down buttons, then Set and Cancel.
TEST_F(PickerTest, TheEditorIsLaidOutInRows) {
  CDatePicker *P = Picker<CDatePicker>(Date(2024, 3, 7));
  Keys(P, {UI_KEY_SELECT});
  for (INT32 Field = 0; Field < 3; ++Field) {
    CElement *Up = P->upButtons[Field]->GetElement();
    CElement *F = P->fieldElements[Field];
    CElement *Down = P->downButtons[Field]->GetElement();
    // The columns start at 0, 45 and 90 px, and field and down button share the x of their up
    // button.
    EXPECT_EQ(Up->GetX(), 45 * Field) << Field;
    EXPECT_EQ(F->GetX(), Up->GetX());
    EXPECT_EQ(Down->GetX(), Up->GetX());
    // Each row starts 4 px below the bottom of the one above, so the check follows the real
    // heights and not fixed positions.
    EXPECT_EQ(F->GetY(), Up->GetY() + Up->GetHeight() + 4);
    EXPECT_EQ(Down->GetY(), F->GetY() + F->GetHeight() + 4);
  }
  CElement *Set = P->setButton->GetElement();
  CElement *Cancel = P->cancelButton->GetElement();
  EXPECT_EQ(Set->GetX(), 0);
  EXPECT_GT(Set->GetY(), P->downButtons[0]->GetElement()->GetY());
  EXPECT_EQ(Cancel->GetY(), Set->GetY() + Set->GetHeight() + 4) << "150 px hold one of them";
  // The content from the top margin down, and the same margin below it.
  EXPECT_EQ(P->GetElement()->GetHeight(), Cancel->GetY() + Cancel->GetHeight() + 4);
  EXPECT_EQ(guitest::LabelText(P->setButton->label), u"Set");
  EXPECT_EQ(guitest::LabelText(P->cancelButton->label), u"Cancel");
}

} // namespace
