// The board's hardware model, through the protocol it installs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Hardware.h"
#include "platform/uefi/Protocol/HardwareAccess.h"
#include "sim/board/Board.h"
#include "tests/support/UefiFixture.h"

namespace {

// Tests built on this fixture go through the installed protocol, as a client of the hardware
// would, and use the sim:: functions to arrange or inspect the board side.
class HardwareModelTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // The base set-up comes first because Bs, used for the lookup below, is ready only after it. A
    // failed ASSERT in SetUp keeps the test body from running, so tests can use Hw without a null
    // check.
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    VOID *Interface = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gOrnHardwareAccessProtocolGuid, nullptr, &Interface),
              EFI_SUCCESS);
    Hw = static_cast<ORN_HARDWARE_ACCESS_PROTOCOL *>(Interface);
  }

  // Compares the whole line, so the expected text must match in hex digits, in case and in the
  // width in parentheses.
  bool Logged(const std::string &Line) const {
    const std::vector<std::string> &Lines = sim::LogLines();
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
  }

  // rfind with position 0 can match only at the start of the line, which makes it a prefix test
  // without a search through the rest.
  bool LoggedStartingWith(const std::string &Prefix) const {
    const std::vector<std::string> &Lines = sim::LogLines();
    return std::any_of(Lines.begin(), Lines.end(),
                       [&](const std::string &L) { return L.rfind(Prefix, 0) == 0; });
  }

  ORN_HARDWARE_ACCESS_PROTOCOL *Hw = nullptr;
};

// Packs an address as bus from bit 20, device from bit 15, function from bit 12 and register
// below: Pci(0, 0x11, 0, 0x24) is 0x88024. Nothing is masked, so a field that is too large would
// spill into its neighbour.
constexpr UINT32 Pci(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  return Bus << 20 | Device << 15 | Function << 12 | Register;
}

// ---- reset control ----------------------------------------------------------------

struct Cf9Case {
  UINT8 Value;
  bool Resets;
  // Compared only when Resets is true. The rows that do not reset fill Type and Detail with
  // placeholders.
  EFI_RESET_TYPE Type;
  const char *Detail;
};

class ResetControlTest : public HardwareModelTest, public ::testing::WithParamInterface<Cf9Case> {};

// The model ends the boot by throwing, since a reset does not return to its caller. Ended records
// that the throw happened; without it, a row that should reset but simply returned would pass
// unnoticed.
TEST_P(ResetControlTest, StartBitResetsWithTheTypeTheOtherBitsSelect) {
  const Cf9Case &C = GetParam();
  bool Ended = false;
  try {
    Hw->IoWrite(Hw, 0xCF9, 1, C.Value);
  } catch (const sim::BootEnded &End) {
    Ended = true;
    EXPECT_TRUE(C.Resets);
    EXPECT_EQ(End.What, sim::BootEnded::Reset);
    EXPECT_EQ(End.ResetType, C.Type);
    EXPECT_EQ(End.Detail, C.Detail);
  }
  EXPECT_EQ(Ended, C.Resets);
  if (!C.Resets) {
    EXPECT_EQ(Hw->IoRead(Hw, 0xCF9, 1), C.Value) << "without the start bit the value is kept";
  }
}

// Bit 2 (0x04) starts the reset, and bit 1 or bit 3 then makes it cold. 0x0A has both cold bits
// but no start bit, so it is only stored; 0xF4 shows that the upper four bits do not matter and is
// warm like 0x04.
INSTANTIATE_TEST_SUITE_P(Cf9, ResetControlTest,
                         ::testing::Values(Cf9Case{0x00, false, EfiResetCold, ""},
                                           Cf9Case{0x02, false, EfiResetCold, ""},
                                           Cf9Case{0x0A, false, EfiResetCold, ""},
                                           Cf9Case{0x04, true, EfiResetWarm, "cf9 warm"},
                                           Cf9Case{0x06, true, EfiResetCold, "cf9 cold"},
                                           Cf9Case{0x0C, true, EfiResetCold, "cf9 cold"},
                                           Cf9Case{0x0E, true, EfiResetCold, "cf9 cold"},
                                           Cf9Case{0xF4, true, EfiResetWarm, "cf9 warm"}),
                         [](const ::testing::TestParamInfo<Cf9Case> &Info) {
                           char Name[8];
                           // Gives names such as x0A. gtest wants each name in a suite to be
                           // unique, so a new row needs a value of its own.
                           std::snprintf(Name, sizeof(Name), "x%02X", Info.param.Value);
                           return std::string(Name);
                         });

// ---- I/O ports -------------------------------------------------------------------------

TEST_F(HardwareModelTest, PostCodesAreRecordedInOrder) {
  Hw->IoWrite(Hw, 0x80, 1, 0x10);
  Hw->IoWrite(Hw, 0x81, 1, 0x99); // a neighbouring port is not a POST code
  Hw->IoWrite(Hw, 0x80, 1, 0xA5);
  Hw->IoWrite(Hw, 0x80, 1, 0x10);
  // The repeated 0x10 is kept, so the record is a sequence and not a set.
  EXPECT_EQ(sim::PostCodes(), (std::vector<uint8_t>{0x10, 0xA5, 0x10}));
  EXPECT_TRUE(Logged("hw: io write 0x80 = 0xa5 (1)"));
}

TEST_F(HardwareModelTest, PortsReadTheBoardsValuesOrTheLastWrite) {
  EXPECT_EQ(Hw->IoRead(Hw, 0x64, 1), 0x1Cu);
  EXPECT_EQ(Hw->IoRead(Hw, 0x60, 1), 0u);
  // A port without a board value or an earlier write reads as all ones in the width asked for.
  EXPECT_EQ(Hw->IoRead(Hw, 0x2E, 1), 0xFFu);
  EXPECT_EQ(Hw->IoRead(Hw, 0x2E, 2), 0xFFFFu);
  EXPECT_EQ(Hw->IoRead(Hw, 0x2E, 4), 0xFFFFFFFFu);
  Hw->IoWrite(Hw, 0x2E, 1, 0x87);
  EXPECT_EQ(Hw->IoRead(Hw, 0x2E, 1), 0x87u);
  Hw->IoWrite(Hw, 0xCF8, 4, 0x80000000);
  EXPECT_EQ(Hw->IoRead(Hw, 0xCF8, 4), 0x80000000u);
  // The low 16 bits of 0x80000000 are 0, which also differs from the all ones of an unwritten
  // port.
  EXPECT_EQ(Hw->IoRead(Hw, 0xCF8, 2), 0u) << "a narrower read sees the low bytes";
}

TEST_F(HardwareModelTest, BadWidthIsTakenAsOneByteAndLogged) {
  // Width 3 falls back to one byte, so only 0x78 of the value is stored.
  Hw->IoWrite(Hw, 0x70, 3, 0x12345678);
  EXPECT_EQ(Hw->IoRead(Hw, 0x70, 0), 0x78u);
  Hw->MemWrite(Hw, 0x3000, 5, 0xAABBCCDD);
  // Eight is a valid width, so this read shows that the write stored 0xDD alone and left the seven
  // bytes above it at all ones.
  EXPECT_EQ(Hw->MemRead(Hw, 0x3000, 8), 0xFFFFFFFFFFFFFFDDULL);
  ASSERT_GE(sim::HardwareLog().size(), 1u);
  // The record holds the width after correction, 1 and not the 3 that was passed.
  EXPECT_EQ(sim::HardwareLog().front().Width, 1);
  EXPECT_TRUE(Logged("hw: io write 0x70: bad width 3, taken as 1"));
  EXPECT_TRUE(Logged("hw: io read 0x70: bad width 0, taken as 1"));
  EXPECT_TRUE(Logged("hw: mem write 0x3000: bad width 5, taken as 1"));
}

// ---- MSRs -------------------------------------------------------------------------------

TEST_F(HardwareModelTest, MsrsHoldBoardDefaultsAndStoreWrites) {
  UINT64 Syscfg = Hw->ReadMsr(Hw, 0xC0010010);
  EXPECT_NE(Syscfg & (1ULL << 21), 0u) << "TOM2 enabled";
  for (UINT32 Index = 0x26C; Index <= 0x26F; Index++) {
    EXPECT_EQ(Hw->ReadMsr(Hw, Index), 0u) << std::hex << Index;
  }
  // This check has to stay ahead of the unknown MSR below, whose read logs a line with the same
  // prefix.
  EXPECT_FALSE(LoggedStartingWith("hw: msr read")) << "known MSRs are read silently";

  // No byte here has the DRAM bits 0x18 set, so the value is kept whole without the modification
  // enable that the legacy region test needs.
  Hw->WriteMsr(Hw, 0x26C, 0x0505050505050505ULL);
  EXPECT_EQ(Hw->ReadMsr(Hw, 0x26C), 0x0505050505050505ULL);

  EXPECT_EQ(Hw->ReadMsr(Hw, 0xC0011234), 0u);
  EXPECT_TRUE(Logged("hw: msr read 0xc0011234: unknown, reads 0"));

  // Setting an MSR from the board side also gives a value to an index the model did not know.
  sim::SetMsr(0xC0011234, 42);
  EXPECT_EQ(Hw->ReadMsr(Hw, 0xC0011234), 42u);
}

// ---- memory ---------------------------------------------------------------------------------

TEST_F(HardwareModelTest, MemoryIsLittleEndianBytesOverAllOnes) {
  EXPECT_EQ(Hw->MemRead(Hw, 0xFEC00000, 4), 0xFFFFFFFFu);
  Hw->MemWrite(Hw, 0x5000, 2, 0xBEEF);
  // The write puts EF at 0x5000 and BE at 0x5001; the two bytes above were never written and still
  // read FF.
  EXPECT_EQ(Hw->MemRead(Hw, 0x5000, 4), 0xFFFFBEEFu);
  EXPECT_EQ(Hw->MemRead(Hw, 0x5001, 1), 0xBEu);
  sim::SetMemory(0x6000, 8, 0x0102030405060708ULL);
  // Little-endian order puts 08 at 0x6000 and 04 at 0x6004, so the upper four bytes read as
  // 0x01020304.
  EXPECT_EQ(Hw->MemRead(Hw, 0x6004, 4), 0x01020304u);
  EXPECT_TRUE(Logged("hw: mem write 0x5000 = 0xbeef (2)"));
}

TEST_F(HardwareModelTest, TpmAccessRegisterShowsWhetherATpmIsFitted) {
  // Without a TPM the register reads like unmapped memory. Each switch shows on the very next
  // read, with no reset between.
  EXPECT_EQ(Hw->MemRead(Hw, 0xFED40000, 1), 0xFFu);
  sim::SetTpmPresent(true);
  EXPECT_EQ(Hw->MemRead(Hw, 0xFED40000, 1), 0xA1u);
  sim::SetTpmPresent(false);
  EXPECT_EQ(Hw->MemRead(Hw, 0xFED40000, 1), 0xFFu);
}

// ---- PCI ------------------------------------------------------------------------------------

TEST_F(HardwareModelTest, PciDevicesOfTheBoardAnswerAndOthersFloat) {
  EXPECT_EQ(Hw->PciRead(Hw, Pci(0, 0, 0, 0), 2), 0x1022u);
  EXPECT_EQ(Hw->PciRead(Hw, Pci(0, 0x11, 0, 0), 2), 0x1022u);
  EXPECT_EQ(Hw->PciRead(Hw, Pci(0, 0x11, 0, 0x0A), 2), 0x0106u) << "mass storage, SATA";
  // Four bytes from register 9 cover the interface, subclass and class bytes plus register 0x0C,
  // which the mask drops.
  EXPECT_EQ(Hw->PciRead(Hw, Pci(0, 0x10, 0, 0x09), 4) & 0xFFFFFF, 0x0C0330u) << "xHCI";
  EXPECT_EQ(Hw->PciRead(Hw, Pci(2, 0, 0, 0), 2), 0x10ECu);
  EXPECT_EQ(Hw->PciRead(Hw, Pci(0, 0x1F, 0, 0), 4), 0xFFFFFFFFu);
  // A missing function floats even though function 0 of the same device answers.
  EXPECT_EQ(Hw->PciRead(Hw, Pci(0, 0, 1, 0), 2), 0xFFFFu);

  Hw->PciWrite(Hw, Pci(0, 0x11, 0, 0x24), 4, 0xFE800000);
  EXPECT_EQ(Hw->PciRead(Hw, Pci(0, 0x11, 0, 0x24), 4), 0xFE800000u);
  EXPECT_TRUE(Logged("hw: pci write 00:11.0 reg 0x24 = 0xfe800000 (4)"));
}

// ---- CPU ------------------------------------------------------------------------------------

TEST_F(HardwareModelTest, CpuidDescribesARyzen5800X) {
  UINT32 R[4] = {};
  Hw->Cpuid(Hw, 0, 0, &R[0], &R[1], &R[2], &R[3]);
  char Vendor[13] = {};
  // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in that order, hence R[1], R[3],
  // R[2]. The zeroed thirteenth byte ends the string.
  std::memcpy(Vendor, &R[1], 4);
  std::memcpy(Vendor + 4, &R[3], 4);
  std::memcpy(Vendor + 8, &R[2], 4);
  EXPECT_STREQ(Vendor, "AuthenticAMD");

  Hw->Cpuid(Hw, 1, 0, &R[0], &R[1], &R[2], &R[3]);
  // The family is the base field plus the extended field; 0x19 is 0xF + 0xA.
  EXPECT_EQ(((R[0] >> 8) & 0xF) + ((R[0] >> 20) & 0xFF), 0x19u);

  char Brand[49] = {};
  for (UINT32 Part = 0; Part < 3; Part++) {
    Hw->Cpuid(Hw, 0x80000002 + Part, 0, &R[0], &R[1], &R[2], &R[3]);
    // Three leaves of 16 bytes fill 48 characters, and the 49th stays zero as the terminator. Here
    // the registers are already in text order and can be copied whole.
    std::memcpy(Brand + Part * 16, R, 16);
  }
  EXPECT_STREQ(Brand, "AMD Ryzen 7 5800X 8-Core Processor");

  Hw->Cpuid(Hw, 0x7FFF, 0, &R[0], &R[1], &R[2], &R[3]);
  EXPECT_EQ(R[0] | R[1] | R[2] | R[3], 0u);
}

TEST_F(HardwareModelTest, TscRunsAt3800MHzOfTheCoreClock) {
  UINT64 Before = Hw->ReadTsc(Hw);
  // 3800 MHz is 380 ticks in each 100 ns unit. The equality also needs the clock to stand still
  // between the two reads.
  EXPECT_EQ(Before, sim::Now100ns() * 380);
  sim::Step(10'000'000); // one second
  EXPECT_EQ(Hw->ReadTsc(Hw) - Before, 3'800'000'000ULL);
}

TEST_F(HardwareModelTest, RdrandIsReportedByCpuidAndDeliversUnloggedValues) {
  UINT32 R[4] = {};
  Hw->Cpuid(Hw, 1, 0, &R[0], &R[1], &R[2], &R[3]);
  EXPECT_NE(R[2] & CPUID_FEATURE_ECX_RDRAND, 0u);
  EXPECT_GE(Hw->Revision, (UINT32)ORN_HARDWARE_ACCESS_REVISION_RANDOM);
  UINT64 First = 0, Second = 0;
  ASSERT_TRUE(Hw->ReadRandom(Hw, &First));
  ASSERT_TRUE(Hw->ReadRandom(Hw, &Second));
  EXPECT_NE(First, Second);
  // The loop accepts a log without rdrand records; it only demands that those present carry no
  // value.
  for (const sim::HwAccess &Access : sim::HardwareLog()) {
    if (Access.Kind == "rdrand") {
      EXPECT_EQ(Access.Value, 0u) << "a random value is never logged";
    }
  }
  // A processor without it: CPUID says so and no value comes.
  sim::SetCpuRandom(false);
  Hw->Cpuid(Hw, 1, 0, &R[0], &R[1], &R[2], &R[3]);
  EXPECT_EQ(R[2] & CPUID_FEATURE_ECX_RDRAND, 0u);
  EXPECT_NE(R[2], 0u) << "the other features stay";
  // Starts at 1 so that the 0 checked below must have been written by the failing call.
  UINT64 None = 1;
  EXPECT_FALSE(Hw->ReadRandom(Hw, &None));
  EXPECT_EQ(None, 0u);
  sim::HardwareModelReset();
  EXPECT_TRUE(Hw->ReadRandom(Hw, &None)) << "on again at power-on";
}

TEST_F(HardwareModelTest, ResetForgetsStateButKeepsTheProtocolWorking) {
  // Each kind of state is made different from its power-on value first, or the checks after the
  // reset would prove nothing. Hw is used again afterwards without another lookup.
  Hw->IoWrite(Hw, 0x80, 1, 0x33);
  Hw->WriteMsr(Hw, 0x26C, 1);
  sim::SetTpmPresent(true);
  sim::HardwareModelReset();
  EXPECT_TRUE(sim::HardwareLog().empty());
  EXPECT_TRUE(sim::PostCodes().empty());
  EXPECT_EQ(Hw->ReadMsr(Hw, 0x26C), 0u);
  EXPECT_EQ(Hw->MemRead(Hw, 0xFED40000, 1), 0xFFu);
}

} // namespace

// ---- the legacy region -------------------------------------------------------------------

namespace {

constexpr UINT32 kSyscfg = 0xC0010010;
// Gates access to the DRAM bits in the fixed MTRRs: while it is clear they can be neither changed
// nor seen.
constexpr UINT64 kModEn = 1ULL << 19;
// Puts the DRAM bits into effect; while it is clear, writes to the region are lost whatever the
// MTRRs hold.
constexpr UINT64 kFixDramEn = 1ULL << 18;

TEST_F(HardwareModelTest, LegacyRegionWritesReachDramOnlyWhereTheMtrrSaysSo) {
  // At power-on the region's fixed MTRRs send writes to the ROM side.
  Hw->MemWrite(Hw, 0xF0000, 1, 0x42);
  EXPECT_EQ(Hw->MemRead(Hw, 0xF0000, 1), 0xFFu);
  EXPECT_TRUE(Logged("hw: mem write 0xf0000: legacy region not write-enabled, lost"));

  // Without the modification enable the DRAM bits do not change.
  Hw->WriteMsr(Hw, 0x26E, 0x1818181818181818ULL);
  // 0x18 in each byte is just the two DRAM bits, so nothing of the refused write is left to read.
  EXPECT_EQ(Hw->ReadMsr(Hw, 0x26E), 0u);
  Hw->MemWrite(Hw, 0xF0000, 1, 0x42);
  EXPECT_EQ(Hw->MemRead(Hw, 0xF0000, 1), 0xFFu);

  UINT64 Syscfg = Hw->ReadMsr(Hw, kSyscfg);
  Hw->WriteMsr(Hw, kSyscfg, Syscfg | kModEn | kFixDramEn);
  // Each byte of this MTRR governs 4 KB from F0000 upwards, so the lowest byte opens the first
  // page and the seven zero bytes leave the rest closed.
  Hw->WriteMsr(Hw, 0x26E, 0x0000000000000018ULL); // F0000-F0FFF only
  // Closes the bits to changes again but leaves them in force, as the next write shows. That write
  // lands with the power-on value restored, so this value already includes kFixDramEn.
  Hw->WriteMsr(Hw, kSyscfg, Syscfg);
  EXPECT_EQ(Hw->ReadMsr(Hw, 0x26E), 0u) << "the DRAM bits read as 0 without the enable";
  // AA falls in the open page and BB in the closed one, so the decision is made for each byte and
  // not for the access as a whole.
  Hw->MemWrite(Hw, 0xF0FFF, 2, 0xBBAA); // straddles into F1000
  EXPECT_EQ(Hw->MemRead(Hw, 0xF0FFF, 1), 0xAAu);
  EXPECT_EQ(Hw->MemRead(Hw, 0xF1000, 1), 0xFFu);

  // Below and above the region memory is plain DRAM.
  Hw->MemWrite(Hw, 0xBFFFF, 1, 1);
  Hw->MemWrite(Hw, 0x100000, 1, 2);
  EXPECT_EQ(Hw->MemRead(Hw, 0xBFFFF, 1), 1u);
  EXPECT_EQ(Hw->MemRead(Hw, 0x100000, 1), 2u);

  // Without the fixed-range DRAM enable nothing reaches DRAM.
  Hw->WriteMsr(Hw, kSyscfg, Syscfg & ~kFixDramEn);
  // The MTRR still opens this page, so only the cleared enable can lose the write. No earlier
  // write to F0000 landed, which is why 0xFF is the proof.
  Hw->MemWrite(Hw, 0xF0000, 1, 0x55);
  EXPECT_EQ(Hw->MemRead(Hw, 0xF0000, 1), 0xFFu);
}

} // namespace
