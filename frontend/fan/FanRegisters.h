/** @file
  The writers that put a fan curve into the Super I/O hardware monitor,
  which then runs the fan by itself: full speed, one slope, two slopes, and a
  curve through three points. They reach the chip only through the register
  access protocol the caller located; the banks, registers, values and their
  order are the chip's.
**/
#pragma once

#include "platform/uefi/Protocol/HwmRegisterAccess.h"

/// The steepest slope the chip takes: 15 7/8 duty steps per degree.
#define FAN_SLOPE_MAX 127

/**
  A rise of Rise duty steps over Run degrees in the chip's slope format
  (integer part in bits 3-6, eighths in bits 0-2), at most FAN_SLOPE_MAX.
  A run of 0 (equal temperatures) is the steepest slope; a fall is 0.
**/
UINT8 FanSlope(INT32 Rise, INT32 Run);

/// Fan n (1-3) at full duty.
VOID FanHwWriteFullSpeed(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan);

/// Fan n from (T0, D0) to full duty at T1 in one slope.
VOID FanHwWriteOneSlopeCurve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 T0, UINT8 T1,
                             UINT8 D0);

/**
  Fan n from (T0, D0) up to (T1, D1), then a second slope to full duty at
  T2. A second slope flatter than the first is written as one straight
  slope from (T0, D0) to full duty at T2.
**/
VOID FanHwWriteTwoSlopeCurve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 T0, UINT8 T1,
                             UINT8 T2, UINT8 D0, UINT8 D1);

/// Fan n through (T1, D1), (T2, D2), (T3, D3); the control register is the caller's.
VOID FanHwWriteCurvePoints(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 T1, UINT8 T2,
                           UINT8 T3, UINT8 D1, UINT8 D2, UINT8 D3);

/// Writes a byte of fan n's control register (bank 0, 0x60 + 8 (n - 1)).
VOID FanHwWriteControl(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 Value);
