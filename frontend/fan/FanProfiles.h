/** @file
  The fans' curve records (FAN_PROFILE): built at setup entry from the
  platform's fan settings, calibration and defaults, published to other
  drivers (VELK_FAN_PROFILE_PROTOCOL), switched between DC and PWM drive and
  applied to the Super I/O. Profile changes are programmed at once and kept
  in the "RFan" varstore's cache; NVRAM sees them only when setup saves.
**/
#pragma once

#include "platform/uefi/Protocol/FanProfile.h"
#include "platform/uefi/Protocol/HwmRegisterAccess.h"

/// Fan ids (the setup questions that select each fan's mode).
#define FAN_ID_1 14
#define FAN_ID_2 15
#define FAN_ID_3 16

/// FAN_PROFILE.Profile.
#define FAN_PROFILE_STANDARD 0
#define FAN_PROFILE_SILENT 1
#define FAN_PROFILE_TURBO 2
#define FAN_PROFILE_MANUAL 3
#define FAN_PROFILE_FULL_SPEED 4

/// FAN_PROFILE.CurveKind.
#define FAN_CURVE_DC 0
#define FAN_CURVE_PWM 1
#define FAN_CURVE_FIXED 2

/// ApplyFanProfiles' drive flag: 2 is fan 1 in DC with two slopes.
#define FAN_DRIVE_DC 0
#define FAN_DRIVE_PWM 1
#define FAN_DRIVE_FAN1_DC 2

/// "RFan": 18 bytes per fan.
#define RFAN_BYTES_PER_FAN 18
#define RFAN_MODE 0
#define RFAN_PROFILE 1
#define RFAN_LOW_LIMIT 4
#define RFAN_UPPER_TEMP 5
#define RFAN_UPPER_DUTY 6
#define RFAN_MIDDLE_TEMP_DC 7
#define RFAN_MIDDLE_DUTY_DC 9
#define RFAN_LOWER_TEMP_DC 11
#define RFAN_LOWER_DUTY_DC 13
#define RFAN_AUXILIARY 15
/// "RFan" control modes.
#define RFAN_MODE_DISABLED 0
#define RFAN_MODE_AUTOMATIC 1
#define RFAN_MODE_PWM 2
#define RFAN_MODE_DC 3

/// The hottest point of the manual curve.
#define FAN_MANUAL_MAX_TEMPERATURE 75
#define FAN_START_DUTY_PWM 153
#define FAN_START_DUTY_DC 51

/// The chipset registers that switch fans 2 and 3 between PWM and DC drive.
#define FAN_DRIVE_SWITCH_REGISTER 0xFEC30000
#define FAN_DRIVE_SWITCH_REGISTER2 0xFEC30008

/// The six templates: fan 1 DC, fan 1 PWM, fan 2 DC, fan 2 PWM, fan 3 DC, fan 3 PWM.
extern FAN_PROFILE gFanTemplates[2 * FAN_PROFILE_COUNT];
/// The active records, one per fan (the profile protocol's interface).
extern FAN_PROFILE gActiveFanProfiles[FAN_PROFILE_COUNT];

/// (int)(percent x 255.0 / 100.0 + 0.5).
UINT32 FanPercentToDuty(UINT32 Percent);
/// (int)(duty x 100.0 / 255.0 + 0.5).
UINT32 FanDutyToPercent(UINT32 Duty);

/**
  Builds the templates and the active records from "RFan", "RFanConfig"
  (through the setup services), the calibration and "SetupHWMFeatures",
  sets the fan count of the board information to 3 and publishes the active
  records (installed once, reinstalled on later loads so that listeners see
  the new curves).
**/
VOID LoadFanCalibration(VOID);

/**
  The manual curve's rules: T0 is the lowest temperature, each next point
  at least 5 degrees above the lowest, T4 at most 75 and the points below
  it in order with 5 degrees between them.
**/
VOID ClampFanCurve(UINT32 Temperature[5], UINT32 Lowest);

/**
  Copies a fan's PWM (Pwm TRUE) or DC template into its active record; fans
  2 and 3 also switch their header's drive type in the chipset. Other fan
  ids do nothing.
**/
VOID SetFanControlMode(UINT32 FanId, BOOLEAN Pwm);

/**
  Stores a fan's profile choice in the "RFan" cache and programs the Super
  I/O from the fan's selected template. Without the setup services or
  "RFan" nothing happens; without the register-access protocol nothing is
  written to the hardware.

  @param Points  Manual profile: T0-T4 then D0-D4 (duty units).
  @param Drive   FAN_DRIVE_DC, FAN_DRIVE_PWM or FAN_DRIVE_FAN1_DC.
**/
VOID ApplyFanProfiles(UINT32 FanId, UINT32 Profile, const UINT32 Points[10], UINT32 Drive,
                      UINT8 Auxiliary);

/// One per fan: programs Record's curve for Profile through Hwm.
VOID ProgramFan1Curve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, const FAN_PROFILE *Record, UINT32 Profile,
                      UINT8 Auxiliary);
VOID ProgramFan2Curve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, const FAN_PROFILE *Record, UINT32 Profile,
                      UINT8 Auxiliary);
VOID ProgramFan3Curve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, const FAN_PROFILE *Record, UINT32 Profile,
                      UINT8 Auxiliary);
