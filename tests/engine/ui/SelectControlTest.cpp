// The popup select: "[option]" of a one-of or checkbox question, + and -
// cycling with wrap-around, the list popup with the question's options
// (suppressed ones left out), a stored value that is no option repaired from
// the standard default or the smallest option, and the boot-order controls,
// which move their entry instead of cycling.
#include <cstring>
#include <string>
#include <vector>

#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/ValueControls.h"
#include "sim/core/SimCore.h"
#include "tests/engine/IfrBuilder.h"
#include "tests/engine/ui/UiFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace engine_test {
namespace {

constexpr EFI_GUID kGuid = {
    0x2F4D9B10, 0x3C5E, 0x4E8A, {0xB1, 0x07, 0x6D, 0x2A, 0x93, 0x4F, 0x10, 0xC5}};
constexpr UINTN kPlain = 4;

struct Reported {
  int Calls = 0;
  UINT32 Variable = 0, Offset = 0, Size = 0;
  uint64_t Value = 0;
} gReported;
// Cleared when a test wants reports without changing the cache, so that each of its cases starts
// from the same stored bytes.
bool gStoreReported = true;

EFI_STATUS EFIAPI OnValue(VOID *, VOID *, VOID *Data) {
  auto *Event = static_cast<CONTROL_EVENT *>(Data);
  gReported.Calls++;
  gReported.Variable = Event->Data.Value.VariableIndex;
  gReported.Offset = Event->Data.Value.ValueOffset;
  gReported.Size = Event->Data.Value.ValueSize;
  // Cleared first, because a value shorter than 8 bytes fills only the low end: the bytes 03 00
  // then read as 3.
  gReported.Value = 0;
  std::memcpy(&gReported.Value, Event->Data.Value.Value,
              Event->Data.Value.ValueSize < 8 ? Event->Data.Value.ValueSize : 8);
  if (!gStoreReported) {
    return EFI_SUCCESS;
  }
  return VarCacheSetValue(Event->Data.Value.VariableIndex, Event->Data.Value.ValueOffset,
                          Event->Data.Value.ValueSize, Event->Data.Value.Value);
}

// A SUPPRESS_IF whose expression is TRUE hides what it encloses.
BOOLEAN SuppressWhenTrue(const UINT8 *SuppressIf) {
  // The low 7 bits of the second byte are the opcode's length and the top bit marks a scope, so
  // this steps to the first opcode inside. Only that opcode is looked at, which is enough for the
  // conditions built here.
  const UINT8 *Expression = SuppressIf + (SuppressIf[1] & 0x7F);
  return Expression[0] == EFI_IFR_TRUE_OP;
}

class SelectControlTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    sim::SetTimeLimit(600ull * 10000000);
    gReported = {};
    gStoreReported = true;
    // Has to be installed before a control is placed, as the options are already filtered by the
    // time placement returns.
    gIfrConditionEvaluator = SuppressWhenTrue;
    EFI_HII_STRING_PROTOCOL *Str = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
    // A checkbox question carries no option strings, so the test gives the engine's own ids 5 and
    // 6 a text.
    const std::pair<UINT16, const char16_t *> Texts[] = {{5, u"Enabled"}, {6, u"Disabled"}};
    for (const auto &[Id, Text] : Texts) {
      ASSERT_EQ(Str->SetString(Str, gEngineHiiHandle, Id, (CHAR8 *)"en-US",
                               const_cast<CHAR16 *>(Text), nullptr),
                EFI_SUCCESS);
    }
    B.Screen(1, 2);
    B.AddFormSet(kGuid);
    B.AddVariable(kPlain, u"Plain", kGuid, 16).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddVariable(VARIDX_BOOT_ORDER, u"BootOrder", kGuid, 0).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddPage(0, 1, 0x20);
    Blob = B.Build();
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    // Both arrays have 8 entries with matching indexes, which lets TearDown free them in one loop.
    // Each variable index used here has to be below 8.
    gVariableCacheCount = 8;
    gVariableCache = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(8 * sizeof(VAR_CACHE_ENTRY)));
    gStdDefaults = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(8 * sizeof(VAR_CACHE_ENTRY)));
    Set(gVariableCache, kPlain, std::vector<uint8_t>(16, 0));
    Set(gStdDefaults, kPlain, std::vector<uint8_t>(16, 0));
  }

  void TearDown() override {
    if (Control != nullptr) {
      OBJECT_CALL(Control, Destroy, TRUE);
    }
    for (UINTN I = 0; I < gVariableCacheCount; I++) {
      FreeAndNull(&gVariableCache[I].Buffer);
      FreeAndNull(&gStdDefaults[I].Buffer);
    }
    FreeAndNull(&gVariableCache);
    FreeAndNull(&gStdDefaults);
    gVariableCacheCount = 0;
    gBootOptionCount = 0;
    gIfrConditionEvaluator = nullptr;
    SetupDataFree();
    gPageArea = nullptr;
    UiTest::TearDown();
  }

  // Replaces the buffer of an entry and frees the old one, so a reference taken earlier through
  // Byte is no longer valid.
  static void Set(VAR_CACHE_ENTRY *Array, UINTN Index, const std::vector<uint8_t> &Bytes) {
    FreeAndNull(&Array[Index].Buffer);
    Array[Index].Buffer = MemAllocZeroed(Bytes.size());
    std::copy(Bytes.begin(), Bytes.end(), static_cast<uint8_t *>(Array[Index].Buffer));
    Array[Index].Size = Bytes.size();
  }
  // Returns a reference, so a test can prepare the stored value and check it through the same
  // call. It reaches just the plain variable, in either array.
  static uint8_t &Byte(VAR_CACHE_ENTRY *Array, size_t Offset) {
    return static_cast<uint8_t *>(Array[kPlain].Buffer)[Offset];
  }

  /// A ONE_OF at offset 2 of the plain variable with Alpha (1), Bravo (2) and
  /// Charlie (3); Bravo inside a SUPPRESS_IF TRUE when asked.
  void MakeOneOf(bool SuppressBravo = false, UINT16 ValueSize = 1) {
    Ifr.Body.clear();
    Ifr.OneOfOrNumeric(false, kStrPrompt, 1, 1, 2, 0, 0, 0, 0, 0);
    Ifr.Option(kStrItemA, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
    if (SuppressBravo) {
      // Opens a scope around Bravo alone; the End after that option closes it, and the last End
      // closes the question.
      Ifr.SuppressIf().True();
    }
    Ifr.Option(kStrItemB, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
    if (SuppressBravo) {
      Ifr.End();
    }
    Ifr.Option(kStrItemC, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3);
    Ifr.End();
    Place(CONTROL_TYPE_ONE_OF, kPlain, ValueSize);
  }

  void Place(UINT16 Type, UINTN Variable, UINT16 ValueSize = 1) {
    // The opcodes must be complete before this, since Info keeps a pointer into the body.
    Info = Head(Ifr.Body.data(), Type);
    Info.VariableIndex = (UINT32)Variable;
    Info.ValueSize = ValueSize;
    ASSERT_NO_FATAL_FAILURE(text_ui_test::TextUiPlaceControl(
        gPopupSelControlMethods, &Info, 4, CONTROL_TYPE_ONE_OF, OnValue, &Control));
  }

  EFI_STATUS Press(const std::string &Name) { return text_ui_test::TextUiPress(Control, Name); }

  /// The value column of row 4 as the console shows it.
  std::string Shown(size_t Cells) {
    // Draw may return a small condition code instead of success. Error statuses have the top bit
    // set and so fail this bound.
    EXPECT_LT(OBJECT_CALL(Control, Draw), 4u);
    ScreenFlush();
    // Asking for a cell more than the text needs, as with "[Bravo] ", also shows that nothing from
    // a longer option is left behind the bracket.
    return sim::TextRowString(4).substr(gLabelWidth, Cells);
  }

  setupdata::SetupDataBuilder B{kGuid};
  std::vector<uint8_t> Blob;
  ifrtest::IfrBuilder Ifr;
  CONTROL_INFO Info = {};
  POPUP_SEL_CONTROL *Control = nullptr;
};

TEST_F(SelectControlTest, PlusAndMinusCycleThroughTheOptionsWithWrapAround) {
  // The steps are 2 to 3, 3 to 1 and 1 back to 3, each reported once.
  Byte(gVariableCache, 2) = 2;
  MakeOneOf();
  EXPECT_EQ(Shown(8), "[Bravo] ");
  EXPECT_EQ(sim::TextRowString(4).substr(0, 4), "Name");
  EXPECT_EQ(Press("+"), EFI_SUCCESS);
  EXPECT_EQ(Byte(gVariableCache, 2), 3);
  EXPECT_EQ(Shown(9), "[Charlie]");
  Press("+");
  EXPECT_EQ(Byte(gVariableCache, 2), 1) << "+ on the last option selects the first";
  EXPECT_EQ(Shown(8), "[Alpha] ");
  Press("-");
  EXPECT_EQ(Byte(gVariableCache, 2), 3) << "- on the first selects the last";
  EXPECT_EQ(gReported.Calls, 3);
  EXPECT_EQ(gReported.Offset, 2u);
  EXPECT_EQ(gReported.Size, 1u);
  EXPECT_EQ(Press("x"), EFI_UNSUPPORTED);
  OBJECT_CALL(Control, SetFocus, FALSE);
  EXPECT_EQ(Press("+"), EFI_UNSUPPORTED) << "an unfocused control takes no keys";
}

TEST_F(SelectControlTest, ListPopupChoosesAnOptionAndSuppressedOnesAreLeftOut) {
  Byte(gVariableCache, 2) = 1;
  MakeOneOf(/*SuppressBravo=*/true);
  EXPECT_EQ(Control->OptionCount, 2);
  ASSERT_EQ(Press("Enter"), EFI_SUCCESS);
  ASSERT_NE(Control->Popup, nullptr);
  ScreenFlush();
  EXPECT_TRUE(sim::TextScreenContains("Alpha"));
  EXPECT_TRUE(sim::TextScreenContains("Charlie"));
  EXPECT_FALSE(sim::TextScreenContains("Bravo")) << "a suppressed option is not offered";
  // With Bravo left out, one step goes from Alpha straight to Charlie.
  Press("Down");
  EXPECT_EQ(Byte(gVariableCache, 2), 1) << "moving in the list changes nothing yet";
  Press("Enter");
  EXPECT_EQ(Control->Popup, nullptr);
  EXPECT_EQ(Control->Control.State, 0);
  EXPECT_EQ(Byte(gVariableCache, 2), 3);
  EXPECT_EQ(Shown(9), "[Charlie]");
  // Escape in the list keeps the value.
  Press("Enter");
  Press("Up");
  Press("Esc");
  EXPECT_EQ(Control->Popup, nullptr);
  EXPECT_EQ(Byte(gVariableCache, 2), 3);
  // Only the choice made with Enter was reported; the cancelled list adds nothing.
  EXPECT_EQ(gReported.Calls, 1);
  // With Bravo offered, + from Alpha reaches it.
  OBJECT_CALL(Control, Destroy, TRUE);
  Byte(gVariableCache, 2) = 1;
  MakeOneOf(false);
  Press("+");
  EXPECT_EQ(Byte(gVariableCache, 2), 2);
}

TEST_F(SelectControlTest, StoredValueThatIsNoOptionIsRepaired) {
  // The standard default is an option: it is selected and written.
  Byte(gVariableCache, 2) = 9;
  // 9 matches none of the options 1 to 3, while the default 3 does.
  Byte(gStdDefaults, 2) = 3;
  MakeOneOf(false, 1);
  EXPECT_EQ(Shown(9), "[Charlie]");
  EXPECT_EQ(Byte(gVariableCache, 2), 3);
  OBJECT_CALL(Control, Destroy, TRUE);
  // It is not: the smallest option is.
  Byte(gVariableCache, 2) = 9;
  // Neither 9 nor 7 is an option, so the smallest value, 1, is taken.
  Byte(gStdDefaults, 2) = 7;
  MakeOneOf(false, 1);
  EXPECT_EQ(Shown(8), "[Alpha] ");
  EXPECT_EQ(Byte(gVariableCache, 2), 1);
  EXPECT_EQ(gReported.Calls, 0) << "the repair writes the cache itself";
}

TEST_F(SelectControlTest, CheckboxOffersDisabledAndEnabled) {
  Byte(gVariableCache, 2) = 1;
  Ifr.Body.clear();
  Ifr.Checkbox(kStrPrompt, 0, 1, 1, 2, 0, 0);
  Place(CONTROL_TYPE_CHECKBOX, kPlain);
  EXPECT_EQ(Shown(10), "[Enabled] ");
  // With two options, + from either one leads to the other.
  Press("+");
  EXPECT_EQ(Byte(gVariableCache, 2), 0);
  EXPECT_EQ(Shown(10), "[Disabled]");
}

TEST_F(SelectControlTest, BootOrderPositionMovesItsEntryNotTheValue) {
  // BootOrder holds options 3, 1, 2; each control stands for one position.
  Set(gVariableCache, VARIDX_BOOT_ORDER, {3, 0, 1, 0, 2, 0});
  gBootOptionCount = 3;
  // The order stays {3, 1, 2} for each case, as reports are not written back.
  gStoreReported = false;
  const struct {
    UINT16 Offset;
    const char *Key;
    int Calls;
    uint64_t Number;
  } Cases[] = {
      {0, "+", 0, 0}, // the first position does not move up
      {2, "+", 1, 3}, // the second takes the first's option
      {2, "-", 1, 2}, // ... or the third's
      {4, "-", 0, 0}, // the last does not move down
  };
  for (const auto &C : Cases) {
    gReported = {};
    Ifr.Body.clear();
    Ifr.OneOfOrNumeric(false, kStrPrompt, 1, 1, C.Offset, 0, 1, 0, 0, 0);
    // The question offers only the value 1. A report of 3 or 2 therefore cannot come from cycling
    // through options; it is the neighbour's entry.
    Ifr.Option(kStrItemA, 0, EFI_IFR_TYPE_NUM_SIZE_16, 1);
    Ifr.End();
    Place(CONTROL_TYPE_ONE_OF, VARIDX_BOOT_ORDER, 2);
    // A press at either end is still taken as handled; it just reports no value.
    EXPECT_EQ(Press(C.Key), EFI_SUCCESS);
    EXPECT_EQ(gReported.Calls, C.Calls) << C.Offset << C.Key;
    if (C.Calls != 0) {
      EXPECT_EQ(gReported.Value, C.Number);
      EXPECT_EQ(gReported.Offset, C.Offset);
    }
    OBJECT_CALL(Control, Destroy, TRUE);
    // Nulled because the loop ends with the control destroyed and TearDown would destroy it again.
    Control = nullptr;
  }
}

UINT8 gCode = CONDITION_SHOWN;
UINT8 TestCondition(const CONTROL_INFO *) {
  return gCode;
}

TEST_F(SelectControlTest, GreyedOutDrawsInForegroundEightAndHiddenDrawsNothing) {
  Byte(gVariableCache, 2) = 2;
  MakeOneOf();
  // Focus is dropped first, so the colours checked below are not those of a focused control.
  OBJECT_CALL(Control, SetFocus, FALSE);
  gControlConditionEvaluator = TestCondition;
  gCode = CONDITION_GREYED;
  // Draw passes the condition code back as its status.
  EXPECT_EQ(OBJECT_CALL(Control, Draw), (EFI_STATUS)CONDITION_GREYED);
  EXPECT_EQ(ImageRow(4).substr(gLabelWidth, 7), "[Bravo]");
  EXPECT_EQ(Attr(gLabelWidth, 4) & 0x0F, CONTROL_GRAYOUT_FOREGROUND);
  EXPECT_EQ(Attr(0, 4) & 0x0F, CONTROL_GRAYOUT_FOREGROUND) << "the prompt too";
  EXPECT_EQ(OBJECT_CALL(Control, SetFocus, TRUE), EFI_UNSUPPORTED);
  // Removes the greyed drawing, so the blank row below proves that a hidden control draws nothing.
  ScreenClear();
  gCode = CONDITION_HIDDEN;
  EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_UNSUPPORTED);
  EXPECT_EQ(ImageRow(4).substr(0, 4), "    ");
  // The code is a global that outlives the test, so it is put back to shown.
  gCode = CONDITION_SHOWN;
}

} // namespace
} // namespace engine_test
