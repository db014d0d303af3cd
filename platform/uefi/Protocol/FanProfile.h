/** @file
  VELK_FAN_PROFILE_PROTOCOL: the setup driver publishes the three active fan
  profiles for other drivers; the interface is the array of the three
  records (672 bytes). Also the group through which the setup driver asks the
  platform's fan driver to calibrate the fans.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/// One curve: five temperatures (degrees Celsius) then five duties (0-255).
typedef struct {
  UINT32 Temperature[5];
  UINT32 Duty[5];
} FAN_CURVE;

/// One fan's curves and drive (224 bytes; the layout is shared with other drivers).
typedef struct {
  UINT32 FanId;        ///< 0: 14, 15, 16 for fans 1, 2, 3
  UINT32 Profile;      ///< 4: 0 Standard, 1 Silent, 2 Turbo, 3 Manual, 4 Full speed
  UINT32 CurveKind;    ///< 8: 0 DC (two slopes), 1 PWM (one slope), 2 not switchable (one slope)
  UINT8 FanOffCapable; ///< 12: 1 in the PWM records of fans 2 and 3
  UINT8 Auxiliary;     ///< 13: fans 2 and 3 in PWM mode
  UINT8 Reserved[2];   ///< 14
  FAN_CURVE Standard;  ///< 16
  FAN_CURVE Turbo;     ///< 56
  FAN_CURVE Silent;    ///< 96
  FAN_CURVE FullSpeed; ///< 136
  FAN_CURVE Manual;    ///< 176
  UINT32 LowestTemperature; ///< 216
  UINT32 StartDuty;         ///< 220
} FAN_PROFILE;

#define FAN_PROFILE_COUNT 3

inline EFI_GUID gVelkFanProfileProtocolGuid = {
    0x668A01C6, 0x3A88, 0x4C0A, {0x91, 0x52, 0xA1, 0xB8, 0x3F, 0xB8, 0x41, 0x96}};

/// A NULL interface installed under this GUID asks the fan driver to calibrate.
inline EFI_GUID gVelkFanCalibrateRequestGuid = {
    0x11E1E16E, 0x6536, 0x45B2, {0xB4, 0xBD, 0x1B, 0xD9, 0x2C, 0x05, 0x16, 0xDC}};

/// Vendor GUID of FanCalibrateData and FanCalibrateFlag.
inline EFI_GUID gVelkFanCalibrateVariableGuid = {
    0x948343AC, 0xA700, 0x4FAB, {0x91, 0xC1, 0xAC, 0x27, 0xC1, 0x6A, 0x0C, 0xC3}};
