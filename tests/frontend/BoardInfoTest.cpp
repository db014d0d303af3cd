// The board information: sensors, summary texts with their colour codes and
// limits, DIMM texts and the drive table, over the board's vendor-driver
// stand-ins.
#include "platform/uefi/Protocol/HwMonitor.h"
#include "tests/frontend/BoardFixture.h"

namespace {

using board_test::BoardTest;
using board_test::Show;

// ---- sensors ------------------------------------------------------------------------

struct SensorCase {
  UINTN Index;
  UINT64 Value;
};

// Five sensors are the fields of the CPU and memory record in order: 0, 1, 2, 7 and 10 read 3700,
// 999, 36125, 3600 and 32768. The temperatures are set in tenths of a degree and read in whole
// degrees, so 409 gives 40. Voltages and fan speeds pass through unscaled.
TEST_F(BoardTest, SensorsComeFromTheirSources) {
  sim::SetCpuMemoryRecord({3700, 999, 36125, 3600, 32768});
  sim::SetHwmReading(HWM_READING_CPU_TEMPERATURE, -57); // -5.7 degrees: toward zero
  sim::SetHwmReading(HWM_READING_BOARD_TEMPERATURE, 409);
  sim::SetRailVoltage(1969, 1372);
  sim::SetHwmReading(HWM_READING_FAN3, 777);
  // The cast in row 4 is needed because a temperature below zero comes back sign-extended in an
  // unsigned 64-bit value. Indexes without a reading, such as 17, 19 and 20, still succeed and
  // give 0.
  const SensorCase Cases[] = {
      {0, 3700},   {1, 999},    {2, 36125}, {3, 1352},  {4, (UINT64)(INT64)-5},
      {5, 40},     {6, 0},      {7, 3600},  {8, 1372},  {9, 0},
      {10, 32768}, {11, 12096}, {12, 5040}, {13, 3312}, {14, 1250},
      {15, 980},   {16, 777},   {17, 0},    {19, 0},    {20, 0},
  };
  for (const SensorCase &C : Cases) {
    // Starts at a value no row expects, so a sensor that leaves its output unwritten fails, even
    // where 0 is expected.
    UINT64 Value = 12345;
    EXPECT_EQ(BoardInfoGetSensorValue(C.Index, &Value), EFI_SUCCESS);
    EXPECT_EQ(Value, C.Value) << "sensor " << C.Index;
  }
}

// Switches off sources before the board services are installed: SetUp asks the virtual Services()
// for its options, so the override must be in place by then and cannot be done in the test body.
class BoardWithoutSources : public BoardTest {
  sim::BoardServicesOptions Services() const override {
    sim::BoardServicesOptions None;
    None.HwMonitor = None.CpuMemoryRecord = None.RailVoltages = None.CpuName = false;
    None.DimmInfo = false;
    return None;
  }
};

TEST_F(BoardWithoutSources, SensorsReadZeroAndTextsShowNothing) {
  // A missing source is not an error to the caller: the call still returns success, and the value
  // is overwritten with 0 rather than left at 99.
  for (UINTN Index = 0; Index < 20; Index++) {
    UINT64 Value = 99;
    EXPECT_EQ(BoardInfoGetSensorValue(Index, &Value), EFI_SUCCESS);
    EXPECT_EQ(Value, 0u) << Index;
  }
  EXPECT_EQ(Summary(1), " ");
  EXPECT_EQ(Summary(16), "<e>[;37;mN/A");
  // Without DIMM information the slot label and the second colour code are still built, but
  // nothing follows them. That differs from an empty slot on a board that has the information,
  // which reads "N/A".
  CHAR16 *Dimm = nullptr;
  BoardInfoGetDimmText(0, &Dimm);
  EXPECT_EQ(Take(Dimm), "<e>[;37;mDIMM_A1: <e>[;45;m");
}

// ---- summary texts ----------------------------------------------------------------------

struct SummaryCase {
  const char *Name;
  // A plain function pointer, so the lambdas in the table cannot capture. It runs after SetUp and
  // changes only the readings its case needs; the rest keep the hardware model's defaults.
  void (*Arrange)();
  UINTN Item;
  // The expected text as Show renders it, with ESC as "<e>" and the degree sign as "deg".
  const char *Text;
};

// Readings past a limit get the "[;42;m" colour code in front, and the pairs of cases pin where
// each limit lies. A CPU temperature of 849 tenths shows a plain 84 degrees while 850 shows a
// coloured 85. The 3.3 V rail is coloured at 2969 mV but not at 2970. A long processor name breaks
// at a space, and the 5995WX case shows that the break may come before the 38th character so that
// no word is split.
const SummaryCase kSummaries[] = {
    {"Model", [] {}, 0, "TALON K550-C    BIOS Ver. 5214"},
    {"CpuFrequency", [] {}, 2, "3800 MHz"},
    {"ReferenceClock", [] {}, 3, "100.0 MHz"},
    {"RatioWhole",
     [] {
       // The ratio is held in thousandths. A fraction of zero is dropped together with its point,
       // so 36000 shows as "36x".
       sim::SetCpuMemoryRecord({0, 0, 36000, 0, 0});
     },
     4, "36x"},
    {"RatioHalf",
     [] {
       // Trailing zeros of the fraction are dropped: 36500 has the fraction 500, shown as ".5".
       sim::SetCpuMemoryRecord({0, 0, 36500, 0, 0});
     },
     4, "36.5x"},
    {"RatioEighth",
     [] {
       sim::SetCpuMemoryRecord({0, 0, 36125, 0, 0});
     },
     4, "36.125x"},
    {"RatioLeadingZero",
     [] {
       // The fraction is 050: its leading zero has to stay and its trailing one goes, giving
       // ".05". Printing the fraction as a bare number would turn this ratio into 36.5.
       sim::SetCpuMemoryRecord({0, 0, 36050, 0, 0});
     },
     4, "36.05x"},
    {"CoreVoltage", [] {}, 5, "1.352 V"},
    {"CoreVoltageHigh", [] { sim::SetHwmReading(HWM_READING_CPU_CORE_VOLTAGE, 1631); }, 5,
     "<e>[;42;m1.631 V"},
    {"CpuTemperature", [] {}, 6, "45degC"},
    {"CpuTemperatureHot", [] { sim::SetHwmReading(HWM_READING_CPU_TEMPERATURE, 850); }, 6,
     "<e>[;42;m85degC"},
    {"CpuTemperatureBelowLimit", [] { sim::SetHwmReading(HWM_READING_CPU_TEMPERATURE, 849); }, 6,
     "84degC"},
    {"BoardTemperatureHot", [] { sim::SetHwmReading(HWM_READING_BOARD_TEMPERATURE, 600); }, 7,
     "<e>[;42;m60degC"},
    {"MemoryLine", [] {}, 8, "16384 MB (DDR4 3200MHz)"},
    {"MemoryFrequency", [] {}, 9, "3200 MHz"},
    {"DramVoltage", [] {}, 10, "1.350 V"},
    {"DramVoltageHigh", [] { sim::SetRailVoltage(1969, 2001); }, 10, "<e>[;42;m2.001 V"},
    {"NoVoltage", [] {}, 11, "0.000 V"},
    {"MemorySize", [] {}, 12, "16384 MB"},
    {"Rail3V3Low", [] { sim::SetHwmReading(HWM_READING_3V3, 2969); }, 13, "<e>[;42;m2.969 V"},
    {"Rail3V3", [] { sim::SetHwmReading(HWM_READING_3V3, 2970); }, 13, "2.970 V"},
    {"Rail5VHigh", [] { sim::SetHwmReading(HWM_READING_5V, 5501); }, 14, "<e>[;42;m5.501 V"},
    {"Rail12V", [] {}, 15, "12.096 V"},
    {"Rail12VHigh", [] { sim::SetHwmReading(HWM_READING_12V, 13201); }, 15, "<e>[;42;m13.201 V"},
    {"Rail12VLow", [] { sim::SetHwmReading(HWM_READING_12V, 10799); }, 15, "<e>[;42;m10.799 V"},
    {"FanWithoutLimit", [] {}, 16, "1250 RPM"},
    {"FanStopped", [] {}, 18, "<e>[;37;mN/A"},
    {"FurtherFanStopped", [] {}, 21, "<e>[;37;mN/A"},
    {"BrandShort", [] {}, 1, "AMD Ryzen 7 5800X 8-Core Processor"},
    {"BrandWrapped", [] { sim::SetCpuName("AMD Ryzen 9 5950X 16-Core Processor Xtr"); }, 1,
     "AMD Ryzen 9 5950X 16-Core Processor\nXtr"},
    {"BrandWrapsWithinTheFirst38",
     [] { sim::SetCpuName("AMD Ryzen Threadripper PRO 5995WX 64-Cores"); }, 1,
     "AMD Ryzen Threadripper PRO 5995WX\n64-Cores"},
};

class SummaryText : public BoardTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryText, ShowsTheReadingWithItsColour) {
  // Must come before the Summary call, which formats the readings as they stand at that moment.
  GetParam().Arrange();
  EXPECT_EQ(Summary(GetParam().Item), GetParam().Text);
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Items, SummaryText, ::testing::ValuesIn(kSummaries),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The limits are read from the live variable cache at each call, so writing a byte through Live
// takes effect without saving the variable. Items 16, 17 and 18 are fans 1, 2 and 3, and the limit
// bytes of fans 2 and 3 lie 18 bytes apart, at 22 and 40.
TEST_F(BoardTest, FanLimitsComeFromTheLiveRFanCacheAndRawSpeedIsReported) {
  // Fan 2's limit byte 9: (9 + 1) x 100 = 1000 RPM; 980 is at or below it.
  Live(board_test::kRFanIndex)[22] = 9;
  UINT64 Raw = 0;
  EXPECT_EQ(Summary(17, &Raw), "<e>[;42;m980 RPM");
  EXPECT_EQ(Raw, 980u);
  // Limit byte 0 is 100 RPM, which never warns: a crawling fan prints plain.
  sim::SetHwmReading(HWM_READING_FAN1, 50);
  EXPECT_EQ(Summary(16), "50 RPM");
  // At exactly the limit it warns; above it, not.
  Live(board_test::kRFanIndex)[40] = 7;
  // Limit byte 7 means (7 + 1) x 100 = 800 RPM, so 800 and 801 test both sides of the comparison.
  sim::SetHwmReading(HWM_READING_FAN3, 800);
  EXPECT_EQ(Summary(18), "<e>[;42;m800 RPM");
  sim::SetHwmReading(HWM_READING_FAN3, 801);
  EXPECT_EQ(Summary(18), "801 RPM");
}

TEST_F(BoardTest, ItemsWithoutTextReplaceTheOldTextByNone) {
  for (UINTN Item : {19u, 20u, 22u, 1000u}) {
    // Starts from a real text, so a null afterwards proves that the call replaced it and did not
    // merely leave the pointer alone.
    CHAR16 *Text = BoardFormatText(u"old");
    BoardInfoGetSummaryText(Item, &Text, nullptr);
    EXPECT_EQ(Text, nullptr) << Item;
  }
}

// The name is 120 characters long, so the result shows the cut at 80. It has no space to break at,
// and the expected text accordingly holds no line break.
TEST_F(BoardTest, AnUnterminatedBrandIsReadWithABoundAndCutTo80) {
  sim::SetCpuName(std::string(120, 'A'), false);
  std::string Text = Summary(1);
  EXPECT_EQ(Text, std::string(80, 'A'));
}

class BoardWithoutSetupServices : public BoardTest {
  bool InstallServices() const override { return false; }
};

// Before the setup services are installed the call returns 0 and keeps the caller's text. This is
// unlike an item that has no text, where the old text is replaced by null.
TEST_F(BoardWithoutSetupServices, SummaryLeavesTheTextAlone) {
  CHAR16 *Text = BoardFormatText(u"kept");
  EXPECT_EQ(BoardInfoGetSummaryText(6, &Text, nullptr), 0u);
  EXPECT_EQ(Take(Text), "kept");
}

// ---- DIMM texts ---------------------------------------------------------------------------

TEST_F(BoardTest, DimmTextsNameTheSlotAndTheModuleOrNA) {
  // Slots count from 0 in the order A1, A2, B1, B2, so this fills DIMM_A2. The other three show
  // what the board model holds by default, with B2 empty.
  sim::SetDimm(1, sim::DimmModule{u"CMK16GX4M2B3200C16", 16384, 3600});
  const char *Expected[] = {
      "<e>[;37;mDIMM_A1: <e>[;45;mF4-3200C16-8GVKB 8192MB 3200MHz",
      "<e>[;37;mDIMM_A2: <e>[;45;mCMK16GX4M2B3200C16 16384MB 3600MHz",
      "<e>[;37;mDIMM_B1: <e>[;45;mF4-3200C16-8GVKB 8192MB 3200MHz",
      "<e>[;37;mDIMM_B2: <e>[;45;mN/A",
  };
  for (UINTN Slot = 0; Slot < 4; Slot++) {
    // Has to be null for each slot, because a text that is already there is kept and not built
    // again.
    CHAR16 *Text = nullptr;
    BoardInfoGetDimmText(Slot, &Text);
    EXPECT_EQ(Take(Text), Expected[Slot]) << Slot;
  }
}

TEST_F(BoardTest, ADimmTextIsBuiltOnceAndALongModuleIsCutAt80) {
  // The colour codes and label take 23 characters, the module name 52 and " 8192MB 3200MHz"
  // another 15. That makes 90, so the limit of 80 falls inside the size and speed part.
  sim::SetDimm(3, sim::DimmModule{std::u16string(52, u'M'), 8192, 3200});
  CHAR16 *Text = nullptr;
  BoardInfoGetDimmText(3, &Text);
  std::string Built = Show(Text);
  EXPECT_EQ(Built.size(), 80u + 2 * 2); // the two ESC characters show as three each
  EXPECT_EQ(Built.substr(0, 32), "<e>[;37;mDIMM_B2: <e>[;45;mMMMMM");
  CHAR16 *Same = Text;
  // With the module gone, a rebuilt text would read "N/A". Getting the same pointer back shows
  // that a text already present is returned untouched.
  sim::SetDimm(3, std::nullopt);
  BoardInfoGetDimmText(3, &Text);
  EXPECT_EQ(Text, Same);
  FreeAndNull(&Text);
  CHAR16 *Outside = nullptr;
  // Slot 4 is one past the last DIMM slot, and the null pointer stays null.
  BoardInfoGetDimmText(4, &Outside);
  EXPECT_EQ(Outside, nullptr);
}

// ---- drives ---------------------------------------------------------------------------------

/// The slot texts of the drive table after a scan.
std::vector<std::string> ScanDrives() {
  BoardInfoScanDrives();
  std::vector<std::string> Slots;
  for (UINTN Slot = 0; Slot < BOARD_DRIVE_SLOTS; Slot++) {
    CHAR16 *Text = nullptr;
    BoardInfoGetDrive(Slot, &Text);
    Slots.push_back(Show(Text));
  }
  return Slots;
}

// The text of an empty slot. Slot 6 is labelled "M.2" and the others "SATA6G_" with the slot
// number plus one, so slot 0 is "SATA6G_1".
std::string NoDrive(UINTN Slot) {
  return Slot == 6 ? "<e>[;37;mM.2: <e>[;45;mN/A"
                   : "<e>[;37;mSATA6G_" + std::to_string(Slot + 1) + ": <e>[;45;mN/A";
}

constexpr uint32_t kPinnacle = 0x00800F11; // family 17h model 1: signature 0x800F00
constexpr uint32_t kPackage2 = 0x20000000;

struct DriveCase {
  const char *Name;
  uint32_t Cpu;
  std::vector<sim::SataDrive> Drives;
  uint8_t ChipsetBridge;                            ///< the attachment index (0xFF: none)
  uint8_t ChipsetMode;                              ///< sub-class of the chipset's SATA function
  uint8_t CpuMode;                                  ///< sub-class of the CPU's SATA function
  std::vector<std::pair<UINTN, std::string>> Slots; ///< the slots that are not "N/A"
};

// Builds a drive behind the given PCI function. The port number keeps device paths apart: channel
// 0 device 1 gets port 1, while channel 1 device 0 gets port 2.
sim::SataDrive Drive(uint8_t Device, uint8_t Function, uint32_t Channel, uint32_t Dev = 0) {
  sim::SataDrive D;
  D.PciDevice = Device;
  D.PciFunction = Function;
  D.Channel = Channel;
  D.Device = Dev;
  D.SataPort = (uint16_t)(2 * Channel + Dev); // a path of its own
  return D;
}

// Takes the drive by value and returns the changed copy, so a table row can adjust fields inline.
sim::SataDrive With(sim::SataDrive D, void (*Change)(sim::SataDrive &)) {
  Change(D);
  return D;
}

// After the drives, each row gives the chipset bridge index, the chipset controller's mode and the
// CPU controller's mode, where sub-class 6 is AHCI and 1 is IDE. Drives at 8.1 sit on the CPU's
// controller, whose channels 0 to 2 fill slots 0 to 2 and whose channel 3 is the M.2 slot. Drives
// at 1.3 sit on the chipset's. With bridge 0xFF the scan stops at the first chipset drive, so the
// CPU drive listed after it never reaches slot 1.
const DriveCase kDriveCases[] = {
    {"NoDiskInfoHandles", kPinnacle, {}, 6, 6, 6, {}},
    {"UnknownCpuLeavesEveryslotNA", 0x00A20F12, {Drive(1, 3, 0)}, 6, 6, 6, {}},
    // The chipset bridge of the 0x800F00 row is 1.3; channel 2 is port 5 (slot 4).
    {"ChipsetChannel2IsPort5",
     kPinnacle,
     {Drive(1, 3, 2)},
     6,
     6,
     6,
     {{4, "<e>[;37;mSATA6G_5: <e>[;45;mORN SSD (0.5GB)"}}},
    {"AtapiOnTheCpuM2Port",
     kPinnacle,
     {With(Drive(8, 1, 3),
           [](sim::SataDrive &D) {
             // An ATAPI device shows "ATAPI" in place of a size, and in slot 6 it gets the label
             // "SATA6G_7" instead of "M.2".
             D.Atapi = true;
             D.Model = "ORN DVD-RW";
           })},
     6,
     6,
     6,
     {{6, "<e>[;37;mSATA6G_7: <e>[;45;mORN DVD-RW ATAPI"}}},
    {"NonAtapiOnTheM2PortGetsTheM2Label",
     kPinnacle,
     {Drive(8, 1, 3)},
     6,
     6,
     6,
     {{6, "<e>[;37;mM.2: <e>[;45;mORN SSD (0.5GB)"}}},
    {"FourTerabytesShowOneTruncatedDecimal",
     kPinnacle,
     {With(Drive(8, 1, 0),
           [](sim::SataDrive &D) {
             // Sizes are in units of 10^9 bytes and cut, not rounded: 4000.787 shows as 4000.7,
             // where rounding would give 4000.8.
             D.Sectors = 7814037168ull; // 4,000,787,030,016 bytes
             D.Model = "WDC WD40EFRX-68N32N0";
           })},
     6,
     6,
     6,
     {{0, "<e>[;37;mSATA6G_1: <e>[;45;mWDC WD40EFRX-68N32N0 (4000.7GB)"}}},
    {"A28BitDriveAfterA4KDriveUses512ByteSectors",
     kPinnacle,
     {With(Drive(8, 1, 0),
           [](sim::SataDrive &D) {
             // 1,000,000 sectors of 4096 bytes are 4.096 GB, shown as 4.0. This drive has to come
             // first so that its sector size could carry over to the next one.
             D.Sectors = 1000000;
             D.LogicalSectorBytes = 4096;
           }),
      With(Drive(8, 1, 1),
           [](sim::SataDrive &D) {
             // 2,000,000 sectors of 512 bytes are 1.024 GB, shown as 1.0. A sector size left over
             // from the drive before would give 8.1.
             D.Lba48 = false;
             D.Sectors = 2000000;
           })},
     6,
     6,
     6,
     {{0, "<e>[;37;mSATA6G_1: <e>[;45;mORN SSD (4.0GB)"},
      {1, "<e>[;37;mSATA6G_2: <e>[;45;mORN SSD (1.0GB)"}}},
    {"IdeModeSwapsPorts1And2",
     kPinnacle,
     {Drive(1, 3, 0, 1), Drive(1, 3, 1, 0)},
     6,
     1,
     6,
     {{1, "<e>[;37;mSATA6G_2: <e>[;45;mORN SSD (0.5GB)"},
      {2, "<e>[;37;mSATA6G_3: <e>[;45;mORN SSD (0.5GB)"}}},
    {"ChipsetOnNoBridgeEndsTheScan",
     kPinnacle,
     {Drive(8, 1, 0), Drive(1, 3, 0), Drive(8, 1, 1)},
     0xFF,
     6,
     6,
     {{0, "<e>[;37;mSATA6G_1: <e>[;45;mORN SSD (0.5GB)"}}},
    {"DriveOnAnotherControllerIsSkipped", kPinnacle, {Drive(0x11, 0, 0)}, 6, 6, 6, {}},
    {"PortPastTheTableIsDropped", kPinnacle, {Drive(1, 3, 7), Drive(1, 3, 9)}, 6, 6, 6, {}},
    {"LargeIdentifyIsReadAgain",
     kPinnacle,
     {With(Drive(8, 1, 2), [](sim::SataDrive &D) { D.IdentifySize = 1024; })},
     6,
     6,
     6,
     {{2, "<e>[;37;mSATA6G_3: <e>[;45;mORN SSD (0.5GB)"}}},
};

class DriveScan : public BoardTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveScan, FillsTheSlotsOfTheBoardsPorts) {
  const DriveCase &C = GetParam();
  // The signature, the bridge and the PCI registers are all set before the scan, which uses them
  // to match each drive's controller to the board's ports.
  sim::SetCpuSignature(C.Cpu, kPackage2);
  sim::SetChipsetBridge(C.ChipsetBridge);
  // Index 6 is the bridge 00:01.2 (secondary bus 3); the chipset's SATA is 3:00.1.
  sim::SetPciConfig(PCI_LIB_ADDRESS(3, 0, 1, 0x0A), 1, C.ChipsetMode);
  // The 0x800F00 CPU's controller is function 2 of device 0 behind the bridge 00:08.1.
  sim::SetPciConfig(PCI_LIB_ADDRESS(0, 8, 1, 0x19), 1, 5);
  // The line above sets the bridge's secondary bus number to 5, which is why the CPU's SATA
  // function is addressed on bus 5 here.
  sim::SetPciConfig(PCI_LIB_ADDRESS(5, 0, 2, 0x0A), 1, C.CpuMode);
  for (const sim::SataDrive &D : C.Drives) {
    ASSERT_NE(sim::InstallSataDrive(D), nullptr);
  }
  // Every slot starts as empty and only the slots the case names are replaced, so a drive that
  // lands in a wrong slot fails the comparison as well as one that is missing.
  std::vector<std::string> Expected;
  for (UINTN Slot = 0; Slot < BOARD_DRIVE_SLOTS; Slot++) {
    Expected.push_back(NoDrive(Slot));
  }
  for (const auto &[Slot, Text] : C.Slots) {
    Expected[Slot] = Text;
  }
  EXPECT_EQ(ScanDrives(), Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveScan, ::testing::ValuesIn(kDriveCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(BoardTest, StorageControllersOtherThanTheChipsetsSataAreRecognised) {
  // The board's SATA at 00:11.0 is AHCI (class 0x0106), reached through PCI I/O and ECAM.
  ASSERT_EQ(sim::InstallBoardPciFunctions(), EFI_SUCCESS);
  // Owns the bytes that the device path pointers below refer to, so it must outlive both calls.
  std::vector<uint8_t> Path = sim::DefaultDiskPath();
  EXPECT_TRUE(IsStorageController(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())));
  // The same function reads as the chipset's own SATA when it sits at 0.1 with its id.
  sim::SetPciConfig(PCI_LIB_ADDRESS(0, 0x11, 0, 0x0A), 2, 0x0101); // IDE
  // The path is the same as before; only the class word changed, from 0x0106 to 0x0101. The answer
  // therefore follows the live class code and not the path alone.
  EXPECT_FALSE(IsStorageController(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())));
  bool ViaEcam = false;
  for (const sim::HwAccess &A : sim::HardwareLog()) {
    // In ECAM a device number is shifted left by 15, so device 0x11 is at offset 0x88000 and its
    // class word is read at 0xF808800A. Bus 0 and function 0 add nothing.
    ViaEcam |= A.Kind == "mem" && A.Address == 0xF8000000ull + (0x11u << 15) + 0x0A;
  }
  EXPECT_TRUE(ViaEcam);
}

TEST_F(BoardTest, BoardTypeComesFromPlatformRegister83B0) {
  sim::SetPlatformRegister(0x83);
  UINT8 Type = 0, Flag = 0;
  EXPECT_EQ(PlatformReadBoardType(&Type, &Flag), EFI_SUCCESS);
  EXPECT_EQ(Type, 3);
  EXPECT_EQ(Flag, 1);
  // The extended family 8 plus the base family 0xF gives 17h, and the model digit is 8. In
  // 0x00800F11 below the family is the same but the model is 1.
  sim::SetCpuSignature(0x00800F82, kPackage2);
  EXPECT_TRUE(IsCpuFamily17Model8());
  sim::SetCpuSignature(0x00800F11, kPackage2);
  EXPECT_FALSE(IsCpuFamily17Model8());
}

class BoardWithoutPlatformRegister : public BoardTest {
  sim::BoardServicesOptions Services() const override {
    sim::BoardServicesOptions O;
    O.PlatformRegister = false;
    return O;
  }
};

TEST_F(BoardWithoutPlatformRegister, NoTypeIsReadThroughAMissingInterface) {
  UINT8 Type = 7, Flag = 7;
  EXPECT_EQ(PlatformReadBoardType(&Type, &Flag), EFI_NOT_FOUND);
  // On failure the output keeps the caller's value, so callers must check the status before using
  // the type.
  EXPECT_EQ(Type, 7);
  UINT8 Level = 9;
  // Without the platform register the question is not classified: the result is false and the
  // level is left as it was.
  EXPECT_FALSE(BoardInfoClassifyMemoryQuestion(2038, &Level));
  EXPECT_EQ(Level, 9);
}

// One BoardInfoInit call is enough for the drive table to hold text, the three fans to be counted
// and the fan profiles to be published as a protocol.
TEST_F(BoardTest, InitLoadsTheFansScansTheDrivesAndIsDoneOnce) {
  BoardInfoInit();
  CHAR16 *Text = nullptr;
  BoardInfoGetDrive(0, &Text);
  EXPECT_EQ(Show(Text), NoDrive(0)); // the board's own CPUID matches no row
  EXPECT_EQ(BoardInfoOps.FanCount, 3u);
  VOID *Profiles = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gVelkFanProfileProtocolGuid, nullptr, &Profiles), EFI_SUCCESS);
  // The installed protocol interface is the active profile table itself, not a copy, so code that
  // locates the protocol shares the same data.
  EXPECT_EQ(Profiles, gActiveFanProfiles);
  EXPECT_NE(gMemoryProfile, nullptr);
}

} // namespace
