// The numeric control: its value shown in the question's base (signed at its
// width, hexadecimal, full 64-bit decimal), a stored value out of range
// replaced by the standard default and clamped, + and - by the step within
// the bounds, typed digits committed with Enter through the registered
// callback into the variable cache, and an out-of-range entry refused.
#include <string>
#include <vector>

#include "engine/expr/Callbacks.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/DateTime.h"
#include "engine/ui/ValueControls.h"
#include "sim/core/SimCore.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/engine/ui/UiFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace engine_test {
namespace {

constexpr EFI_GUID kGuid = {
    0x6E0A3C21, 0x77B4, 0x4F1D, {0x9A, 0x3E, 0x5B, 0x11, 0x42, 0x0C, 0xD9, 0x81}};
// Index of the test variable in both the cache and the standard defaults. It is the highest index
// of the five-entry arrays made in SetUp.
constexpr UINTN kPlain = 4;

int gCalls = 0;
// As the page browser's value callback does: the reported value goes into the cache.
EFI_STATUS EFIAPI StoreValue(VOID *, VOID *, VOID *Data) {
  auto *Event = static_cast<CONTROL_EVENT *>(Data);
  gCalls++;
  return VarCacheSetValue(Event->Data.Value.VariableIndex, Event->Data.Value.ValueOffset,
                          Event->Data.Value.ValueSize, Event->Data.Value.Value);
}

// Builds the smallest setup data the control needs, one page with one numeric record, and fills
// the two variable arrays by hand, so a test can choose the stored and the default value freely.
class NumericControlTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    sim::SetTimeLimit(600ull * 10000000);
    gCalls = 0;
    B.Screen(1, 2);
    B.AddFormSet(kGuid);
    B.AddVariable(kPlain, u"Plain", kGuid, 16).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddPage(0, 1, 0x20);
    // The question as the page tables know it, for the look-up after a driver callback.
    auto &Record = B.AddControl(CONTROL_TYPE_NUMERIC);
    // This record and the control made by Make describe the same question: variable kPlain,
    // question id 1. The look-up after an interactive commit depends on that match.
    Record.HiiHandle = CONTROL_HANDLE_ENGINE;
    Record.VariableIndex = kPlain;
    Record.QuestionId = 1;
    Record.Flags = CONTROL_FLAG_PARSED | CONTROL_FLAG_INTERACTIVE;
    Blob = B.Build();
    // The page area points straight into Blob, so Blob must neither change nor go away until
    // SetupDataFree has run and the pointer is cleared in TearDown.
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    gVariableCacheCount = 5;
    // Both arrays have the same length because they are indexed alike. Entries 0 to 3 keep null
    // buffers.
    gVariableCache = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(5 * sizeof(VAR_CACHE_ENTRY)));
    gStdDefaults = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(5 * sizeof(VAR_CACHE_ENTRY)));
    Set(gVariableCache, std::vector<uint8_t>(16, 0));
    Set(gStdDefaults, std::vector<uint8_t>(16, 0));
  }

  void TearDown() override {
    if (Control != nullptr) {
      OBJECT_CALL(Control, Destroy, TRUE);
    }
    CallbackKeepOldValue(nullptr); // the previous value an interactive commit kept
    // The buffers are freed before the arrays that hold their addresses, and the count is cleared
    // after them, so nothing walks a freed array.
    for (UINTN I = 0; I < gVariableCacheCount; I++) {
      FreeAndNull(&gVariableCache[I].Buffer);
      FreeAndNull(&gStdDefaults[I].Buffer);
    }
    FreeAndNull(&gVariableCache);
    FreeAndNull(&gStdDefaults);
    gVariableCacheCount = 0;
    SetupDataFree();
    gPageArea = nullptr;
    UiTest::TearDown();
  }

  // Replaces the variable's contents and size, releasing any earlier buffer. The engine's
  // allocator is used because TearDown frees the buffer with FreeAndNull.
  static void Set(VAR_CACHE_ENTRY *Array, const std::vector<uint8_t> &Bytes) {
    FreeAndNull(&Array[kPlain].Buffer);
    Array[kPlain].Buffer = MemAllocZeroed(Bytes.size());
    std::copy(Bytes.begin(), Bytes.end(), static_cast<uint8_t *>(Array[kPlain].Buffer));
    Array[kPlain].Size = Bytes.size();
  }
  /// Puts Value (Width bytes) at offset 2 of the cached or the default variable.
  static void Store(VAR_CACHE_ENTRY *Array, uint64_t Value, size_t Width) {
    auto *P = static_cast<uint8_t *>(Array[kPlain].Buffer);
    for (size_t I = 0; I < Width; I++) {
      // Lowest byte first: 0x1A2B at width 2 puts 0x2B at offset 2 and 0x1A at offset 3. Set must
      // have run before, and offset 2 plus Width must stay within the 16 bytes.
      P[2 + I] = (uint8_t)(Value >> (8 * I));
    }
  }
  // Reads the bytes directly and does not extend the sign, so a stored signed byte of -1 comes
  // back as 0xFF.
  static uint64_t Cached(size_t Width) {
    uint64_t Value = 0;
    auto *P = static_cast<uint8_t *>(gVariableCache[kPlain].Buffer);
    for (size_t I = 0; I < Width; I++) {
      Value |= (uint64_t)P[2 + I] << (8 * I);
    }
    return Value;
  }

  /// A NUMERIC question at offset 2 of the plain variable, placed on row 4.
  void Make(uint8_t SizeBits, uint8_t Display, uint64_t Min, uint64_t Max, uint64_t Step) {
    // The body is emptied so that the question starts at offset 0 again, which the index 13 below
    // relies on.
    Ifr.Body.clear();
    Ifr.OneOfOrNumeric(true, kStrPrompt, 1, 1, 2, 0, SizeBits, Min, Max, Step, false);
    // Byte 13 is the numeric opcode's own flags byte, after a 2-byte opcode header and an 11-byte
    // question header. It already holds the size bits, so the display bits are added with OR: size
    // 1 with display 0x20 gives 0x21.
    Ifr.Body[13] |= Display;
    Info = Head(Ifr.Body.data(), CONTROL_TYPE_NUMERIC);
    Info.VariableIndex = kPlain;
    ASSERT_NO_FATAL_FAILURE(text_ui_test::TextUiPlaceControl(
        gNumericControlMethods, &Info, 4, CONTROL_TYPE_NUMERIC, StoreValue, &Control));
  }

  EFI_STATUS Press(const std::string &Name) { return text_ui_test::TextUiPress(Control, Name); }

  std::u16string Text() const { return Control->Edit.Text; }
  /// The value column of the control's row on the console.
  static std::string Shown(size_t Cells) {
    // Reads the console, not the control, so it also shows whether drawing really took place.
    return sim::TextRowString(4).substr(gLabelWidth, Cells);
  }

  setupdata::SetupDataBuilder B{kGuid};
  std::vector<uint8_t> Blob;
  ifrtest::IfrBuilder Ifr;
  CONTROL_INFO Info = {};
  NUMERIC_CONTROL *Control = nullptr;
};

TEST_F(NumericControlTest, ValueIsShownInTheQuestionsBase) {
  // A display of 0x00 is signed decimal, so the bounds are signed as well: 0x80 to 0x7F is -128 to
  // 127, and the stored 0xFF reads as -1.
  const struct {
    uint8_t SizeBits, Display;
    uint64_t Min, Max, Stored;
    const char *Expected;
  } Cases[] = {
      {0, 0x00, 0x80, 0x7F, 0xFF, "-1"},           // signed byte
      {1, 0x00, 0x8000, 0x7FFF, 0x8000, "-32768"}, // signed word at its minimum
      {1, 0x20, 0, 0xFFFF, 0x1A2B, "1a2b"},        // hexadecimal
      {2, 0x10, 0, 0xFFFFFFFF, 4000000000u, "4000000000"},
      {3, 0x10, 0, ~0ull, ~0ull, "18446744073709551615"}, // unsigned, not "-1"
  };
  for (const auto &C : Cases) {
    // The size bits are a power of two: 0 is one byte, 1 is two, 2 is four and 3 is eight.
    size_t Width = (size_t)1 << C.SizeBits;
    Store(gVariableCache, C.Stored, Width);
    Make(C.SizeBits, C.Display, C.Min, C.Max, 1);
    ASSERT_EQ(OBJECT_CALL(Control, Draw), EFI_SUCCESS);
    std::string Expected = C.Expected;
    EXPECT_EQ(Shown(Expected.size() + 1), Expected + " ") << Expected;
    EXPECT_EQ(sim::TextRowString(4).substr(0, 4), "Name");
    OBJECT_CALL(Control, Destroy, TRUE);
    Control = nullptr;
  }
}

TEST_F(NumericControlTest, StoredValueOutOfRangeShowsTheStandardDefaultClamped) {
  // 99 lies outside 10 to 20, so the standard default 15 is shown. In the second round the default
  // 50 is outside too and is cut to the maximum, 20.
  Store(gVariableCache, 99, 1);
  Store(gStdDefaults, 15, 1);
  Make(0, 0x10, 10, 20, 1);
  EXPECT_EQ(Text(), u"15");
  OBJECT_CALL(Control, Destroy, TRUE);
  Store(gStdDefaults, 50, 1);
  Make(0, 0x10, 10, 20, 1);
  EXPECT_EQ(Text(), u"20") << "a default outside the range is clamped too";
  EXPECT_EQ(Cached(1), 99u) << "showing does not write";
}

TEST_F(NumericControlTest, PlusAndMinusStepWithinTheBounds) {
  Store(gVariableCache, 3, 1);
  // With a range of 0 to 10 and a step of 5, a step that would pass a bound is dropped, not
  // shortened to the bound: 3 stays 3 on -, goes to 8 on +, and 8 stays 8 because 13 is too high.
  // A dropped step still returns EFI_SUCCESS, so the callback count is what tells the cases apart.
  Make(0, 0x10, 0, 10, 5);
  EXPECT_EQ(Press("-"), EFI_SUCCESS);
  EXPECT_EQ(Text(), u"3") << "3 - 5 would pass the minimum";
  EXPECT_EQ(gCalls, 0);
  EXPECT_EQ(Press("+"), EFI_SUCCESS);
  EXPECT_EQ(Text(), u"8");
  EXPECT_EQ(Cached(1), 8u) << "a step commits";
  EXPECT_EQ(gCalls, 1);
  Press("+");
  EXPECT_EQ(Cached(1), 8u) << "8 + 5 would pass the maximum";
  // The cache is changed behind the control's back. After the redraw the control works from 10 and
  // not from the 8 it showed before.
  Store(gVariableCache, 10, 1);
  OBJECT_CALL(Control, Draw);
  Press("+");
  EXPECT_EQ(Text(), u"10");
  EXPECT_EQ(gCalls, 1) << "+ at the maximum does nothing";
  EXPECT_EQ(Shown(3), "10 ");
}

TEST_F(NumericControlTest, SignedStepCrossesZeroAtItsWidth) {
  Store(gVariableCache, 0x01, 1);
  // The minimum is the byte 0xFB, read as -5. Steps of 2 go 1, -1, -3, -5, and the next would be
  // -7. Compared without a sign, 0xFB would be above the maximum of 5 and the whole range would be
  // empty.
  Make(0, 0x00, (uint8_t)-5, 5, 2);
  Press("-");
  EXPECT_EQ(Text(), u"-1");
  EXPECT_EQ(Cached(1), 0xFFu);
  Press("-");
  Press("-");
  EXPECT_EQ(Text(), u"-5");
  Press("-");
  EXPECT_EQ(Text(), u"-5") << "-7 is below the minimum";
}

TEST_F(NumericControlTest, TypedDigitsCommitWithEnterAndOutOfRangeIsRefused) {
  Store(gVariableCache, 5, 2);
  Make(1, 0x10, 0, 50, 1);
  Press("1");
  Press("2");
  EXPECT_EQ(Text(), u"12") << "typing replaces the value";
  EXPECT_EQ(Cached(2), 5u) << "nothing is stored while typing";
  EXPECT_EQ(Press("Enter"), EFI_SUCCESS);
  EXPECT_EQ(Cached(2), 12u);
  EXPECT_EQ(Control->Edit.Control.State, 0);
  EXPECT_EQ(Shown(3), "12 ");

  // 99 is above the maximum of 50, so the commit must fail even though each digit was accepted
  // while typing.
  Press("9");
  Press("9");
  // Queued ahead because the Enter pressed on the control opens the error box, which reads its own
  // key before Press returns.
  Keys({"Enter"}); // Ok on the error box
  EXPECT_EQ(Press("Enter"), EFI_ABORTED);
  EXPECT_EQ(sim::PendingKeys(), 0u) << "the error box took its Enter";
  EXPECT_EQ(Text(), u"12") << "the text from before the edit is back";
  EXPECT_EQ(Cached(2), 12u);
  EXPECT_EQ(gCalls, 1);

  // An arrow key commits what was typed before the focus moves.
  Press("3");
  // EFI_UNSUPPORTED does not mean that nothing happened: the pending 3 was committed, and the
  // status leaves the arrow key to the caller for the focus move.
  EXPECT_EQ(Press("Down"), EFI_UNSUPPORTED);
  EXPECT_EQ(Cached(2), 3u);
}

TEST_F(NumericControlTest, HexAcceptsLettersOfEitherCaseDecimalNone) {
  Make(0, 0x20, 0, 0xFF, 1);
  EXPECT_EQ(Press("a"), EFI_SUCCESS);
  EXPECT_EQ(Press("F"), EFI_SUCCESS);
  EXPECT_EQ(Press("g"), EFI_UNSUPPORTED);
  // The text keeps the case as typed, and the refused g neither changes it nor ends the edit.
  EXPECT_EQ(Text(), u"aF");
  Press("Enter");
  EXPECT_EQ(Cached(1), 0xAFu);
  OBJECT_CALL(Control, Destroy, TRUE);
  Make(0, 0x10, 0, 0xFF, 1);
  EXPECT_EQ(Press("a"), EFI_UNSUPPORTED);
  EXPECT_EQ(Press("7"), EFI_SUCCESS);
}

TEST_F(NumericControlTest, ReadOnlyRefusesAndSetupStartLeavesOnlyTheRefresh) {
  Make(0, 0x10, 0, 99, 1);
  // The flag is set on the control's own record, since changing the fixture's Info after Make
  // would not reach it.
  Control->Edit.Control.Info.Flags |= CONTROL_FLAG_READ_ONLY;
  EXPECT_EQ(Press("5"), EFI_UNSUPPORTED);
  Control->Edit.Control.Info.Flags &= ~CONTROL_FLAG_READ_ONLY;
  ASSERT_EQ(DateTimeInstallHandlers(), EFI_SUCCESS);
  EXPECT_EQ(Press("5"), EFI_UNSUPPORTED) << "keys are ignored";
  EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_UNSUPPORTED) << "nothing is drawn";
  // The refresh still counts down on ticks: a refresh byte of 2 re-reads on the second tick.
  Control->Edit.Control.Info.Flags |= 2u << CONTROL_FLAG_REFRESH_SHIFT;
  // Set by hand because the refresh byte was added to the flags after the control was initialised.
  // The ticks then count 2, 1, and at 0 the countdown starts again from 2.
  Control->RefreshCountdown = 2;
  ACTION_SOURCE Tick = {};
  Tick.Methods = &gActionSourceMethods;
  Tick.Kind = ACTION_TICK;
  EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Tick), EFI_SUCCESS);
  EXPECT_EQ(Control->RefreshCountdown, 1);
  OBJECT_CALL(Control, HandleAction, &Tick);
  EXPECT_EQ(Control->RefreshCountdown, 2) << "reloaded at zero";
  // While a control of the page is being edited the refresh waits.
  gValuePageEditing = []() -> BOOLEAN { return TRUE; };
  EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Tick), EFI_UNSUPPORTED);
  EXPECT_EQ(Control->RefreshCountdown, 2);
  // The hook is a global; left set, it would hold up the refresh in later tests too.
  gValuePageEditing = nullptr;
}

TEST_F(NumericControlTest, InteractiveCommitTakesTheQuestionAgainFromItsPage) {
  Make(0, 0x10, 0, 99, 1);
  CONTROL_INFO *Record = PageGetControl(PageTableGetRecord(0), 0);
  ASSERT_NE(Record, nullptr);
  // The page's record is pointed at the same opcode the control was made from, so the look-up can
  // rebuild the control's information. The pointer holds as long as Ifr.Body is not rebuilt by
  // another Make.
  Record->Opcode = (UINT64)(UINTN)Ifr.Body.data();
  CONTROL *Base = &Control->Edit.Control;
  // These three settings make the commit interactive and tell it which page and question id to
  // search for afterwards.
  Base->Info.Flags |= CONTROL_FLAG_INTERACTIVE;
  Base->Info.QuestionId = 1;
  Base->Info.PageIndex = 0;
  Press("4");
  // The screen is wiped between typing and Enter, so whatever stands on the row afterwards was
  // drawn by the commit itself.
  ScreenClear();
  ScreenFlush();
  EXPECT_EQ(Press("Enter"), EFI_SUCCESS);
  EXPECT_EQ(Cached(1), 4u);
  EXPECT_EQ(Shown(2), "4 ") << "still on its page: redrawn";
  EXPECT_EQ(Base->Info.ValueSize, 1) << "the value width survives the look-up";

  // A callback that took the question off the page: the change is kept, nothing is redrawn.
  Record->QuestionId = 2;
  Press("7");
  ScreenClear();
  ScreenFlush();
  EXPECT_EQ(Press("Enter"), EFI_SUCCESS);
  EXPECT_EQ(Cached(1), 7u);
  // State 0 means that the edit has ended, even though the question could not be found again.
  EXPECT_EQ(Base->State, 0);
  EXPECT_EQ(ImageRow(4).substr(gLabelWidth, 2), "  ");
}

TEST_F(NumericControlTest, RegisteredClassesAreFoundByControlType) {
  ASSERT_EQ(ValueControlsRegister(), EFI_SUCCESS);
  // One-of and checkbox share one class, so two types lead to the same method table.
  const struct {
    UINT64 Type;
    OBJECT_METHODS *Methods;
  } Rows[] = {{CONTROL_TYPE_NUMERIC, &gNumericControlMethods},
              {CONTROL_TYPE_ONE_OF, &gPopupSelControlMethods},
              {CONTROL_TYPE_CHECKBOX, &gPopupSelControlMethods},
              {CONTROL_TYPE_ORDERED_LIST, &gOrderedListControlMethods},
              {CONTROL_TYPE_DATE, &gDateControlMethods},
              {CONTROL_TYPE_TIME, &gTimeControlMethods}};
  for (const auto &R : Rows) {
    CONTROL_TYPE_ENTRY *Row = ControlTypeFind(R.Type);
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(Row->Methods, R.Methods) << R.Type;
  }
  // The derived tables reach their parents' slots explicitly.
  EXPECT_EQ(gNumericControlMethods.SetFocus, ControlSetFocus);
  EXPECT_EQ(gTimeControlMethods.Destroy, ControlDestroyFreeText);
  EXPECT_EQ(gDateControlMethods.GetHeight, ControlGetPromptHeight);
}

} // namespace
} // namespace engine_test
