// The real-time clock and its wakeup alarm. The clock is not a counter of its
// own: it is the last time set plus how far the core's clock has moved since,
// so a test that steps the virtual clock sees the RTC move with it.
#include "sim/runtime/SimRuntime.h"

#include <cstdio>
#include <cstring>

#include "sim/core/SimCore.h"

namespace sim {

namespace {

constexpr uint32_t kNanosPerSecond = 1000000000;
constexpr uint64_t kUnitsPerSecond = 10000000; // the core's clock counts 100 ns
/// Accuracy is given in units of 1e-6 ppm: 50 ppm.
constexpr uint32_t kAccuracy = 50 * 1000000;

// The clock's base is the pair mSetTime and mSetAt: the fields last set and the core clock reading
// at that moment. TimeInit and SetClockTime write both together, since CurrentTime adds the core
// time passed since mSetAt to mSetTime.
EFI_TIME mSetTime;
uint64_t mSetAt = 0;
bool mWakeEnabled = false;
bool mWakePending = false;
EFI_TIME mWakeTime;
// A success status means that RtGetTime works normally.
EFI_STATUS mGetTimeFailure = EFI_SUCCESS;

bool IsLeapYear(uint32_t Year) {
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

// Month must already be 1 to 12, because it indexes the table directly.
uint32_t DaysInMonth(uint32_t Year, uint32_t Month) {
  static const uint8_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

bool IsValidTime(const EFI_TIME &T) {
  // The month range is tested before the day, so the short-circuit keeps DaysInMonth from reading
  // outside its table.
  if (T.Year < 1900 || T.Year > 9999 || T.Month < 1 || T.Month > 12 || T.Day < 1 ||
      T.Day > DaysInMonth(T.Year, T.Month) || T.Hour > 23 || T.Minute > 59 || T.Second > 59 ||
      T.Nanosecond >= kNanosPerSecond) {
    return false;
  }
  if (T.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (T.TimeZone < -1440 || T.TimeZone > 1440)) {
    return false;
  }
  return (T.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

/// Days since 1900-01-01 of a valid date.
int64_t DayNumber(uint32_t Year, uint32_t Month, uint32_t Day) {
  int64_t Days = 0;
  // Counts whole years, then whole months, then days from zero: 1900-03-01 gives 31 + 28 + 1 - 1 =
  // 59, as 1900 is no leap year.
  for (uint32_t Y = 1900; Y < Year; Y++) {
    Days += IsLeapYear(Y) ? 366 : 365;
  }
  for (uint32_t M = 1; M < Month; M++) {
    Days += DaysInMonth(Year, M);
  }
  return Days + Day - 1;
}

/// Seconds since 1900-01-01 00:00:00 of the wall-clock fields.
int64_t WallSeconds(const EFI_TIME &T) {
  // Time zone and daylight flags do not enter the sum. DayNumber returns 64 bits, so the
  // multiplication by 86400 is done in 64 bits too.
  return DayNumber(T.Year, T.Month, T.Day) * 86400 + T.Hour * 3600 + T.Minute * 60 + T.Second;
}

// The inverse of WallSeconds, for Seconds of zero or more. Day 59 loses 31 for January and 28 for
// February, leaving 0, which becomes March 1. Zone supplies only its zone and daylight fields,
// copied without shifting the time.
EFI_TIME FromWallSeconds(int64_t Seconds, uint32_t Nanosecond, const EFI_TIME &Zone) {
  EFI_TIME T = {};
  int64_t Days = Seconds / 86400;
  int64_t Rest = Seconds % 86400;
  uint32_t Year = 1900;
  while (Days >= (IsLeapYear(Year) ? 366 : 365)) {
    Days -= IsLeapYear(Year) ? 366 : 365;
    Year++;
  }
  uint32_t Month = 1;
  while (Days >= DaysInMonth(Year, Month)) {
    Days -= DaysInMonth(Year, Month);
    Month++;
  }
  T.Year = (UINT16)Year;
  T.Month = (UINT8)Month;
  T.Day = (UINT8)(Days + 1);
  T.Hour = (UINT8)(Rest / 3600);
  T.Minute = (UINT8)(Rest / 60 % 60);
  T.Second = (UINT8)(Rest % 60);
  T.Nanosecond = Nanosecond;
  T.TimeZone = Zone.TimeZone;
  T.Daylight = Zone.Daylight;
  return T;
}

EFI_TIME CurrentTime() {
  // A core rebuilt without RuntimeInit restarts its clock; never run backwards.
  uint64_t Now = Now100ns();
  uint64_t Elapsed = Now > mSetAt ? Now - mSetAt : 0;
  // Both parts are below one second, so at most one second carries over. With 900000000 ns set and
  // 25000000 units elapsed, Nanos is 1400000000: the seconds grow by 2 + 1 and 400000000 ns
  // remain.
  uint64_t Nanos = mSetTime.Nanosecond + (Elapsed % kUnitsPerSecond) * 100;
  int64_t Seconds = WallSeconds(mSetTime) + (int64_t)(Elapsed / kUnitsPerSecond) +
                    (int64_t)(Nanos / kNanosPerSecond);
  return FromWallSeconds(Seconds, (uint32_t)(Nanos % kNanosPerSecond), mSetTime);
}

/// The alarm compares wall-clock fields, as an RTC alarm register does.
bool IsAtOrAfter(const EFI_TIME &A, const EFI_TIME &B) {
  int64_t Sa = WallSeconds(A);
  int64_t Sb = WallSeconds(B);
  // Nanoseconds decide only within the same second, and an equal time counts as reached.
  return Sa > Sb || (Sa == Sb && A.Nanosecond >= B.Nanosecond);
}

std::string TimeText(const EFI_TIME &T) {
  char Text[96];
  if (T.TimeZone == EFI_UNSPECIFIED_TIMEZONE) {
    std::snprintf(Text, sizeof(Text), "%04u-%02u-%02u %02u:%02u:%02u.%09u tz=unspecified dl=%u",
                  T.Year, T.Month, T.Day, T.Hour, T.Minute, T.Second, T.Nanosecond, T.Daylight);
  } else {
    std::snprintf(Text, sizeof(Text), "%04u-%02u-%02u %02u:%02u:%02u.%09u tz=%d dl=%u", T.Year,
                  T.Month, T.Day, T.Hour, T.Minute, T.Second, T.Nanosecond, T.TimeZone, T.Daylight);
  }
  return Text;
}

} // namespace

EFI_STATUS TimeInit(const RuntimeOptions &Options) {
  // The alarm and any injected failure are cleared before the time is checked, so they are reset
  // even when TimeInit returns an error.
  mWakeEnabled = false;
  mWakePending = false;
  mWakeTime = EFI_TIME{};
  mGetTimeFailure = EFI_SUCCESS;
  if (!IsValidTime(Options.Time)) {
    return EFI_INVALID_PARAMETER;
  }
  mSetTime = Options.Time;
  mSetAt = Now100ns();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(mGetTimeFailure)) {
    // Fills the buffer with out-of-range fields (Month becomes 238), so a caller that ignores the
    // status does not get a plausible time.
    std::memset(Time, 0xEE, sizeof(*Time));
    return mGetTimeFailure;
  }
  *Time = CurrentTime();
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = kAccuracy;
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

// The failure lasts until another call passes a non-error status or TimeInit runs. It affects
// RtGetTime alone; the alarm reads CurrentTime directly.
void FailGetTime(EFI_STATUS Status) {
  mGetTimeFailure = Status;
}

// A rejected time leaves the clock as it was. The alarm is not touched, so moving the clock past
// mWakeTime shows up as pending at the next RtGetWakeupTime.
bool SetClockTime(const EFI_TIME &Time) {
  if (!IsValidTime(Time)) {
    return false;
  }
  mSetTime = Time;
  mSetAt = Now100ns();
  return true;
}

EFI_STATUS EFIAPI RtSetTime(EFI_TIME *Time) {
  EFI_STATUS Status = Time != nullptr && SetClockTime(*Time) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  Log("rtc", "SetTime " + (Time == nullptr ? std::string("(null)") : TimeText(*Time)) + ": " +
                 StatusText(Status));
  return Status;
}

// The alarm is evaluated here, on request; no timer or event stands behind it.
EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  if (Enabled == nullptr || Pending == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Pending latches: it stays set until the alarm is set or disabled again.
  if (mWakeEnabled && IsAtOrAfter(CurrentTime(), mWakeTime)) {
    mWakePending = true;
  }
  *Enabled = mWakeEnabled ? TRUE : FALSE;
  *Pending = mWakePending ? TRUE : FALSE;
  *Time = mWakeTime;
  return EFI_SUCCESS;
}

// A rejected time leaves an earlier alarm armed. Disabling ignores Time and keeps mWakeTime, which
// RtGetWakeupTime still reports. A time already past is accepted and reads as pending at the next
// query.
EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Enable) {
    if (Time == nullptr || !IsValidTime(*Time)) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      mWakeTime = *Time;
      mWakeEnabled = true;
      mWakePending = false;
    }
  } else {
    mWakeEnabled = false;
    mWakePending = false;
  }
  Log("rtc", std::string("SetWakeupTime ") +
                 (!Enable           ? "off"
                  : Time == nullptr ? "(null)"
                                    : TimeText(*Time)) +
                 ": " + StatusText(Status));
  return Status;
}

} // namespace sim
