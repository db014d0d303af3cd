/*
 * Builds fan curves from setup variables, publishes the active ones as a protocol and writes a
 * chosen curve to the fan controller. Each fan has a DC and a PWM template; LoadFanCalibration
 * fills both, clamps the manual curves and copies the selected template into gActiveFanProfiles.
 * ApplyFanProfiles takes a user's choice, records it in the "RFan" data and the active record, and
 * then programs the chip through ProgramFanCurve. Templates are built on first use by whichever
 * entry point runs first. Fans are indexed from 0 in the arrays but numbered from 1 towards the
 * registers.
 */
#include "frontend/fan/FanProfiles.h"

#include "frontend/board/BoardInfo.h"
#include "frontend/fan/FanRegisters.h"
#include "frontend/services/SetupServices.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/SetupVariable.h"

// Two per fan, DC then PWM: the second fan's PWM template is 2 * 1 + 1 = 3.
FAN_PROFILE gFanTemplates[2 * FAN_PROFILE_COUNT];
// Copies of templates, not references. This array is itself the published interface, so writes to
// it are visible to users of the protocol at once.
FAN_PROFILE gActiveFanProfiles[FAN_PROFILE_COUNT];

namespace {

BOOLEAN mTemplatesBuilt = FALSE;
EFI_HANDLE mProfileHandle = nullptr;

// The position in this table is the index K used for the other per-fan arrays and for the offsets
// into "RFan".
constexpr UINT32 kFanIds[FAN_PROFILE_COUNT] = {FAN_ID_1, FAN_ID_2, FAN_ID_3};
/// The "SetupHWMFeatures" byte that says a fan is a PWM fan.
constexpr UINTN kPwmFeatureByte[FAN_PROFILE_COUNT] = {0, 2, 3};
// Must stay above the largest index in kPwmFeatureByte, which is 3.
constexpr UINTN kHwmFeaturesSize = 7;
// Six base curves of 9 bytes fill 0 to 53, the turbo shifts 54 to 63 and the silent shifts 64 to
// 73, which makes 74.
constexpr UINTN kRFanConfigSize = 74;
// Five temperatures followed by four duties; the fifth duty is not stored because SetCurve fixes
// it at 255.
constexpr UINTN kCurveBytes = 9;
constexpr UINTN kTurboDecrements = 54; ///< DC; PWM 5 bytes later
constexpr UINTN kSilentIncrements = 64;
/// Fan 2 and 3's drive-type bits in the chipset switch registers.
constexpr UINT32 kDriveSwitchBit[FAN_PROFILE_COUNT] = {0, 1u << 3, 1u << 4};

/// A byte of a variable's data, 0 past its end.
struct BYTES {
  const UINT8 *Data;
  UINTN Size;
  // Missing or short variables read as zeros, so the loading code needs no length checks of its
  // own.
  UINT8 operator[](UINTN Index) const { return Data != nullptr && Index < Size ? Data[Index] : 0; }
};

// Gives -1 for an unknown id; callers must test for that before using the result as an array
// index.
INTN FanIndex(UINT32 FanId) {
  for (UINTN K = 0; K < FAN_PROFILE_COUNT; K++) {
    if (kFanIds[K] == FanId) {
      return (INTN)K;
    }
  }
  return -1;
}

FAN_PROFILE &Template(UINTN Fan, BOOLEAN Pwm) {
  return gFanTemplates[2 * Fan + (Pwm ? 1 : 0)];
}

VOID BuildTemplates(VOID) {
  // Fields not set below start at zero, and the manual and shifted curves stay zero until LoadFan
  // fills them.
  ZeroMem(gFanTemplates, sizeof(gFanTemplates));
  for (UINTN K = 0; K < FAN_PROFILE_COUNT; K++) {
    for (UINTN Pwm = 0; Pwm < 2; Pwm++) {
      FAN_PROFILE &T = Template(K, Pwm != 0);
      T.FanId = kFanIds[K];
      T.CurveKind = Pwm != 0 ? FAN_CURVE_PWM : FAN_CURVE_DC;
      // Only the PWM templates of the second and third fan are marked as able to stop.
      T.FanOffCapable = Pwm != 0 && K != 0 ? 1 : 0;
      // Duty is 255 at all five points, so the fan runs at full speed whatever the temperature.
      T.FullSpeed.Temperature[0] = 0;
      for (UINTN I = 1; I < 5; I++) {
        T.FullSpeed.Temperature[I] = 100;
      }
      for (UINTN I = 0; I < 5; I++) {
        T.FullSpeed.Duty[I] = 255;
      }
      T.StartDuty = Pwm != 0 ? FAN_START_DUTY_PWM : FAN_START_DUTY_DC;
    }
  }
  mTemplatesBuilt = TRUE;
}

/// Reads a variable into Buffer (up to Size bytes); the bytes read, 0 when it cannot be read.
UINTN ReadVariable(const CHAR16 *Name, EFI_GUID *Guid, UINT8 *Buffer, UINTN Size) {
  UINTN Got = Size;
  // GetVariable fails when the variable is larger than the buffer, so a longer one counts as
  // unreadable. A shorter one succeeds with its real size, which is why callers compare the result
  // with the size they expect.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Got, Buffer))) {
    return 0;
  }
  return Got;
}

/// A base curve with its temperatures moved by Sign x the shift bytes; a
/// temperature never goes below 0 (an unsigned wrap would make it the hottest).
VOID SetCurve(FAN_CURVE &Curve, BYTES Base, UINTN At, BYTES Shift, UINTN ShiftAt, INT32 Sign) {
  for (UINTN I = 0; I < 5; I++) {
    // Computed signed so that the result can be tested before it is stored. A base of 40 with a
    // shift of 10 and Sign -1 gives 30; a base of 5 gives -5, stored as 0. Sign 0 leaves the base
    // unchanged.
    INT32 T = (INT32)Base[At + I] + Sign * (INT32)Shift[ShiftAt + I];
    Curve.Temperature[I] = T < 0 ? 0 : (UINT32)T;
  }
  for (UINTN I = 0; I < 4; I++) {
    Curve.Duty[I] = Base[At + 5 + I];
  }
  Curve.Duty[4] = 255;
}

/// Whether fan K's active record runs the PWM template.
BOOLEAN SelectedPwm(UINTN K, BYTES RFan, const UINT8 *HwmFeatures) {
  UINT8 Mode = RFan[RFAN_BYTES_PER_FAN * K + RFAN_MODE];
  // An explicit PWM mode wins. Disabled and automatic fall back on the feature byte, and without
  // that variable they mean DC, as do the remaining modes.
  return Mode == RFAN_MODE_PWM || ((Mode == RFAN_MODE_DISABLED || Mode == RFAN_MODE_AUTOMATIC) &&
                                   HwmFeatures != nullptr && HwmFeatures[kPwmFeatureByte[K]] == 1);
}

VOID LoadFan(UINTN K, BYTES RFan, BYTES Config, const UINT8 *CalData, const UINT32 *CalFlags,
             const UINT8 *HwmFeatures) {
  UINTN R = RFAN_BYTES_PER_FAN * K;
  UINT8 Mode = RFan[R + RFAN_MODE];
  BOOLEAN Pwm = SelectedPwm(K, RFan, HwmFeatures);
  // Both templates are filled, not just the selected one, so that SetFanControlMode can switch the
  // drive later without reading the variables again.
  for (UINTN Kind = 0; Kind < 2; Kind++) {
    BOOLEAN IsPwm = Kind != 0;
    FAN_PROFILE &T = Template(K, IsPwm);
    // Mode "disabled" is how full speed is stored; ApplyFanProfiles writes it that way and leaves
    // the profile byte as it was.
    T.Profile = Mode != RFAN_MODE_DISABLED ? RFan[R + RFAN_PROFILE] : FAN_PROFILE_FULL_SPEED;
    if (K == 0) {
      // Set again on each load, which undoes the DC curve kind that ApplyFanProfiles may have
      // given the first fan.
      T.CurveKind = FAN_CURVE_FIXED;
    }
    T.Auxiliary = IsPwm && K != 0 ? RFan[R + RFAN_AUXILIARY] : 0;
    // The calibrated percentage was measured for one drive: flag 1 means PWM and 2 means DC. It is
    // used only when the flag matches the selected drive; otherwise the default applies. The
    // template of the other drive keeps its present start duty.
    if (IsPwm == Pwm) {
      UINT32 Wanted = IsPwm ? 1 : 2;
      T.StartDuty = CalData != nullptr && CalFlags[K] == Wanted
                        ? FanPercentToDuty(CalData[K])
                        : (IsPwm ? FAN_START_DUTY_PWM : FAN_START_DUTY_DC);
    }
    // For the second fan's PWM curve this is 9 * (2 * 1 + 1) = 27. The shifts used below depend on
    // the drive only, so the three fans share them.
    UINTN Base = kCurveBytes * (2 * K + Kind);
    SetCurve(T.Standard, Config, Base, Config, 0, 0);
    SetCurve(T.Turbo, Config, Base, Config, kTurboDecrements + 5 * Kind, -1);
    SetCurve(T.Silent, Config, Base, Config, kSilentIncrements + 5 * Kind, 1);
    // Lower and middle points are stored as DC and PWM pairs, and Pick chooses between them; the
    // upper point has one byte for both drives.
    UINTN Pick = IsPwm ? 1 : 0;
    T.Manual.Temperature[0] = T.LowestTemperature;
    T.Manual.Temperature[1] = RFan[R + RFAN_LOWER_TEMP_DC + Pick];
    T.Manual.Temperature[2] = RFan[R + RFAN_MIDDLE_TEMP_DC + Pick];
    T.Manual.Temperature[3] = RFan[R + RFAN_UPPER_TEMP];
    T.Manual.Temperature[4] = FAN_MANUAL_MAX_TEMPERATURE;
    // Needs the StartDuty chosen above, so this must stay after it.
    T.Manual.Duty[0] = T.StartDuty;
    T.Manual.Duty[1] = FanPercentToDuty(RFan[R + RFAN_LOWER_DUTY_DC + Pick]);
    T.Manual.Duty[2] = FanPercentToDuty(RFan[R + RFAN_MIDDLE_DUTY_DC + Pick]);
    T.Manual.Duty[3] = FanPercentToDuty(RFan[R + RFAN_UPPER_DUTY]);
    T.Manual.Duty[4] = 255;
  }
}

VOID PublishProfiles(VOID) {
  // A failed first install leaves the handle null, and the next load tries again.
  if (mProfileHandle == nullptr) {
    EFI_HANDLE Handle = nullptr;
    if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &gVelkFanProfileProtocolGuid,
                                                 EFI_NATIVE_INTERFACE, gActiveFanProfiles))) {
      mProfileHandle = Handle;
    }
    return;
  }
  // Same interface, new curves: listeners of the GUID hear of the reload.
  gBS->ReinstallProtocolInterface(mProfileHandle, &gVelkFanProfileProtocolGuid, gActiveFanProfiles,
                                  gActiveFanProfiles);
}

// Register and variable fields are one byte wide; a larger value is held at 255 rather than
// wrapped to a small one.
UINT8 Byte(UINT32 Value) {
  return (UINT8)(Value > 255 ? 255 : Value);
}

VOID ProgramFanCurve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, const FAN_PROFILE *Record,
                     UINT32 Profile, UINT8 Auxiliary) {
  if (Hwm == nullptr || Record == nullptr) {
    return;
  }
  const FAN_CURVE *Curve = nullptr;
  switch (Profile) {
  case FAN_PROFILE_STANDARD:
    Curve = &Record->Standard;
    break;
  case FAN_PROFILE_SILENT:
    Curve = &Record->Silent;
    break;
  case FAN_PROFILE_TURBO:
    Curve = &Record->Turbo;
    break;
  case FAN_PROFILE_MANUAL: {
    const FAN_CURVE &M = Record->Manual;
    // Only the three middle points are passed on. The first and last points of a manual curve are
    // not sent from here.
    FanHwWriteCurvePoints(Hwm, Fan, Byte(M.Temperature[1]), Byte(M.Temperature[2]),
                          Byte(M.Temperature[3]), Byte(M.Duty[1]), Byte(M.Duty[2]),
                          Byte(M.Duty[3]));
    UINT8 Control = 0x80;
    // The second and third fan can take the lower temperature as their control value instead of
    // 0x80; the first fan keeps 0x80 whatever Auxiliary says.
    if (Fan != 1 && Auxiliary == 1) {
      Control = Byte(M.Temperature[1]);
    }
    FanHwWriteControl(Hwm, Fan, Control);
    return;
  }
  case FAN_PROFILE_FULL_SPEED:
    FanHwWriteFullSpeed(Hwm, Fan);
    return;
  default:
    return;
  }
  const UINT32 *T = Curve->Temperature;
  const UINT32 *D = Curve->Duty;
  // Only the DC kind uses three temperatures and two duties. PWM and the first fan's fixed kind
  // both take the single-slope form with two temperatures and one duty.
  if (Record->CurveKind == FAN_CURVE_DC) {
    FanHwWriteTwoSlopeCurve(Hwm, Fan, Byte(T[0]), Byte(T[1]), Byte(T[2]), Byte(D[0]), Byte(D[1]));
  } else {
    FanHwWriteOneSlopeCurve(Hwm, Fan, Byte(T[0]), Byte(T[1]), Byte(D[0]));
  }
}

HWM_REGISTER_ACCESS_PROTOCOL *LocateRegisterAccess(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gHwmRegisterAccessProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<HWM_REGISTER_ACCESS_PROTOCOL *>(Interface);
}

} // namespace

// Rounded to nearest in integers: the same results as x 255.0 / 100.0 + 0.5
// truncated, without floating point in the firmware.
UINT32 FanPercentToDuty(UINT32 Percent) {
  return (Percent * 255 + 50) / 100;
}

UINT32 FanDutyToPercent(UINT32 Duty) {
  // Adding 255, half the divisor, rounds to nearest: 128 gives 25855 / 510 = 50, the percentage it
  // came from.
  return (Duty * 200 + 255) / 510;
}

// The first pass raises points to a rising floor, the second lowers them from the top so that
// points 1, 2 and 3 end up 5 degrees apart. With Lowest 20, points 60, 50, 40 and both the last
// point and the maximum above 40, point 3 stays 40, point 2 becomes 35 and point 1 becomes 30.
// Points 3 and 4 may be equal.
VOID ClampFanCurve(UINT32 Temperature[5], UINT32 Lowest) {
  UINT32 *T = Temperature;
  T[0] = Lowest;
  for (UINT32 I = 1; I < 5; I++) {
    UINT32 Floor = Lowest + 5 * (I - 1);
    T[I] = T[I] > Floor ? T[I] : Floor;
  }
  T[4] = T[4] < FAN_MANUAL_MAX_TEMPERATURE ? T[4] : FAN_MANUAL_MAX_TEMPERATURE;
  T[3] = T[3] < T[4] ? T[3] : T[4];
  // Unsigned on purpose: a point too close to 0 to leave 5 degrees keeps its value.
  T[2] = T[2] < T[3] - 5 ? T[2] : T[3] - 5;
  T[1] = T[1] < T[2] - 5 ? T[1] : T[2] - 5;
}

VOID LoadFanCalibration(VOID) {
  if (!mTemplatesBuilt) {
    BuildTemplates();
  }
  BYTES RFan = {nullptr, 0};
  BYTES Config = {nullptr, 0};
  UINT8 *Found = nullptr;
  UINTN Size = 0;
  if (!EFI_ERROR(SetupServicesFindVariable(u"RFan", &gOrnSetupVariableGuid, &Found, &Size))) {
    RFan = {Found, Size};
  }
  if (!EFI_ERROR(SetupServicesFindVariable(u"RFanConfig", &gOrnSetupVariableGuid, &Found, &Size))) {
    Config = {Found, Size < kRFanConfigSize ? Size : kRFanConfigSize};
  }
  UINT8 CalData[FAN_PROFILE_COUNT] = {};
  BOOLEAN HaveCalData = ReadVariable(u"FanCalibrateData", &gVelkFanCalibrateVariableGuid, CalData,
                                     sizeof(CalData)) == sizeof(CalData);
  UINT32 CalFlags[FAN_PROFILE_COUNT] = {};
  if (ReadVariable(u"FanCalibrateFlag", &gVelkFanCalibrateVariableGuid,
                   reinterpret_cast<UINT8 *>(CalFlags), sizeof(CalFlags)) != sizeof(CalFlags)) {
    // Clears whatever a short read left behind. Flag 0 matches neither drive, so the default start
    // duty is used.
    ZeroMem(CalFlags, sizeof(CalFlags));
  }
  UINT8 HwmFeatures[kHwmFeaturesSize] = {};
  BOOLEAN HaveFeatures = ReadVariable(u"SetupHWMFeatures", &gOrnSetupVariableGuid, HwmFeatures,
                                      sizeof(HwmFeatures)) == sizeof(HwmFeatures);

  BoardInfoOps.FanCount = FAN_PROFILE_COUNT;
  for (UINTN K = 0; K < FAN_PROFILE_COUNT; K++) {
    LoadFan(K, RFan, Config, HaveCalData ? CalData : nullptr, CalFlags,
            HaveFeatures ? HwmFeatures : nullptr);
  }
  // Must run before the copy below, or the published records would carry unclamped manual curves.
  for (FAN_PROFILE &T : gFanTemplates) {
    ClampFanCurve(T.Manual.Temperature, T.LowestTemperature);
  }
  for (UINTN K = 0; K < FAN_PROFILE_COUNT; K++) {
    gActiveFanProfiles[K] = Template(K, SelectedPwm(K, RFan, HaveFeatures ? HwmFeatures : nullptr));
  }
  // Last, so that listeners woken by the reinstall already find the new curves.
  PublishProfiles();
}

VOID SetFanControlMode(UINT32 FanId, BOOLEAN Pwm) {
  INTN K = FanIndex(FanId);
  if (K < 0) {
    return;
  }
  if (!mTemplatesBuilt) {
    BuildTemplates();
  }
  // Replaces the whole active record, its Profile included, with the template of the new drive.
  gActiveFanProfiles[K] = Template((UINTN)K, Pwm);
  UINT32 Bit = kDriveSwitchBit[K];
  // The first fan has no bit in the switch registers, so for it only the record changes.
  if (Bit == 0) {
    return;
  }
  UINT32 First = MmioRead32(FAN_DRIVE_SWITCH_REGISTER);
  // Both registers are read, changed and written back to keep the other bits. PWM sets the bit in
  // the first register and clears it in the second; DC only clears it in the first.
  if (Pwm) {
    MmioWrite32(FAN_DRIVE_SWITCH_REGISTER, First | Bit);
    MmioWrite32(FAN_DRIVE_SWITCH_REGISTER2, MmioRead32(FAN_DRIVE_SWITCH_REGISTER2) & ~Bit);
  } else {
    MmioWrite32(FAN_DRIVE_SWITCH_REGISTER, First & ~Bit);
  }
}

// Points holds five temperatures followed by five duties in the 0 to 255 scale. The "RFan" bytes
// are changed in place through the pointer from SetupServicesFindVariable; this function does not
// write the variable itself.
VOID ApplyFanProfiles(UINT32 FanId, UINT32 Profile, const UINT32 Points[10], UINT32 Drive,
                      UINT8 Auxiliary) {
  HWM_REGISTER_ACCESS_PROTOCOL *Hwm = LocateRegisterAccess();
  UINT8 *RFan = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(SetupServicesFindVariable(u"RFan", &gOrnSetupVariableGuid, &RFan, &Size))) {
    return;
  }
  INTN K = FanIndex(FanId);
  UINTN R = RFAN_BYTES_PER_FAN * (UINTN)K;
  // K is tested first, so the offset computed from -1 is never used. The size test then covers all
  // of this fan's bytes.
  if (K < 0 || Size < R + RFAN_BYTES_PER_FAN) {
    return;
  }
  if (!mTemplatesBuilt) {
    BuildTemplates();
  }
  // The first fan's curve kind is normally fixed; this drive value turns its DC template into a
  // real DC curve, so the two-slope form is programmed. From there on it is treated as ordinary
  // DC.
  if (K == 0 && Drive == FAN_DRIVE_FAN1_DC) {
    Template(0, FALSE).CurveKind = FAN_CURVE_DC;
    Drive = FAN_DRIVE_DC;
  }
  BOOLEAN Pwm = Drive == FAN_DRIVE_PWM;
  FAN_PROFILE &Selected = Template((UINTN)K, Pwm);
  FAN_PROFILE &Active = gActiveFanProfiles[K];
  if (Profile != FAN_PROFILE_FULL_SPEED) {
    RFan[R + RFAN_MODE] = Pwm ? RFAN_MODE_PWM : RFAN_MODE_DC;
  }
  Active.Profile = Profile;
  if (Profile <= FAN_PROFILE_TURBO) {
    RFan[R + RFAN_PROFILE] = (UINT8)Profile;
  } else if (Profile == FAN_PROFILE_FULL_SPEED) {
    RFan[R + RFAN_MODE] = RFAN_MODE_DISABLED;
  } else if (Profile == FAN_PROFILE_MANUAL && Points != nullptr) {
    if (K != 0 && Pwm) {
      RFan[R + RFAN_AUXILIARY] = Auxiliary;
      Active.Auxiliary = Auxiliary;
    }
    for (UINTN I = 0; I < 5; I++) {
      // The template gets the points as well as the active record, because the chip is programmed
      // from Selected below.
      Selected.Manual.Temperature[I] = Active.Manual.Temperature[I] = Points[I];
      Selected.Manual.Duty[I] = Active.Manual.Duty[I] = Points[5 + I];
    }
    RFan[R + RFAN_PROFILE] = FAN_PROFILE_MANUAL;
    UINTN Pick = Pwm ? 1 : 0;
    RFan[R + RFAN_LOWER_TEMP_DC + Pick] = Byte(Points[1]);
    RFan[R + RFAN_MIDDLE_TEMP_DC + Pick] = Byte(Points[2]);
    RFan[R + RFAN_UPPER_TEMP] =
        Byte(Points[3] > FAN_MANUAL_MAX_TEMPERATURE ? FAN_MANUAL_MAX_TEMPERATURE : Points[3]);
    UINT32 Start = Selected.StartDuty;
    // The stored lower duty never falls below the start duty. With a start duty of 77, a point of
    // 100 is stored as 39 percent and a point of 50 as 30 percent.
    RFan[R + RFAN_LOWER_DUTY_DC + Pick] =
        Byte(FanDutyToPercent(Points[6] > Start ? Points[6] : Start));
    RFan[R + RFAN_MIDDLE_DUTY_DC + Pick] = Byte(FanDutyToPercent(Points[7]));
    UINT32 Upper = FanDutyToPercent(Points[8]);
    // An upper duty below the start duty is stored as 100 percent, not raised to the start duty
    // like the lower one.
    RFan[R + RFAN_UPPER_DUTY] = Byte(Points[8] < Start || Upper > 100 ? 100 : Upper);
  }
  if (Hwm == nullptr) {
    return; // the choice is kept; the chip is not written through a missing interface
  }
  // Auxiliary applies to PWM only; with DC the manual curve gets the control value 0x80.
  UINT8 Aux = Pwm ? Auxiliary : 0;
  switch (K) {
  case 0:
    ProgramFan1Curve(Hwm, &Selected, Profile, Aux);
    break;
  case 1:
    ProgramFan2Curve(Hwm, &Selected, Profile, Aux);
    break;
  default:
    ProgramFan3Curve(Hwm, &Selected, Profile, Aux);
    break;
  }
}

// The three wrappers differ only in the register-side fan number, 1 to 3, which is K + 1. A null
// Hwm or Record writes nothing.
VOID ProgramFan1Curve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, const FAN_PROFILE *Record, UINT32 Profile,
                      UINT8 Auxiliary) {
  ProgramFanCurve(Hwm, 1, Record, Profile, Auxiliary);
}

VOID ProgramFan2Curve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, const FAN_PROFILE *Record, UINT32 Profile,
                      UINT8 Auxiliary) {
  ProgramFanCurve(Hwm, 2, Record, Profile, Auxiliary);
}

VOID ProgramFan3Curve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, const FAN_PROFILE *Record, UINT32 Profile,
                      UINT8 Auxiliary) {
  ProgramFanCurve(Hwm, 3, Record, Profile, Auxiliary);
}
