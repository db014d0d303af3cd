#include "gui/port/Clock.h"

#include "platform/Hardware.h"
#include "platform/UefiLib.h"

namespace {
UINT64 mTscTicksPerSecond = 0;
constexpr UINT32 kCalibrationStalls = 3;

INT32 HighestBitSet(UINT64 Value) {
  return Value == 0 ? -1 : 63 - __builtin_clzll(Value);
}
} // namespace

UINT64 TscTicksPerSecond(void) {
  if (mTscTicksPerSecond == 0 && gBS != nullptr) {
    // A stall can only last longer than asked: notifications run inside it
    // and a busy host wakes it late. One long stall would make the counter
    // look fast and every timer of the framework run slow for the whole
    // boot, so the shortest of a few stalls counts.
    UINT64 Fewest = 0;
    for (UINT32 Try = 0; Try < kCalibrationStalls; ++Try) {
      UINT64 Before = AsmReadTsc();
      gBS->Stall(1000);
      UINT64 Ticks = AsmReadTsc() - Before;
      Fewest = Try == 0 || Ticks < Fewest ? Ticks : Fewest;
    }
    mTscTicksPerSecond = Fewest * 1000;
  }
  return mTscTicksPerSecond;
}

UINT64 TscToUnits(UINT64 Value, UINT64 Rate, UINT64 UnitsPerSecond) {
  if (Rate == 0) {
    return 0;
  }
  UINT64 Whole = Value / Rate;
  UINT64 Rest = Value % Rate;
  INT32 Shift = HighestBitSet(Rest) - 33;
  Shift = Shift < 0 ? 0 : Shift;
  return Whole * UnitsPerSecond + ((Rest >> Shift) * UnitsPerSecond) / (Rate >> Shift);
}

UINT64 TscToMs(UINT64 Value, UINT64 Rate) {
  return TscToUnits(Value, Rate, 1000);
}

UINT64 GetTimeMs(UINT64 TscValue) {
  return TscToMs(TscValue, TscTicksPerSecond());
}

UINT64 ReadTimeMs(void) {
  return GetTimeMs(AsmReadTsc());
}
