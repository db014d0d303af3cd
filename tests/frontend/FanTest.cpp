// Fan profiles: loading them from the platform's settings and calibration,
// the manual curve's clamp, applying a profile, and each Super I/O writer's
// register trace against the one recorded from the chip's programming
// sequence.
#include "platform/uefi/Protocol/FanProfile.h"
#include "frontend/fan/FanRegisters.h"
#include "tests/frontend/BoardFixture.h"

namespace {

using board_test::BoardTest;
using board_test::kRFanIndex;
using board_test::kSetupGuid;
using sim::HwmWrite;

// Both calibration variables, the percent bytes and the flags, are stored under this one GUID, so
// a change here moves them together.
constexpr EFI_GUID kCalibrateGuid = {
    0x948343AC, 0xA700, 0x4FAB, {0x91, 0xC1, 0xAC, 0x27, 0xC1, 0x6A, 0x0C, 0xC3}};

// ---- loading --------------------------------------------------------------------------

struct LoadCase {
  // Becomes the suffix of the generated test's name, so it has to be unique among the cases and
  // hold only letters, digits and underscores.
  const char *Name;
  // Edits the settings before the fixture stores them. RFan holds 18 bytes per fan, so fan 2
  // starts at byte 18 and fan 3 at byte 36.
  void (*Arrange)(BoardTest &Test, std::vector<uint8_t> &RFan, std::vector<uint8_t> &Config);
  // Index into gActiveFanProfiles, counted from 0: the value 1 means fan 2.
  UINTN Fan;
  UINT32 Profile, CurveKind, StartDuty;
  UINT8 Auxiliary;
  std::vector<UINT32> Standard, Turbo, Silent, Manual; ///< temperatures; empty: not checked
};

// Only byte 2, fan 2's entry, is set. The loader consults it when the fan's mode is automatic: 1
// selects PWM, and without the variable the fan counts as DC.
void PutHwmFeatures(uint8_t Fan2) {
  std::vector<uint8_t> F(7, 0);
  F[2] = Fan2;
  ASSERT_EQ(sim::PutVariable(u"SetupHWMFeatures", kSetupGuid, support::kNvBsRt, F), EFI_SUCCESS);
}

// One percent byte and one 32-bit flag per fan, in fan order. Flags must hold at least three
// entries, because the copy reads 12 bytes whatever the vector's size.
void PutCalibration(std::vector<uint8_t> Percent, std::vector<uint32_t> Flags) {
  std::vector<uint8_t> FlagBytes(12);
  std::memcpy(FlagBytes.data(), Flags.data(), 12);
  ASSERT_EQ(sim::PutVariable(u"FanCalibrateData", kCalibrateGuid, support::kNvBsRt, Percent),
            EFI_SUCCESS);
  ASSERT_EQ(sim::PutVariable(u"FanCalibrateFlag", kCalibrateGuid, support::kNvBsRt, FlagBytes),
            EFI_SUCCESS);
}

// The initializers are positional: fan, profile, curve kind, start duty, auxiliary byte, then the
// Standard, Turbo, Silent and Manual temperatures. Swapped neighbours of the same type still
// compile, so a new case must keep this order.
const LoadCase kLoadCases[] = {
    {"AutomaticWithoutHwmFeaturesIsDc",
     [](BoardTest &, auto &R, auto &) {
       // Byte 0 of a fan's record is its mode (0 disabled, 1 automatic, 2 PWM, 3 DC) and byte 1
       // its profile.
       R[18] = 1;
       R[19] = 2;
     },
     1,
     2,
     FAN_CURVE_DC,
     FAN_START_DUTY_DC,
     0,
     {},
     {},
     {},
     {}},
    {"DisabledIsFullSpeedWhateverTheProfile",
     [](BoardTest &, auto &R, auto &) {
       // The stored profile 2 must not show through: mode 0 overrides it with full speed.
       R[18] = 0;
       R[19] = 2;
     },
     1,
     FAN_PROFILE_FULL_SPEED,
     FAN_CURVE_DC,
     FAN_START_DUTY_DC,
     0,
     {},
     {},
     {},
     {}},
    {"PwmWithoutCalibrationStartsAt60Percent",
     [](BoardTest &, auto &R, auto &) {
       R[18] = 2;
       R[19] = 1;
       // Byte 15 of the fan's record is loaded unchanged into the Auxiliary field.
       R[18 + 15] = 1;
     },
     1,
     1,
     FAN_CURVE_PWM,
     FAN_START_DUTY_PWM,
     1,
     {},
     {},
     {},
     {}},
    {"AutomaticPwmFanByHwmFeatures",
     [](BoardTest &, auto &R, auto &) {
       R[18] = 1;
       PutHwmFeatures(1);
     },
     1,
     0,
     FAN_CURVE_PWM,
     FAN_START_DUTY_PWM,
     0,
     {},
     {},
     {},
     {}},
    {"CalibratedPwmStartDuty",
     [](BoardTest &, auto &R, auto &) {
       R[18] = 2;
       // Fan 2 takes the second percentage: 30 * 255 / 100 = 76.5, rounded up to the expected 77.
       PutCalibration({20, 30, 40}, {1, 1, 1});
     },
     1,
     0,
     FAN_CURVE_PWM,
     77,
     0,
     {},
     {},
     {},
     {}},
    {"DcCalibrationDoesNotServeAPwmFan",
     [](BoardTest &, auto &R, auto &) {
       R[18] = 2;
       // Flag 2 marks a result measured in DC and flag 1 one measured in PWM. Fan 2 runs in PWM
       // here, so its 30 percent is ignored and the default start duty stays.
       PutCalibration({20, 30, 40}, {2, 2, 2});
     },
     1,
     0,
     FAN_CURVE_PWM,
     FAN_START_DUTY_PWM,
     0,
     {},
     {},
     {},
     {}},
    {"Fan1IsNotSwitchable",
     [](BoardTest &, auto &R, auto &) { R[0] = 3; },
     0,
     0,
     FAN_CURVE_FIXED,
     FAN_START_DUTY_DC,
     0,
     {},
     {},
     {},
     {}},
    {"CurvesFromTheBaseCurveAndItsShifts",
     [](BoardTest &, auto &R, auto &C) {
       R[36] = 3; // fan 3, DC: template 4
       // A template is nine bytes: temperatures T0 to T4, then duties D0 to D3. The fifth duty is
       // not stored; the test expects 255 for it.
       const uint8_t Base[9] = {30, 40, 50, 60, 70, 60, 100, 150, 200};
       std::memcpy(&C[9 * 4], Base, 9);
       const uint8_t Turbo[5] = {5, 5, 10, 10, 35}; // the last would go below 0
       // Turbo subtracts its shifts from the base temperatures, so it reaches each duty earlier:
       // 30 - 5 = 25 and 60 - 10 = 50.
       std::memcpy(&C[54], Turbo, 5);
       const uint8_t Silent[5] = {2, 4, 6, 8, 10};
       // Silent adds its shifts instead, so the fan speeds up later: 30 + 2 = 32 and 70 + 10 = 80.
       std::memcpy(&C[64], Silent, 5);
     },
     2,
     0,
     FAN_CURVE_DC,
     FAN_START_DUTY_DC,
     0,
     {30, 40, 50, 60, 70},
     {25, 35, 40, 50, 35},
     {32, 44, 56, 68, 80},
     {}},
    {"ManualCurveIsClamped",
     [](BoardTest &, auto &R, auto &) {
       R[18] = 3;
       // The points are too close together and are spread downwards from T3: 14 stays, T2 becomes
       // 14 - 5 = 9 and T1 becomes 9 - 5 = 4.
       R[18 + 11] = 10; // T1 (DC)
       R[18 + 7] = 12;  // T2
       R[18 + 5] = 14;  // T3
     },
     1,
     0,
     FAN_CURVE_DC,
     FAN_START_DUTY_DC,
     0,
     {},
     {},
     {},
     {0, 4, 9, 14, 75}},
};

class FanLoading : public BoardTest, public ::testing::WithParamInterface<LoadCase> {
protected:
  void PutVariables() override {
    // The arrangement has to come first: the base call stores the arrays, and later edits would
    // not reach the variables.
    GetParam().Arrange(*this, RFan, RFanConfig);
    BoardTest::PutVariables();
  }
};

std::vector<UINT32> Temps(const FAN_CURVE &C) {
  return std::vector<UINT32>(C.Temperature, C.Temperature + 5);
}

// Runs the loader once per case and checks the published record. Some expectations hold for every
// case, such as the full speed curve and a manual curve that begins at the start duty and ends at
// 255.
TEST_P(FanLoading, BuildsTheActiveRecord) {
  const LoadCase &C = GetParam();
  LoadFanCalibration();
  const FAN_PROFILE &P = gActiveFanProfiles[C.Fan];
  // Fan ids start at 14, so index 2 carries id 16.
  EXPECT_EQ(P.FanId, 14 + C.Fan);
  EXPECT_EQ(P.Profile, C.Profile);
  EXPECT_EQ(P.CurveKind, C.CurveKind);
  EXPECT_EQ(P.StartDuty, C.StartDuty);
  EXPECT_EQ(P.Auxiliary, C.Auxiliary);
  EXPECT_EQ(P.Manual.Duty[0], C.StartDuty);
  EXPECT_EQ(P.Manual.Duty[4], 255u);
  EXPECT_EQ(Temps(P.FullSpeed), (std::vector<UINT32>{0, 100, 100, 100, 100}));
  // An empty Standard list skips the Turbo and Silent checks as well, so a case has to give all
  // three or none.
  if (!C.Standard.empty()) {
    EXPECT_EQ(Temps(P.Standard), C.Standard);
    EXPECT_EQ(Temps(P.Turbo), C.Turbo);
    EXPECT_EQ(Temps(P.Silent), C.Silent);
    EXPECT_EQ(P.Standard.Duty[3], 200u);
    EXPECT_EQ(P.Turbo.Duty[4], 255u);
  }
  if (!C.Manual.empty()) {
    EXPECT_EQ(Temps(P.Manual), C.Manual);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FanLoading, ::testing::ValuesIn(kLoadCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// T1 to T3 keep 5 degrees between neighbours and nothing passes 75. Crowded points are pushed down
// from the top (80, 80, 80 gives 65, 70, 75), while points under the lowest value are raised from
// the bottom (20, 25, 30, 35). T0 always takes the lowest value itself.
TEST(FanClamp, KeepsTheManualCurveInOrder) {
  struct {
    std::vector<UINT32> In;
    UINT32 Lowest;
    std::vector<UINT32> Out;
  } const Cases[] = {
      {{99, 10, 12, 14, 90}, 0, {0, 4, 9, 14, 75}},
      {{0, 30, 45, 60, 75}, 0, {0, 30, 45, 60, 75}},
      {{0, 0, 0, 0, 0}, 20, {20, 20, 25, 30, 35}},
      {{0, 80, 80, 80, 80}, 0, {0, 65, 70, 75, 75}},
  };
  for (const auto &C : Cases) {
    std::vector<UINT32> T = C.In;
    ClampFanCurve(T.data(), C.Lowest);
    EXPECT_EQ(T, C.Out);
  }
}

TEST_F(BoardTest, PercentAndDutyConvertWithRounding) {
  EXPECT_EQ(FanPercentToDuty(60), 153u);
  EXPECT_EQ(FanPercentToDuty(20), 51u);
  EXPECT_EQ(FanPercentToDuty(100), 255u);
  EXPECT_EQ(FanDutyToPercent(153), 60u);
  // One duty step is 0.39 percent and rounds to 0; two are 0.78 and round to 1.
  EXPECT_EQ(FanDutyToPercent(1), 0u);
  EXPECT_EQ(FanDutyToPercent(2), 1u);
  // Percentages above 100 are covered on purpose of the formula alone: the conversion does not cap
  // them, so 200 gives 510, more than a duty byte holds.
  for (UINT32 V = 0; V <= 255; V++) {
    EXPECT_EQ(FanPercentToDuty(V), (UINT32)(V * 255.0 / 100.0 + 0.5)) << V;
    EXPECT_EQ(FanDutyToPercent(V), (UINT32)(V * 100.0 / 255.0 + 0.5)) << V;
  }
}

// The second load must reuse the protocol's handle; otherwise a lookup by protocol would find two
// providers.
TEST_F(BoardTest, RepeatedLoadsPublishOnOneHandle) {
  LoadFanCalibration();
  LoadFanCalibration();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(
      Bs->LocateHandleBuffer(ByProtocol, &gVelkFanProfileProtocolGuid, nullptr, &Count, &Handles),
      EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  // LocateHandleBuffer allocates the list, and the caller has to free it.
  Bs->FreePool(Handles);
  // Pins the table's total size, so a field added to the record fails here.
  EXPECT_EQ(sizeof(gActiveFanProfiles), 672u);
}

TEST_F(BoardTest, TheFanDriverCalibratesWhenAskedAndTheNextLoadUsesIt) {
  const uint8_t Percent[3] = {25, 40, 45};
  const uint32_t Flags[3] = {2, 1, 2};
  sim::SetFanCalibrationResult(Percent, Flags);
  Live(kRFanIndex)[18] = 2; // fan 2 PWM
  EFI_HANDLE Handle = nullptr;
  // Installing the request protocol is itself the signal, so its interface can be null. The driver
  // has calibrated by the time the count is read below.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gVelkFanCalibrateRequestGuid,
                                         EFI_NATIVE_INTERFACE, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->UninstallProtocolInterface(Handle, &gVelkFanCalibrateRequestGuid, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(sim::FanCalibrations(), 1u);
  LoadFanCalibration();
  // 25 percent is 63.75 and rounds to 64; 40 percent is 102. Each flag matches its fan's drive, so
  // both results are used.
  EXPECT_EQ(gActiveFanProfiles[0].StartDuty, FanPercentToDuty(25)); // fan 1, DC, flag 2
  EXPECT_EQ(gActiveFanProfiles[1].StartDuty, FanPercentToDuty(40)); // fan 2, PWM, flag 1
}

// ---- the writers ------------------------------------------------------------------------

class FanWriters : public BoardTest {
protected:
  void SetUp() override {
    BoardTest::SetUp();
    VOID *Interface = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gHwmRegisterAccessProtocolGuid, nullptr, &Interface),
              EFI_SUCCESS);
    Hwm = static_cast<HWM_REGISTER_ACCESS_PROTOCOL *>(Interface);
    // The chip's power-on bits that the commit steps keep.
    sim::SetHwmRegister(0, 0x15, 0x01);
    sim::SetHwmRegister(0, 0x16, 0x02);
    sim::SetHwmRegister(0, 0x17, 0x03);
    sim::SetHwmRegister(0, 0x0A, 0x10);
    sim::SetHwmRegister(0, 0x6C, 0x85);
    // Cleared last, so the seeding above does not appear in the traces the tests compare.
    sim::ClearHwmWrites();
  }

  /// The three writes that make the chip take fan n's new curve.
  static std::vector<HwmWrite> Commit(uint8_t Fan) {
    // Relies on the seeds from SetUp, where register 0x14 + n holds n. For fan 2, register 0x16
    // goes from 0x02 to 0x82, then bit 7 of 0x0A is raised and dropped again (0x10, 0x90, 0x10).
    uint8_t Enable = (uint8_t)(0x14 + Fan);
    return {{0, Enable, (uint8_t)(Fan | 0x80)}, {0, 0x0A, 0x90}, {0, 0x0A, 0x10}};
  }

  static std::vector<HwmWrite> Join(std::vector<HwmWrite> A, const std::vector<HwmWrite> &B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
  }

  HWM_REGISTER_ACCESS_PROTOCOL *Hwm = nullptr;
};

// Traces are compared as whole vectors, so the order of writes counts as well as their values.
// Full speed ends without the commit writes a curve needs.
TEST_F(FanWriters, FullSpeed) {
  FanHwWriteFullSpeed(Hwm, 1);
  EXPECT_EQ(sim::HwmWrites(),
            (std::vector<HwmWrite>{
                {0, 0x60, 0x80}, {0, 0x63, 0xFF}, {2, 0x11, 0}, {2, 0x15, 0}, {2, 0x19, 0}}));
}

// Slopes are in eighths of a duty step per degree, rounded down: 204 * 8 / 40 = 40.8 gives 40.
// This writer replaces all of 0x6C, including the seeded bit 7.
TEST_F(FanWriters, OneSlopeFrom51At30ToFullAt70) {
  FanHwWriteOneSlopeCurve(Hwm, 2, 30, 70, 51); // 204 / 40 = 5.1: 5 << 3
  EXPECT_EQ(sim::HwmWrites(), Join({{0, 0x68, 0x80},
                                    {0, 0x69, 30},
                                    {0, 0x6A, 70},
                                    {0, 0x6B, 51},
                                    {0, 0x6C, 40},
                                    {0, 0x6D, 0},
                                    {2, 0x21, 0},
                                    {2, 0x25, 0},
                                    {2, 0x29, 0}},
                                   Commit(2)));
}

TEST_F(FanWriters, TwoSlopes) {
  // 51 steps over 20 degrees (2 4/8), then 153 over 20 (7 5/8): the second adds 41.
  FanHwWriteTwoSlopeCurve(Hwm, 3, 30, 50, 70, 51, 102);
  // The second slope register holds the increase over the first slope, 61 - 20 = 41 eighths, with
  // bit 7 set. It is zeroed first and filled only after 0x30 holds the segment's start
  // temperature.
  EXPECT_EQ(sim::HwmWrites(), Join({{2, 0x31, 0},
                                    {0, 0x70, 0x80},
                                    {0, 0x71, 30},
                                    {0, 0x72, 70},
                                    {0, 0x73, 51},
                                    {0, 0x74, 20},
                                    {0, 0x75, 0},
                                    {2, 0x30, 50},
                                    {2, 0x33, 0},
                                    {2, 0x31, 0x80 | 41},
                                    {2, 0x35, 0},
                                    {2, 0x39, 0}},
                                   Commit(3)));
}

TEST_F(FanWriters, CurvePointsKeepTheControlBit) {
  // Register 0x6C was seeded with 0x85: bit 7 survives and the low bits are replaced by the slope
  // 16. The control register 0x68 is not written at all.
  FanHwWriteCurvePoints(Hwm, 2, 40, 60, 80, 80, 120, 200); // slopes 2 and 4
  EXPECT_EQ(sim::HwmWrites(), Join({{2, 0x21, 0},
                                    {0, 0x69, 40},
                                    {0, 0x6A, 80},
                                    {0, 0x6B, 80},
                                    {0, 0x6C, 0x80 | 16},
                                    {2, 0x20, 60},
                                    {2, 0x23, 0},
                                    {2, 0x21, 0x80 | 16},
                                    {2, 0x25, 0},
                                    {2, 0x29, 0}},
                                   Commit(2)));
}

/// The value written to Register of Bank, the last time.
uint8_t Written(uint8_t Bank, uint8_t Register) {
  // Returned when the register was never written, so a missing write fails against the values
  // expected here instead of passing as 0.
  uint8_t Value = 0xEE;
  for (const HwmWrite &W : sim::HwmWrites()) {
    if (W.Bank == Bank && W.Register == Register) {
      Value = W.Value;
    }
  }
  return Value;
}

TEST_F(FanWriters, FlatterSecondSegmentsBecomeOneStraightSlope) {
  FanHwWriteCurvePoints(Hwm, 1, 40, 50, 80, 80, 160, 200); // 8 then 1 2/8
  EXPECT_EQ(Written(0, 0x64), 24);                         // 120 / 40 = 3
  // Only an increase can be stored, so a flatter second segment is expressed as an increase of 0
  // with bit 7 still set.
  EXPECT_EQ(Written(2, 0x11), 0x80);
  // The two-slope writer: 15 2/8 then 1 2/8 would wrap; one slope from (30, 51) to (80, 255).
  sim::ClearHwmWrites();
  FanHwWriteTwoSlopeCurve(Hwm, 1, 30, 40, 80, 51, 204);
  EXPECT_EQ(Written(0, 0x64), 32); // 204 / 50 = 4.08
  EXPECT_EQ(Written(2, 0x11), 0x80);
}

// The slope shares its register with bit 7, so steep results are capped. Equal temperatures give
// the cap instead of a division by zero, and a falling duty gives slope 0.
TEST_F(FanWriters, SlopesAreCappedAndEqualTemperaturesAreTheSteepest) {
  FanHwWriteOneSlopeCurve(Hwm, 1, 30, 35, 51); // 40.8 steps per degree
  EXPECT_EQ(Written(0, 0x64), FAN_SLOPE_MAX);
  sim::ClearHwmWrites();
  FanHwWriteOneSlopeCurve(Hwm, 1, 50, 50, 51);
  EXPECT_EQ(Written(0, 0x64), FAN_SLOPE_MAX);
  sim::ClearHwmWrites();
  FanHwWriteTwoSlopeCurve(Hwm, 1, 40, 40, 40, 51, 100);
  EXPECT_EQ(Written(0, 0x64), FAN_SLOPE_MAX);
  EXPECT_EQ(Written(2, 0x11), 0x80);
  sim::ClearHwmWrites();
  FanHwWriteCurvePoints(Hwm, 1, 40, 40, 40, 80, 90, 100);
  EXPECT_EQ(Written(0, 0x64) & 0x7F, FAN_SLOPE_MAX);
  EXPECT_EQ(FanSlope(204, 40), 40);
  EXPECT_EQ(FanSlope(127, 1), FAN_SLOPE_MAX);
  EXPECT_EQ(FanSlope(-5, 10), 0);
}

// ---- applying -----------------------------------------------------------------------------

TEST_F(FanWriters, ManualProfileIsStoredInRFanAndProgrammedFromTheTemplate) {
  LoadFanCalibration();
  sim::ClearHwmWrites();
  // Five temperatures T0 to T4, followed by the five duties D0 to D4 on the 0 to 255 scale. RFan
  // keeps the duties as percentages.
  const UINT32 Points[10] = {0, 40, 60, 90, 75, 153, 180, 120, 255, 255};
  ApplyFanProfiles(FAN_ID_2, FAN_PROFILE_MANUAL, Points, FAN_DRIVE_PWM, 1);
  const uint8_t *R = Live(kRFanIndex) + 18;
  EXPECT_EQ(R[0], RFAN_MODE_PWM);
  EXPECT_EQ(R[1], FAN_PROFILE_MANUAL);
  EXPECT_EQ(R[15], 1);
  // T1, T2, D1 and D2 have separate bytes for PWM and DC (T1 is byte 12 or 11), while T3 and D3
  // share bytes 5 and 6 between the drives.
  EXPECT_EQ(R[12], 40); // T1, PWM
  EXPECT_EQ(R[8], 60);  // T2, PWM
  EXPECT_EQ(R[5], 75);  // T3 above 75 is kept as 75
  EXPECT_EQ(R[14], 71); // D1 180 in percent
  EXPECT_EQ(R[10], 47); // D2 120
  EXPECT_EQ(R[6], 100); // D3 255
  EXPECT_EQ(gActiveFanProfiles[1].Profile, FAN_PROFILE_MANUAL);
  EXPECT_EQ(gActiveFanProfiles[1].Auxiliary, 1);
  EXPECT_EQ(Written(0, 0x69), 40);
  // The chip receives 90 although RFan keeps T3 as 75, so the limit on the stored value does not
  // apply to this register.
  EXPECT_EQ(Written(0, 0x6A), 90);
  // With the auxiliary byte 1 the control register takes the manual T1.
  EXPECT_EQ(Written(0, 0x68), 40);
}

TEST_F(FanWriters, AnUpperDutyBelowTheStartDutyIsStoredAs100Percent) {
  LoadFanCalibration();
  // D3 is 40, below the start duty of 51. Converted directly it would be stored as 16 percent.
  const UINT32 Points[10] = {0, 40, 50, 60, 75, 51, 60, 80, 40, 255};
  ApplyFanProfiles(FAN_ID_3, FAN_PROFILE_MANUAL, Points, FAN_DRIVE_DC, 0);
  const uint8_t *R = Live(kRFanIndex) + 36;
  EXPECT_EQ(R[6], 100);
  EXPECT_EQ(R[13], 24); // D1 60: above the start duty 51
  EXPECT_EQ(Written(0, 0x70), 0x80);
}

TEST_F(FanWriters, FullSpeedProfileDisablesTheFanControl) {
  LoadFanCalibration();
  // Starts from DC so that the change to the disabled mode is visible. Profiles other than manual
  // need no points, hence the null pointer.
  Live(kRFanIndex)[0] = 3;
  sim::ClearHwmWrites();
  ApplyFanProfiles(FAN_ID_1, FAN_PROFILE_FULL_SPEED, nullptr, FAN_DRIVE_DC, 0);
  EXPECT_EQ(Live(kRFanIndex)[0], RFAN_MODE_DISABLED);
  EXPECT_EQ(sim::HwmWrites().front(), (HwmWrite{0, 0x60, 0x80}));
  EXPECT_EQ(Written(0, 0x63), 0xFF);
}

TEST_F(FanWriters, Fan1InDcWithTwoSlopes) {
  // The template has to be edited before LoadFanCalibration, which builds the curves from it.
  Live(board_test::kRFanConfigIndex)[0] = 30; // fan 1 DC base: T0-T4, D0-D3
  Live(board_test::kRFanConfigIndex)[1] = 50;
  Live(board_test::kRFanConfigIndex)[2] = 70;
  Live(board_test::kRFanConfigIndex)[5] = 51;
  Live(board_test::kRFanConfigIndex)[6] = 102;
  LoadFanCalibration();
  sim::ClearHwmWrites();
  ApplyFanProfiles(FAN_ID_1, FAN_PROFILE_STANDARD, nullptr, FAN_DRIVE_FAN1_DC, 0);
  EXPECT_EQ(Live(kRFanIndex)[0], RFAN_MODE_DC);
  EXPECT_EQ(Written(2, 0x10), 50); // the second slope's start: a two-slope curve
  // From 51 at 30 degrees to 102 at 50: 51 * 8 / 20 = 20.4, rounded down to 20.
  EXPECT_EQ(Written(0, 0x64), 20);
}

TEST_F(FanWriters, ControlModeSwitchesTheHeadersDriveInTheChipset) {
  LoadFanCalibration();
  SetFanControlMode(FAN_ID_3, TRUE);
  EXPECT_EQ(MmioRead32(FAN_DRIVE_SWITCH_REGISTER) & 0x18, 0x10u);
  EXPECT_EQ(gActiveFanProfiles[2].CurveKind, (UINT32)FAN_CURVE_PWM);
  SetFanControlMode(FAN_ID_2, TRUE);
  // Both bits are preset to show that switching fan 3 to PWM clears 0x10 in the second register
  // and leaves 0x08 alone.
  MmioWrite32(FAN_DRIVE_SWITCH_REGISTER2, 0x18);
  SetFanControlMode(FAN_ID_3, TRUE);
  EXPECT_EQ(MmioRead32(FAN_DRIVE_SWITCH_REGISTER2), 0x08u);
  SetFanControlMode(FAN_ID_2, FALSE);
  // Returning fan 2 to DC must not disturb fan 3's bits in the same register.
  EXPECT_EQ(MmioRead32(FAN_DRIVE_SWITCH_REGISTER) & 0x18, 0x10u);
  UINT32 Before = MmioRead32(FAN_DRIVE_SWITCH_REGISTER);
  SetFanControlMode(FAN_ID_1, TRUE); // no switch on fan 1
  // An unknown fan id is ignored, like a fan without a switch.
  SetFanControlMode(99, TRUE);
  EXPECT_EQ(MmioRead32(FAN_DRIVE_SWITCH_REGISTER), Before);
}

class FanWithoutRegisterAccess : public BoardTest {
  sim::BoardServicesOptions Services() const override {
    sim::BoardServicesOptions O;
    O.RegisterAccess = false;
    return O;
  }
};

// Without the register protocol the profile still goes into the live settings, and only the
// programming of the chip is skipped.
TEST_F(FanWithoutRegisterAccess, TheChoiceIsKeptButNothingIsWritten) {
  LoadFanCalibration();
  ApplyFanProfiles(FAN_ID_2, FAN_PROFILE_TURBO, nullptr, FAN_DRIVE_DC, 0);
  EXPECT_EQ(Live(kRFanIndex)[18 + 1], FAN_PROFILE_TURBO);
  EXPECT_TRUE(sim::HwmWrites().empty());
}

class FanWithoutSetupServices : public BoardTest {
  bool InstallServices() const override { return false; }
};

// Without the services, ApplyFanProfiles returns before it stores anything: the profile byte keeps
// its 0, unlike the case above where only register access is absent.
TEST_F(FanWithoutSetupServices, ApplyDoesNothing) {
  ApplyFanProfiles(FAN_ID_2, FAN_PROFILE_TURBO, nullptr, FAN_DRIVE_DC, 0);
  EXPECT_TRUE(sim::HwmWrites().empty());
  EXPECT_EQ(Live(kRFanIndex)[18 + 1], 0);
}

} // namespace
