// The date and time controls: the weekday of a date, field moves with Tab
// and Shift+Tab, + and - that wrap, typed digits that keep the last ones,
// values in a varstore and on the real-time clock (the hosted runtime's
// GetTime/SetTime), dates and times no calendar has refused, and what stays
// of the classes after the setup-start slot replacement.
#include <string>
#include <vector>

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
    0x0C3E5A71, 0x92D4, 0x4B6F, {0xA8, 0x1C, 0x2E, 0x3F, 0x40, 0x51, 0x62, 0x73}};
// Index of the test variable in the cache. The cache therefore needs at least five entries.
constexpr UINTN kPlain = 4;
constexpr uint8_t kVarstore = 0x00, kClock = 0x10;

// Sunday counts as 0. The cases include a leap day and the day after it, January of 1900, which is
// no leap year, and two year ends.
TEST(DateDayOfWeekTest, GaussWeekdays) {
  const struct {
    UINT16 Year;
    UINT8 Month, Day;
    UINTN Weekday;
  } Cases[] = {{2024, 1, 1, 1},   {2000, 2, 29, 2},  {2000, 3, 1, 3},  {1900, 1, 1, 1},
               {2026, 12, 27, 0}, {2023, 12, 31, 0}, {1999, 12, 31, 5}};
  for (const auto &C : Cases) {
    EFI_TIME T = {};
    T.Year = C.Year;
    T.Month = C.Month;
    T.Day = C.Day;
    EXPECT_EQ(DateDayOfWeek(&T), C.Weekday) << C.Year << "-" << (int)C.Month << "-" << (int)C.Day;
  }
}

// Sets up one cached variable and the hosted clock as the two places a date or time can live. Make
// creates the control on one of them, Press and Type send it keys, and the tests then read the
// stored bytes, the clock or the console row.
class DateTimeControlTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    sim::SetTimeLimit(600ull * 10000000);
    EFI_HII_STRING_PROTOCOL *Str = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
    // The weekday is drawn from string ids, so the seven names must exist in the engine's package
    // before a date control draws.
    for (UINTN Day = 0; Day < 7; Day++) {
      ASSERT_EQ(Str->SetString(Str, gEngineHiiHandle, gDayNameIds[Day], (CHAR8 *)"en-US",
                               const_cast<CHAR16 *>(gDayNames[Day]), nullptr),
                EFI_SUCCESS);
    }
    B.Screen(1, 2);
    B.AddFormSet(kGuid);
    B.AddVariable(kPlain, u"Plain", kGuid, 16).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddPage(0, 1, 0x20);
    // Blob is a member because gPageArea points into it for as long as the parsed setup data is
    // used.
    Blob = B.Build();
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    // Five zeroed entries make index 4 valid. Only that one gets a buffer.
    gVariableCacheCount = 5;
    gVariableCache = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(5 * sizeof(VAR_CACHE_ENTRY)));
    gVariableCache[kPlain].Buffer = MemAllocZeroed(16);
    gVariableCache[kPlain].Size = 16;
  }

  void TearDown() override {
    if (Control != nullptr) {
      // The control goes first, while the cache and the setup data it works on still exist. Tests
      // that destroy it themselves must set Control to nullptr.
      OBJECT_CALL(Control, Destroy, TRUE);
    }
    for (UINTN I = 0; I < gVariableCacheCount; I++) {
      FreeAndNull(&gVariableCache[I].Buffer);
    }
    FreeAndNull(&gVariableCache);
    gVariableCacheCount = 0;
    SetupDataFree();
    // The memory belongs to Blob, which dies with the fixture, so the global must not keep the
    // address.
    gPageArea = nullptr;
    UiTest::TearDown();
  }

  // Start of the question's value. The 4 must match the offset that Make gives to the IFR builder.
  static uint8_t *Stored() { return static_cast<uint8_t *>(gVariableCache[kPlain].Buffer) + 4; }
  /// A varstore date at offset 4: year (u16), month, day.
  static void StoreDate(uint16_t Year, uint8_t Month, uint8_t Day) {
    // The year is stored low byte first: 2024 is 0x07E8, so the bytes are E8 07.
    Stored()[0] = (uint8_t)Year;
    Stored()[1] = (uint8_t)(Year >> 8);
    Stored()[2] = Month;
    Stored()[3] = Day;
  }
  static std::vector<int> StoredDate() {
    return {Stored()[0] | Stored()[1] << 8, Stored()[2], Stored()[3]};
  }
  static void SetClock(uint16_t Year, uint8_t Month, uint8_t Day, uint8_t Hour = 10) {
    // Minutes and seconds stay 0. ClockTimeTakesTypedHours relies on that when it steps the minute
    // down.
    EFI_TIME T = {};
    T.Year = Year;
    T.Month = Month;
    T.Day = Day;
    T.Hour = Hour;
    T.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    ASSERT_EQ(gRT->SetTime(&T), EFI_SUCCESS);
  }
  static EFI_TIME Clock() {
    EFI_TIME T = {};
    EXPECT_EQ(gRT->GetTime(&T, nullptr), EFI_SUCCESS);
    return T;
  }

  /// A DATE or TIME question at offset 4 of the plain variable, on row 5.
  void Make(bool Date, uint8_t Storage) {
    // A test may call Make twice. Without clearing, the second question would be appended and Info
    // would still be built from the first one.
    Ifr.Body.clear();
    Ifr.DateOrTime(Date, kStrPrompt, 1, 1, 4, Storage);
    Info = Head(Ifr.Body.data(), Date ? CONTROL_TYPE_DATE : CONTROL_TYPE_TIME);
    Info.VariableIndex = kPlain;
    OBJECT_METHODS *Methods = Date ? &gDateControlMethods : &gTimeControlMethods;
    ASSERT_EQ(Methods->Create(&Control), EFI_SUCCESS);
    OBJECT_CALL(Control, SetPosition, 0, 5);
    OBJECT_CALL(Control, SetDimensions, 60, 1);
    ASSERT_EQ(OBJECT_CALL(Control, Initialise, &Info), EFI_SUCCESS);
    // Taking the focus selects the first field: the month of a date, the hour of a time.
    ASSERT_EQ(OBJECT_CALL(Control, SetFocus, TRUE), EFI_SUCCESS);
  }
  CONTROL *Base() { return static_cast<CONTROL *>(Control); }
  UINT8 Field() {
    return Info.ControlType == CONTROL_TYPE_DATE
               ? static_cast<DATE_CONTROL *>(Control)->SelectedField
               : static_cast<TIME_CONTROL *>(Control)->SelectedField;
  }

  EFI_STATUS Press(const std::string &Name) { return text_ui_test::TextUiPress(Control, Name); }
  void Type(const std::string &Digits) {
    for (char C : Digits) {
      // Every digit must be accepted as a key, even one that pushes an earlier digit out or makes
      // an impossible value. Validity is decided only when the field is left.
      EXPECT_EQ(Press(std::string(1, C)), EFI_SUCCESS);
    }
  }

  /// The value column of row 5 on the console.
  std::string Shown(size_t Cells) {
    // Each call draws again and flushes before the console row is read, so the text shows the
    // current value and any digits being typed.
    EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_SUCCESS);
    ScreenFlush();
    return sim::TextRowString(5).substr(gLabelWidth, Cells);
  }

  setupdata::SetupDataBuilder B{kGuid};
  std::vector<uint8_t> Blob;
  ifrtest::IfrBuilder Ifr;
  CONTROL_INFO Info = {};
  VOID *Control = nullptr;
};

TEST_F(DateTimeControlTest, TimeFieldsMoveAndWrap) {
  Stored()[0] = 23;
  Stored()[1] = 0;
  Stored()[2] = 58;
  Make(false, kVarstore);
  EXPECT_EQ(Shown(10), "[23:00:58]");
  EXPECT_EQ(sim::TextRowString(5).substr(0, 4), "Name");
  Press("+");
  // A step is stored at once, without Enter or Tab.
  EXPECT_EQ(Stored()[0], 0) << "hour 23 + 1 wraps to 0";
  Press("Esc"); // the stepped digits are already stored
  Press("Tab");
  EXPECT_EQ(Field(), 1);
  Press("-");
  EXPECT_EQ(Stored()[1], 59) << "minute 0 - 1 wraps to 59";
  Press("Tab");
  Press("+");
  Press("+");
  // Two steps from 58: the first gives 59, the second wraps to 0.
  EXPECT_EQ(Stored()[2], 0) << "second 59 + 1 wraps to 0";
  Press("Tab");
  EXPECT_EQ(Field(), 0) << "Tab on the second selects the hour again";
  Press("Shift+Tab");
  EXPECT_EQ(Field(), 2);
  EXPECT_EQ(Shown(10), "[00:59:00]");
}

TEST_F(DateTimeControlTest, TypedTimeDigitsKeepTheLastTwoAndImpossibleTimesAreRefused) {
  Stored()[0] = 7;
  Make(false, kVarstore);
  Type("123");
  // The buffer holds two digits. The third pushes the first out, so 1, 2, 3 leaves 23.
  EXPECT_EQ(std::u16string(gTimeDigits), u"23");
  EXPECT_EQ(Shown(3), "[23");
  EXPECT_EQ(Stored()[0], 7) << "nothing stored while typing";
  Press("Enter");
  EXPECT_EQ(Stored()[0], 23);
  EXPECT_EQ(Field(), 1) << "Enter moves on like Tab";
  Type("60");
  Press("Tab");
  // The refused value is dropped, but Tab has still moved on to the second. That is why two
  // Shift+Tab are needed to get back to the hour.
  EXPECT_EQ(Stored()[1], 0) << "minute 60 is no time";
  Press("Shift+Tab");
  Press("Shift+Tab");
  Type("24");
  Press("Tab");
  EXPECT_EQ(Stored()[0], 23) << "24:00 is no time";
  EXPECT_EQ(Shown(10), "[23:00:00]");
  // Escape drops what was typed.
  Type("5");
  EXPECT_EQ(Press("Esc"), EFI_SUCCESS);
  Press("Tab");
  EXPECT_EQ(Stored()[1], 0);
  EXPECT_EQ(Press("Esc"), EFI_UNSUPPORTED) << "nothing typed";
}

TEST_F(DateTimeControlTest, DateDrawsItsWeekdayAndTypedYearKeepsFourDigits) {
  StoreDate(2024, 1, 1);
  Make(true, kVarstore);
  // The fields run month, day, year on the screen, while the varstore holds the year first.
  EXPECT_EQ(Shown(19), "[Monday 01/01/2024]");
  StoreDate(999, 7, 4);
  // StoreDate changed the bytes behind the control's back, so Draw has to read them anew.
  EXPECT_EQ(Shown(21), "[Thursday 07/04/0999]") << "a year below 1000 has four digits";
  Press("Tab");
  Press("Tab");
  Type("20245");
  // Four digits are kept for a year: the 2 falls out of 20245 and 0245 is stored as 245.
  EXPECT_EQ(std::u16string(gDateDigits), u"0245");
  Press("Tab");
  EXPECT_EQ(StoredDate(), (std::vector<int>{245, 7, 4}));
  // 31 February is no date; 29 February only in a leap year.
  StoreDate(2023, 2, 10);
  EXPECT_EQ(Field(), 0) << "Tab on the year selects the month again";
  Press("Tab"); // the day
  Type("31");
  Press("Tab");
  // The typed day is checked together with the stored month and year, and a refusal leaves all
  // three unchanged.
  EXPECT_EQ(StoredDate(), (std::vector<int>{2023, 2, 10}));
  Press("Shift+Tab");
  Type("29");
  Press("Tab");
  EXPECT_EQ(StoredDate(), (std::vector<int>{2023, 2, 10}));
  StoreDate(2024, 2, 10);
  Press("Shift+Tab");
  Type("29");
  Press("Tab");
  // The same digits that were refused for 2023 are accepted now, because the stored year is 2024.
  EXPECT_EQ(StoredDate(), (std::vector<int>{2024, 2, 29}));
  Press("Shift+Tab");
  Press("Shift+Tab");
  Type("13");
  Press("Tab");
  EXPECT_EQ(StoredDate()[1], 2) << "month 13 is no date";
  Press("Shift+Tab");
  EXPECT_EQ(Field(), 0);
  Press("Shift+Tab");
  EXPECT_EQ(Field(), 2) << "Shift+Tab on the month selects the year";
}

TEST_F(DateTimeControlTest, ClockDateStepsToADayTheMonthHas) {
  Make(true, kClock);
  const struct {
    uint16_t Year;
    uint8_t Month, Day;
    const char *Key;
    uint8_t WantMonth, WantDay;
  } Cases[] = {
      {2025, 1, 31, "+", 2, 1},  // 31 February refused: the day becomes 1
      {2024, 3, 31, "-", 2, 29}, // down to the last day of a leap February
      {2023, 3, 31, "-", 2, 28},
      {2023, 12, 15, "+", 1, 15}, // month 12 wraps to 1
  };
  for (const auto &C : Cases) {
    SetClock(C.Year, C.Month, C.Day);
    // Taking the focus away and giving it back selects the month again, whatever field the
    // previous case left.
    OBJECT_CALL(Control, SetFocus, FALSE);
    OBJECT_CALL(Control, SetFocus, TRUE); // the month again
    // Drops the typing state that the previous step left. Other tests do this with Escape.
    Base()->State = 0;
    EXPECT_EQ(Press(C.Key), EFI_SUCCESS);
    EFI_TIME Now = Clock();
    EXPECT_EQ(Now.Month, C.WantMonth) << C.Year << "-" << (int)C.Month << "-" << (int)C.Day;
    // The clock cannot hold a day its month lacks, so a step has to change the day too: March 31
    // down gives February 29 in 2024 and 28 in 2023, while January 31 up gives February 1.
    EXPECT_EQ(Now.Day, C.WantDay) << C.Year << "-" << (int)C.Month << "-" << (int)C.Day;
    EXPECT_EQ(Now.Year, C.Year);
    EXPECT_EQ(Now.Hour, 10) << "the time of day stays";
  }
  // Typed into the clock: 30 February never reaches SetTime.
  SetClock(2024, 2, 3);
  OBJECT_CALL(Control, SetFocus, FALSE);
  OBJECT_CALL(Control, SetFocus, TRUE);
  Base()->State = 0;
  Press("Tab");
  Type("30");
  Press("Tab");
  // Tab has moved on to the year although the day was refused, so one Shift+Tab returns to it for
  // the next try.
  EXPECT_EQ(Clock().Day, 3);
  Press("Shift+Tab");
  Type("17");
  Press("Tab");
  EXPECT_EQ(Clock().Day, 17);
  EXPECT_EQ(Shown(21), "[Saturday 02/17/2024]");
}

TEST_F(DateTimeControlTest, ClockTimeTakesTypedHours) {
  SetClock(2026, 5, 6, 8);
  Make(false, kClock);
  EXPECT_EQ(Shown(3), "[08");
  Type("24");
  Press("Tab");
  EXPECT_EQ(Clock().Hour, 8) << "24 is refused before SetTime";
  Press("Shift+Tab");
  Type("15");
  Press("Enter");
  EXPECT_EQ(Clock().Hour, 15);
  // Changing the hour writes a whole time to the clock, so the date has to be carried over.
  EXPECT_EQ(Clock().Day, 6);
  Press("-");
  Press("Esc");
  Press("Tab"); // the minute
  // Enter had already moved on to the minute, and this Tab leads from there to the second.
  EXPECT_EQ(Field(), 2);
  EXPECT_EQ(Clock().Minute, 59) << "- on minute 0 wraps to 59";
}

TEST_F(DateTimeControlTest, SetupStartLeavesTheTimeDrawingAndTheDateUncommitted) {
  StoreDate(2024, 1, 1);
  Make(true, kVarstore);
  // Installed after the control was created, and still the next Draw behaves differently. The
  // replacement therefore reaches existing controls as well as new ones.
  ASSERT_EQ(DateTimeInstallHandlers(), EFI_SUCCESS);
  ScreenClear();
  EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_UNSUPPORTED) << "a date control draws nothing";
  Type("5");
  Press("Tab");
  EXPECT_EQ(StoredDate(), (std::vector<int>{2024, 1, 1}))
      << "the installed handler does not commit";
  // The field moves although the typed 5 was not stored, so navigation does not depend on the
  // commit.
  EXPECT_EQ(Field(), 1);
  Press("+");
  EXPECT_EQ(StoredDate(), (std::vector<int>{2024, 1, 2})) << "it still steps";
  OBJECT_CALL(Control, Destroy, TRUE);
  // Make overwrites this pointer, and TearDown would otherwise destroy the first control again if
  // Make failed before that.
  Control = nullptr;

  Stored()[0] = 9;
  Stored()[1] = 30;
  Stored()[2] = 0;
  Make(false, kVarstore);
  EXPECT_EQ(Shown(10), "[09:30:00]") << "a time control still draws";
  Type("11");
  Press("Tab");
  // Unlike the date control above, the time control still commits typed digits after the
  // replacement.
  EXPECT_EQ(Stored()[0], 11);
  // The installed handler selects on a click anywhere on the control's row.
  ACTION_SOURCE Click = {};
  Click.Methods = &gActionSourceMethods;
  Click.Kind = ACTION_CLICK;
  // Row 5 is the control's row, but column 79 lies outside its 60 columns. Only the row decides
  // whether the click counts.
  Click.Payload.Click = {5, 79, CLICK_KIND_DOUBLE};
  EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Click), EFI_SUCCESS);
  // Tab had left the minute selected, so the click has moved on to the second.
  EXPECT_EQ(Field(), 2);
}

} // namespace
} // namespace engine_test
