// The value controls over the default board's own forms, as the IFR parser
// turned them into CONTROL_INFO records: the CPU frequency numeric and its
// one-of switch in the board's "Setup" varstore, and the system date and
// time on the real-time clock, each made through the control-type table.
#include <string>
#include <vector>

#include "engine/ifr/FormSetLoad.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/ValueControls.h"
#include "sim/board/PlatformSetup.h"
#include "tests/support/BoardSetupData.h"
#include "tests/engine/ui/UiFixture.h"

namespace engine_test {
namespace {

// Prompt string ids, used by Find to pick one question out of several of the same type. They
// depend on the numbering of the board's strings and must change with it.
constexpr UINT16 kStrCpuFrequency = 1866;
constexpr UINT16 kStrCpuFrequencyChange = 1865;

// Counts commits. It is shared by the whole process, so SetUp resets it for each test.
int gCalls = 0;
// Stands where the page browser's callback would be: a control reports its new value in the event,
// and this puts it into the variable cache, where Cached reads it back.
EFI_STATUS EFIAPI StoreValue(VOID *, VOID *, VOID *Data) {
  auto *Event = static_cast<CONTROL_EVENT *>(Data);
  gCalls++;
  return VarCacheSetValue(Event->Data.Value.VariableIndex, Event->Data.Value.ValueOffset,
                          Event->Data.Value.ValueSize, Event->Data.Value.Value);
}

class BoardFormsTest : public UiTest {
protected:
  // Find walks the loaded page tables and the parsed questions, Cached needs the variable cache,
  // and Make needs the registered control types, so all of these are set up before a test body
  // runs.
  void SetUp() override {
    UiTest::SetUp();
    gCalls = 0;
    // The weekday names of the engine's own package.
    EFI_HII_STRING_PROTOCOL *Str = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
    // The date control shows the weekday by name, so the strings behind the seven ids have to
    // exist in the language in use, or "[Saturday" could not appear.
    for (UINTN Day = 0; Day < 7; Day++) {
      ASSERT_EQ(Str->SetString(Str, gEngineHiiHandle, gDayNameIds[Day], (CHAR8 *)"en-US",
                               const_cast<CHAR16 *>(gDayNames[Day]), nullptr),
                EFI_SUCCESS);
    }
    ASSERT_NO_FATAL_FAILURE(LoadBoardSetupData(&Blob));
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(ValueControlsRegister(), EFI_SUCCESS);
  }

  void TearDown() override {
    // The control goes first, while the cache, the form sets and the setup data it works on still
    // exist.
    if (Control != nullptr) {
      OBJECT_CALL(Control, Destroy, TRUE);
    }
    VarCacheFree();
    VarCacheFreeNvramCopy();
    FormSetLoadCleanup();
    SetupDataFree();
    gPageArea = nullptr;
    UiTest::TearDown();
  }

  /// The first control of the board's pages of Type (and prompt, when given).
  static CONTROL_INFO *Find(UINT16 Type, UINT16 Prompt = 0) {
    for (UINT32 I = 0; I < PageTableGetCount(); I++) {
      PAGE_INFO *P = PageTableGetRecord(I);
      // Other form sets are in the same page table and can hold controls of the same type, so
      // pages of other HII handles are passed over.
      if (P->HiiHandle != (UINT64)(UINTN)sim::PlatformSetupHiiHandle()) {
        continue;
      }
      for (UINT32 C = 0; C < P->ControlCount; C++) {
        CONTROL_INFO *Info = PageGetControl(P, C);
        // The record stores the opcode's address as a 64-bit integer; going through UINTN makes
        // the cast valid at any pointer size.
        const UINT8 *Op = reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode);
        // Prompt 0 means that any prompt will do, which suits date and time, where the type alone
        // is used for the search.
        if (Info->ControlType == Type && (Prompt == 0 || IfrGetPromptId(Op) == Prompt)) {
          return Info;
        }
      }
    }
    return nullptr;
  }

  /// Makes the control of Info through the control-type table, on row 6.
  void Make(CONTROL_INFO *Info) {
    ASSERT_NE(Info, nullptr);
    CONTROL_TYPE_ENTRY *Row = ControlTypeFind(Info->ControlType);
    ASSERT_NE(Row, nullptr);
    ASSERT_NE(Row->Methods, nullptr);
    // The class comes from the registered row rather than being named here, so a wrong
    // registration fails as well. Position and size are set before Initialise, and focus comes
    // last so that Press reaches a ready control.
    ASSERT_EQ(Row->Methods->Create(&Control), EFI_SUCCESS);
    OBJECT_CALL(Control, SetPosition, 0, 6);
    OBJECT_CALL(Control, SetDimensions, 70, 1);
    ASSERT_EQ(OBJECT_CALL(Control, Initialise, Info), EFI_SUCCESS);
    // Whether a type reports through a callback is a property of its table row, and the row also
    // supplies the event record that is filled in.
    if (Row->CallbackFlag == 1) {
      OBJECT_CALL(Control, SetCallback, nullptr, StoreValue, Row->EventRecord);
    }
    ASSERT_EQ(OBJECT_CALL(Control, SetFocus, TRUE), EFI_SUCCESS);
  }

  EFI_STATUS Press(const std::string &Name) { return text_ui_test::TextUiPress(Control, Name); }

  std::string Row() {
    EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_SUCCESS);
    // Drawing has to be flushed before the console's text row shows it.
    ScreenFlush();
    return sim::TextRowString(6);
  }

  static UINT64 Cached(const CONTROL_INFO *Info) {
    const UINT8 *Op = reinterpret_cast<const UINT8 *>((UINTN)Info->Opcode);
    // Starts at zero because a question narrower than eight bytes fills just the low part.
    UINT64 Value = 0;
    EXPECT_EQ(VarCacheGetValue(Info->VariableIndex, IfrGetVarOffset(Op), IfrGetStorageWidth(Op),
                               &Value, FALSE),
              EFI_SUCCESS);
    return Value;
  }

  std::vector<uint8_t> Blob;
  VOID *Control = nullptr;
};

TEST_F(BoardFormsTest, CpuFrequencyStepsByItsStepInTheSetupVarstore) {
  CONTROL_INFO *Info = Find(CONTROL_TYPE_NUMERIC, kStrCpuFrequency);
  Make(Info);
  EXPECT_EQ(Cached(Info), 4500u) << "the board's default";
  std::string Shown = Row();
  EXPECT_EQ(Shown.substr(0, 19), "CPU Frequency (MHz)");
  // The blank after the digits is compared too, so leftovers of a longer value would be noticed.
  EXPECT_EQ(Shown.substr(gLabelWidth, 5), "4500 ");
  Press("+");
  EXPECT_EQ(Cached(Info), 4525u) << "step 25";
  Press("6");
  Press("0");
  Press("0");
  Press("0");
  Press("Enter");
  EXPECT_EQ(Cached(Info), 6000u);
  Press("+");
  EXPECT_EQ(Cached(Info), 6000u) << "the maximum";
  EXPECT_EQ(Row().substr(gLabelWidth, 5), "6000 ");
  // Two commits: the first + (4500 to 4525) and the Enter after typing 6000. The + at the maximum
  // reports nothing, and typing digits does not report either.
  EXPECT_EQ(gCalls, 2);
}

TEST_F(BoardFormsTest, CpuFrequencyChangeCyclesItsTwoOptions) {
  CONTROL_INFO *Info = Find(CONTROL_TYPE_ONE_OF, kStrCpuFrequencyChange);
  Make(Info);
  EXPECT_EQ(Cached(Info), 0u);
  EXPECT_EQ(Row().substr(gLabelWidth, 7), "[Auto] ");
  Press("+");
  EXPECT_EQ(Cached(Info), 1u);
  EXPECT_EQ(Row().substr(gLabelWidth, 9), "[Manual] ");
  // Value 1 is the last option, so + wraps round to 0.
  Press("+");
  EXPECT_EQ(Cached(Info), 0u);
}

TEST_F(BoardFormsTest, SystemDateAndTimeLiveOnTheClock) {
  EFI_TIME Set = {};
  Set.Year = 2026;
  Set.Month = 1;
  Set.Day = 31;
  Set.Hour = 21;
  Set.Minute = 5;
  Set.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  ASSERT_EQ(gRT->SetTime(&Set), EFI_SUCCESS);
  Make(Find(CONTROL_TYPE_DATE));
  EXPECT_EQ(Row().substr(0, 11), "System Date");
  EXPECT_EQ(Row().substr(gLabelWidth, 21), "[Saturday 01/31/2026]");
  // The month has the focus first. Adding one to 01/31/2026 would give 31 February, so the month
  // becomes 2 and the day falls back to 1.
  Press("+");
  EFI_TIME Now = {};
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Month, 2);
  EXPECT_EQ(Now.Day, 1) << "31 February is refused, the day becomes 1";
  OBJECT_CALL(Control, Destroy, TRUE);
  // Cleared so that TearDown does not destroy the same control again if the next Make stops early.
  Control = nullptr;

  Make(Find(CONTROL_TYPE_TIME));
  // The comparison ends after the minutes because the clock keeps running and the seconds may
  // differ.
  EXPECT_EQ(Row().substr(gLabelWidth, 6), "[21:05");
  Press("2");
  Press("3");
  Press("Enter");
  // The typed 2 and 3 form the hour 23, which Enter writes to the clock. The day is still 1 from
  // the date step, so writing the time must carry the date over unchanged.
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Hour, 23);
  EXPECT_EQ(Now.Day, 1) << "the date stays";
}

} // namespace
} // namespace engine_test
