/** @file
  The framework's millisecond clock on the time-stamp counter.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  Time-stamp-counter ticks per second, measured on the first call over the
  shortest of three 1 ms boot-services stalls and kept for every later call
  (a measurement of 0 is taken again next time).

  @return Ticks per second; 0 when the counter does not advance.
**/
UINT64 TscTicksPerSecond(void);

/**
  A counter value at a given rate in units of 1 / UnitsPerSecond seconds,
  in unsigned 64-bit arithmetic: the remainder and the rate are shifted
  alike so that the remainder stays below 2^34, and any UnitsPerSecond up
  to 10^9 cannot overflow the product.

  @return The time in those units, truncated; 0 when Rate is 0.
**/
UINT64 TscToUnits(UINT64 Value, UINT64 Rate, UINT64 UnitsPerSecond);

/**
  Milliseconds of a counter value at a given rate, in unsigned 64-bit
  arithmetic without overflow for any value: the remainder and the rate are
  shifted alike so that remainder x 1000 stays below 2^44.

  @return Value / Rate in milliseconds, truncated; 0 when Rate is 0.
**/
UINT64 TscToMs(UINT64 Value, UINT64 Rate);

/**
  Milliseconds of a counter value at the measured rate.

  @return The time in milliseconds.
**/
UINT64 GetTimeMs(UINT64 TscValue);

/**
  The current time on the clock: GetTimeMs of a fresh counter reading.

  @return The time in milliseconds.
**/
UINT64 ReadTimeMs(void);
