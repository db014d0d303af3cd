/*
 * Turns curve points into register writes for one fan at a time. The public writers first check
 * the protocol and the fan number, then send their bytes through a small FAN_REGS value that holds
 * both. The curve writers work out their slopes with FanSlope and finish with Commit, so the curve
 * registers have to be complete before that last step.
 */
#include "frontend/fan/FanRegisters.h"

namespace {

constexpr UINT8 kBank0 = 0;
constexpr UINT8 kBank2 = 2;
constexpr UINT8 kAutomatic = 0x80;
constexpr UINT8 kBit7 = 0x80;
constexpr UINT8 kFullDuty = 0xFF;

struct FAN_REGS {
  HWM_REGISTER_ACCESS_PROTOCOL *Hwm;
  UINT8 Fan;

  // A fan's bank-0 registers lie 8 apart and its bank-2 registers 16 apart: for fans 1 to 3, base
  // 0x60 becomes 0x60, 0x68 and 0x70, and base 0x11 becomes 0x11, 0x21 and 0x31.
  UINT8 Bank0(UINT8 Base) const { return (UINT8)(Base + 8 * (Fan - 1)); }
  UINT8 Bank2(UINT8 Base) const { return (UINT8)(Base + 16 * (Fan - 1)); }
  VOID Write(UINT8 Bank, UINT8 Register, UINT8 Value) const {
    Hwm->WriteRegister(Bank, Register, Value);
  }
  UINT8 Read(UINT8 Bank, UINT8 Register) const {
    UINT8 Value = 0;
    if (EFI_ERROR(Hwm->ReadRegister(Bank, Register, &Value))) {
      Value = 0;
    }
    return Value;
  }
  /// Sets bit 7 of a bank-0 register (read, write back).
  VOID SetBit7(UINT8 Register) const { Write(kBank0, Register, Read(kBank0, Register) | kBit7); }
  /// The fan's enable bit, then the pulse of bit 7 of 0x0A that makes the chip take the curve.
  VOID Commit() const {
    // Fans 1 to 3 have their enable bits in 0x15 to 0x17.
    SetBit7((UINT8)(0x14 + Fan));
    SetBit7(0x0A);
    Write(kBank0, 0x0A, Read(kBank0, 0x0A) & (UINT8)~kBit7);
  }
  VOID ClearSecondSlopeTail() const {
    Write(kBank2, Bank2(0x15), 0);
    Write(kBank2, Bank2(0x19), 0);
  }
  /// Where the second slope starts and what it adds to the first; then the commit.
  VOID SecondSlopeAndCommit(UINT8 Start, UINT8 Delta) const {
    // Start is in place before 0x11 gets the new Delta. Delta comes from slopes of at most 127, so
    // it never reaches bit 7.
    Write(kBank2, Bank2(0x10), Start);
    Write(kBank2, Bank2(0x13), 0);
    Write(kBank2, Bank2(0x11), Delta | kBit7);
    ClearSecondSlopeTail();
    Commit();
  }
};

// A fan outside 1 to 3 would address other registers: fan 0 would turn base 0x60 into 0x58.
BOOLEAN Usable(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan) {
  return Hwm != nullptr && Hwm->ReadRegister != nullptr && Hwm->WriteRegister != nullptr &&
         Fan >= 1 && Fan <= 3;
}

} // namespace

UINT8 FanSlope(INT32 Rise, INT32 Run) {
  if (Run <= 0) {
    return FAN_SLOPE_MAX;
  }
  if (Rise <= 0) {
    return 0;
  }
  INT32 Whole = Rise / Run;
  if (Whole >= 16) {
    return FAN_SLOPE_MAX;
  }
  // A rise of 155 over 20 degrees is 7.75: Whole is 7, 750 / 125 gives 6 eighths, and the result
  // is 56 + 6 = 62.
  INT32 Eighths = ((Rise * 1000 / Run) % 1000) / 125;
  INT32 Slope = (Whole << 3) | Eighths;
  return (UINT8)(Slope > FAN_SLOPE_MAX ? FAN_SLOPE_MAX : Slope);
}

VOID FanHwWriteControl(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 Value) {
  if (Usable(Hwm, Fan)) {
    FAN_REGS R = {Hwm, Fan};
    R.Write(kBank0, R.Bank0(0x60), Value);
  }
}

VOID FanHwWriteFullSpeed(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan) {
  if (!Usable(Hwm, Fan)) {
    return;
  }
  FAN_REGS R = {Hwm, Fan};
  R.Write(kBank0, R.Bank0(0x60), kAutomatic);
  R.Write(kBank0, R.Bank0(0x63), kFullDuty);
  R.Write(kBank2, R.Bank2(0x11), 0);
  R.ClearSecondSlopeTail();
}

VOID FanHwWriteOneSlopeCurve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 T0, UINT8 T1,
                             UINT8 D0) {
  if (!Usable(Hwm, Fan)) {
    return;
  }
  FAN_REGS R = {Hwm, Fan};
  R.Write(kBank0, R.Bank0(0x60), kAutomatic);
  R.Write(kBank0, R.Bank0(0x61), T0);
  R.Write(kBank0, R.Bank0(0x62), T1);
  R.Write(kBank0, R.Bank0(0x63), D0);
  // T0 20, T1 70 and D0 51 give 204 / 50 = 4.08, written as 32: 4 whole steps and no eighths.
  R.Write(kBank0, R.Bank0(0x64), FanSlope(kFullDuty - D0, (INT32)T1 - T0));
  R.Write(kBank0, R.Bank0(0x65), 0);
  R.Write(kBank2, R.Bank2(0x11), 0);
  R.ClearSecondSlopeTail();
  R.Commit();
}

VOID FanHwWriteTwoSlopeCurve(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 T0, UINT8 T1,
                             UINT8 T2, UINT8 D0, UINT8 D1) {
  if (!Usable(Hwm, Fan)) {
    return;
  }
  UINT8 First = FanSlope((INT32)D1 - D0, (INT32)T1 - T0);
  UINT8 Second = FanSlope(kFullDuty - D1, (INT32)T2 - T1);
  UINT8 Delta = 0;
  if (Second < First) {
    // The chip only adds to the first slope: a flatter second one becomes one straight slope.
    First = FanSlope(kFullDuty - D0, (INT32)T2 - T0);
  } else {
    // With T 20/50/70 and D 51/153, First is 3.4 (27) and Second is 5.1 (40), so Delta is 13.
    Delta = (UINT8)(Second - First);
  }
  FAN_REGS R = {Hwm, Fan};
  // Takes the previous second slope out before the first one changes.
  R.Write(kBank2, R.Bank2(0x11), 0);
  R.Write(kBank0, R.Bank0(0x60), kAutomatic);
  R.Write(kBank0, R.Bank0(0x61), T0);
  R.Write(kBank0, R.Bank0(0x62), T2);
  R.Write(kBank0, R.Bank0(0x63), D0);
  R.Write(kBank0, R.Bank0(0x64), First);
  R.Write(kBank0, R.Bank0(0x65), 0);
  R.SecondSlopeAndCommit(T1, Delta);
}

VOID FanHwWriteCurvePoints(HWM_REGISTER_ACCESS_PROTOCOL *Hwm, UINT8 Fan, UINT8 T1, UINT8 T2,
                           UINT8 T3, UINT8 D1, UINT8 D2, UINT8 D3) {
  if (!Usable(Hwm, Fan)) {
    return;
  }
  // Unlike FanSlope alone, equal or falling temperatures are caught here, whatever the duties do.
  UINT8 First = T2 > T1 ? FanSlope((INT32)D2 - D1, (INT32)T2 - T1) : FAN_SLOPE_MAX;
  UINT8 Second = T3 > T2 ? FanSlope((INT32)D3 - D2, (INT32)T3 - T2) : FAN_SLOPE_MAX;
  UINT8 Delta = 0;
  if (First > Second && T3 > T1) {
    First = FanSlope((INT32)D3 - D1, (INT32)T3 - T1);
  } else if (Second >= First) {
    Delta = (UINT8)(Second - First);
  }
  FAN_REGS R = {Hwm, Fan};
  R.Write(kBank2, R.Bank2(0x11), 0);
  R.Write(kBank0, R.Bank0(0x61), T1);
  R.Write(kBank0, R.Bank0(0x62), T3);
  R.Write(kBank0, R.Bank0(0x63), D1);
  // Bit 7 is kept as the chip has it; the slope fills the seven bits below.
  UINT8 Control = R.Read(kBank0, R.Bank0(0x64)) & kBit7;
  R.Write(kBank0, R.Bank0(0x64), Control | First);
  R.SecondSlopeAndCommit(T2, Delta);
}
