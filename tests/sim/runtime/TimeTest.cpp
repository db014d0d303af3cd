// The real-time clock follows the core's clock; SetTime and SetWakeupTime
// validate every field; the alarm becomes pending once its time has passed.
#include <gtest/gtest.h>

#include "tests/sim/runtime/RuntimeFixture.h"

namespace sim {
namespace {

// Ten million units of 100 ns make one second, so fractions such as kSecond / 4 (2,500,000 units,
// 250 ms) stay exact in integer arithmetic.
constexpr uint64_t kSecond = 10000000; // in the core's 100 ns units

// Builds the record without checking it, so tests can ask for impossible dates such as 30
// February. Nanosecond and Daylight stay zero from the initialiser, and the unspecified time zone
// is what prints as tz=2047.
EFI_TIME MakeTime(uint16_t Year, uint8_t Month, uint8_t Day, uint8_t Hour = 0, uint8_t Minute = 0,
                  uint8_t Second = 0) {
  EFI_TIME T = {};
  T.Year = Year;
  T.Month = Month;
  T.Day = Day;
  T.Hour = Hour;
  T.Minute = Minute;
  T.Second = Second;
  T.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return T;
}

// Puts each field of the time into one string, so a single comparison covers date, time, fraction,
// zone and daylight flags, and a failure prints both times in full. The usual result is about 42
// characters, well inside the buffer.
std::string Text(const EFI_TIME &T) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof(Buffer), "%04u-%02u-%02u %02u:%02u:%02u.%09u tz=%d dl=%u", T.Year,
                T.Month, T.Day, T.Hour, T.Minute, T.Second, T.Nanosecond, T.TimeZone, T.Daylight);
  return Buffer;
}

class TimeTest : public RuntimeTest {
protected:
  // Reads the clock through the service table, not from the simulator's state. The null
  // capabilities pointer is allowed because that output is optional.
  std::string Now() {
    EFI_TIME T;
    EXPECT_EQ(Rt->GetTime(&T, nullptr), EFI_SUCCESS);
    return Text(T);
  }
};

TEST_F(TimeTest, ClockFollowsTheCoreClock) {
  EFI_TIME T;
  EFI_TIME_CAPABILITIES Caps = {};
  ASSERT_EQ(Rt->GetTime(&T, &Caps), EFI_SUCCESS);
  EXPECT_EQ(Text(T), "2026-01-01 00:00:00.000000000 tz=2047 dl=0");
  EXPECT_EQ(Caps.Resolution, 1u);
  EXPECT_EQ(Caps.Accuracy, 50000000u);
  EXPECT_EQ(Caps.SetsToZero, FALSE);
  EXPECT_EQ(Rt->GetTime(nullptr, &Caps), EFI_INVALID_PARAMETER);

  // 12,500,000 units must come out as one whole second plus 250,000,000 ns, which shows that the
  // remainder below a second is kept.
  Step(kSecond + kSecond / 4);
  EXPECT_EQ(Now(), "2026-01-01 00:00:01.250000000 tz=2047 dl=0");
  // Steps add up: 31 days carry January into February while the 1.25 s stay. The day product fits
  // an int (2,678,400), and kSecond then widens the arithmetic to 64 bits.
  Step(31 * 86400 * kSecond);
  EXPECT_EQ(Now(), "2026-02-01 00:00:01.250000000 tz=2047 dl=0");

  // One tenth of a second before the new year. The zone and daylight values differ from the
  // defaults, so reading them back shows that they are stored, and that they do not shift the
  // hours.
  EFI_TIME Eve = MakeTime(2023, 12, 31, 23, 59, 59);
  Eve.Nanosecond = 900000000;
  Eve.TimeZone = -60;
  Eve.Daylight = EFI_TIME_ADJUST_DAYLIGHT;
  ASSERT_EQ(Rt->SetTime(&Eve), EFI_SUCCESS);
  // 0.9 s + 0.2 s = 1.1 s, so the carry runs through second, minute, hour, day, month and year at
  // once.
  Step(kSecond / 5);
  EXPECT_EQ(Now(), "2024-01-01 00:00:00.100000000 tz=-60 dl=1");
  // From 1 January, 31 days reach 1 February and 28 more reach the 29th; in a common year the same
  // step would give 1 March.
  Step((31 + 28) * 86400 * kSecond);
  EXPECT_EQ(Now(), "2024-02-29 00:00:00.100000000 tz=-60 dl=1") << "2024 is a leap year";
}

TEST_F(TimeTest, SetTimeValidatesEveryField) {
  // Each row changes the valid base time in one respect and says whether the result is still
  // acceptable. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  struct Case {
    const char *What;
    void (*Change)(EFI_TIME *);
    bool Valid;
  } Cases[] = {
      {"year 1899", [](EFI_TIME *T) { T->Year = 1899; }, false},
      {"year 1900", [](EFI_TIME *T) { T->Year = 1900; }, true},
      {"year 9999", [](EFI_TIME *T) { T->Year = 9999; }, true},
      {"year 10000", [](EFI_TIME *T) { T->Year = 10000; }, false},
      {"month 0", [](EFI_TIME *T) { T->Month = 0; }, false},
      {"month 13", [](EFI_TIME *T) { T->Month = 13; }, false},
      {"day 0", [](EFI_TIME *T) { T->Day = 0; }, false},
      {"31 April", [](EFI_TIME *T) { T->Month = 4, T->Day = 31; }, false},
      {"31 December", [](EFI_TIME *T) { T->Month = 12, T->Day = 31; }, true},
      {"29 February 2024", [](EFI_TIME *T) { T->Year = 2024, T->Month = 2, T->Day = 29; }, true},
      {"29 February 2023", [](EFI_TIME *T) { T->Year = 2023, T->Month = 2, T->Day = 29; }, false},
      {"29 February 1900", [](EFI_TIME *T) { T->Year = 1900, T->Month = 2, T->Day = 29; }, false},
      {"29 February 2000", [](EFI_TIME *T) { T->Year = 2000, T->Month = 2, T->Day = 29; }, true},
      {"hour 24", [](EFI_TIME *T) { T->Hour = 24; }, false},
      {"minute 60", [](EFI_TIME *T) { T->Minute = 60; }, false},
      {"second 60", [](EFI_TIME *T) { T->Second = 60; }, false},
      {"nanosecond 999999999", [](EFI_TIME *T) { T->Nanosecond = 999999999; }, true},
      {"nanosecond 1e9", [](EFI_TIME *T) { T->Nanosecond = 1000000000; }, false},
      {"time zone -1440", [](EFI_TIME *T) { T->TimeZone = -1440; }, true},
      {"time zone 1440", [](EFI_TIME *T) { T->TimeZone = 1440; }, true},
      {"time zone -1441", [](EFI_TIME *T) { T->TimeZone = -1441; }, false},
      {"time zone 1441", [](EFI_TIME *T) { T->TimeZone = 1441; }, false},
      {"daylight both bits", [](EFI_TIME *T) { T->Daylight = 3; }, true},
      {"daylight bit 2", [](EFI_TIME *T) { T->Daylight = 4; }, false},
  };
  for (const Case &C : Cases) {
    EFI_TIME Base = MakeTime(2025, 6, 15, 12, 30, 45);
    // Setting the base again for each row keeps a time accepted by an earlier row from hiding a
    // refused call that did change the clock.
    ASSERT_EQ(Rt->SetTime(&Base), EFI_SUCCESS);
    EFI_TIME T = Base;
    C.Change(&T);
    // Counted after the base was set, so the single extra line expected below belongs to the call
    // under test.
    size_t LogBefore = LogLines().size();
    EXPECT_EQ(Rt->SetTime(&T), C.Valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER) << C.What;
    // A refused SetTime leaves the clock at the base. No Step runs in between, so the texts must
    // match down to the nanosecond.
    EXPECT_EQ(Now(), Text(C.Valid ? T : Base)) << C.What;
    // Accepted and refused calls both log one line. This must hold before back() is looked at,
    // hence the assertion that stops the test.
    ASSERT_EQ(LogLines().size(), LogBefore + 1) << C.What;
    EXPECT_EQ(LogLines().back().rfind("rtc: SetTime ", 0), 0u) << LogLines().back();

    // The alarm takes the same ranges as the clock, so the same row and the same expected status
    // serve both services.
    EXPECT_EQ(Rt->SetWakeupTime(TRUE, &T), C.Valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER) << C.What;
  }
  EXPECT_EQ(Rt->SetTime(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TimeTest, WakeupAlarmBecomesPendingOnceItsTimePasses) {
  // Both flags start as TRUE, so the FALSE values below must have been written by the call.
  BOOLEAN Enabled = TRUE, Pending = TRUE;
  EFI_TIME Alarm;
  EXPECT_EQ(Rt->GetWakeupTime(nullptr, &Pending, &Alarm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetWakeupTime(&Enabled, nullptr, &Alarm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_EQ(Enabled, FALSE);
  EXPECT_EQ(Pending, FALSE);

  EXPECT_EQ(Rt->SetWakeupTime(TRUE, nullptr), EFI_INVALID_PARAMETER);
  // Day 30 lies within 1 to 31, so refusing it needs the length of the month and not just a plain
  // range.
  EFI_TIME Bad = MakeTime(2026, 2, 30);
  EXPECT_EQ(Rt->SetWakeupTime(TRUE, &Bad), EFI_INVALID_PARAMETER);

  // Ten seconds after the start time of 2026-01-01 00:00:00.
  EFI_TIME Wake = MakeTime(2026, 1, 1, 0, 0, 10);
  ASSERT_EQ(Rt->SetWakeupTime(TRUE, &Wake), EFI_SUCCESS);
  // One second short of the alarm: it is enabled and reads back as set, but is not pending.
  Step(9 * kSecond);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_EQ(Enabled, TRUE);
  EXPECT_EQ(Pending, FALSE);
  EXPECT_EQ(Text(Alarm), Text(Wake));

  // The clock now equals the alarm time exactly, and that already counts as passed.
  Step(kSecond);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_EQ(Pending, TRUE);
  // The clock goes back a year, before the alarm time. Pending must therefore be remembered and
  // not worked out afresh from the current time.
  EFI_TIME Earlier = MakeTime(2025, 1, 1);
  ASSERT_EQ(Rt->SetTime(&Earlier), EFI_SUCCESS);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_EQ(Pending, TRUE) << "a fired alarm stays pending";

  // Disabling needs no time, unlike enabling, and it also clears the pending state.
  ASSERT_EQ(Rt->SetWakeupTime(FALSE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_EQ(Enabled, FALSE);
  EXPECT_EQ(Pending, FALSE);
  // 400 days after 2025-01-01 is 2026-02-05, past the old alarm time, so an alarm that was still
  // armed would show here.
  Step(400 * 86400 * kSecond);
  ASSERT_EQ(Rt->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  EXPECT_EQ(Pending, FALSE) << "a disabled alarm never fires";
}

TEST_F(TimeTest, RuntimeInitRefusesAnInvalidStartTime) {
  // A copy is changed, so the fixture's own options stay valid.
  RuntimeOptions Bad = Opts;
  Bad.Time.Month = 13;
  EXPECT_EQ(RuntimeInit(Bad), EFI_INVALID_PARAMETER);
  // After a failed start no service table is offered, although the fixture had a working one
  // before.
  EXPECT_EQ(RuntimeServices(), nullptr);
}

// A test presets the clock without a log line, and can make every read fail:
// the failing read scribbles over the record, and the knob goes at RuntimeInit.
TEST_F(TimeTest, TheClockCanBePresetAndMadeToFail) {
  // 2023 has no 29 February; the preset reports false and the next read shows the start time
  // unchanged.
  EXPECT_FALSE(SetClockTime(MakeTime(2023, 2, 29)));
  EXPECT_EQ(Now(), "2026-01-01 00:00:00.000000000 tz=2047 dl=0");
  ASSERT_TRUE(SetClockTime(MakeTime(2024, 3, 7, 9, 5)));
  Step(kSecond);
  EXPECT_EQ(Now(), "2024-03-07 09:05:01.000000000 tz=2047 dl=0");
  FailGetTime(EFI_DEVICE_ERROR);
  EFI_TIME T = MakeTime(2000, 1, 1);
  EXPECT_EQ(Rt->GetTime(&T, nullptr), EFI_DEVICE_ERROR);
  // The clock stands in 2024, so another year in the record shows that a failing read does not
  // hand out the real time.
  EXPECT_NE(T.Year, 2024) << "the record is not the time";
  // The null check comes before the failure knob, so a bad call keeps its own status.
  EXPECT_EQ(Rt->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
  // EFI_SUCCESS as the status switches the knob off. The time read next shows that the failed read
  // left the clock alone.
  FailGetTime(EFI_SUCCESS);
  EXPECT_EQ(Now(), "2024-03-07 09:05:01.000000000 tz=2047 dl=0");
  FailGetTime(EFI_DEVICE_ERROR);
  // The knob is on when the reboot starts, so the successful read afterwards proves that it was
  // cleared. The preset time is gone too.
  ASSERT_EQ(Reboot(), EFI_SUCCESS);
  EXPECT_EQ(Now(), "2026-01-01 00:00:00.000000000 tz=2047 dl=0") << "RuntimeInit ends the knob";
}

} // namespace
} // namespace sim
