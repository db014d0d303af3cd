// The driver's hardware access (platform/Hardware.h) over the board's model.
#include "platform/Hardware.h"

#include <algorithm>

#include "platform/UefiLib.h"
#include "sim/board/Board.h"
#include "tests/support/UefiFixture.h"

namespace {

// Drives the driver's port, memory, PCI, MSR and CPUID helpers both with the board model installed
// and without it. With it, the values read back and the model's own access log show what arrived;
// without it, the helpers must give fixed fallback values. Every test starts with no model, so one
// that wants it calls InstallHardwareModel before its first checked access.
class HardwareTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
    // The helpers' look-up state outlives a test; without the reset, a model found earlier could
    // answer in the tests that expect none.
    HardwareAccessReset();
  }
  void TearDown() override {
    HardwareAccessReset();
    PlatformLibDone();
    SimTest::TearDown();
  }
};

bool SameAccess(const sim::HwAccess &A, const sim::HwAccess &B) {
  return A.Kind == B.Kind && A.Write == B.Write && A.Address == B.Address && A.Width == B.Width &&
         A.Value == B.Value;
}

// Numbers print in decimal: a 4-byte read of 0xFED40000 that gives 0xA1 shows as "mem read
// 4275306496 w4 = 161".
std::string Describe(const sim::HwAccess &A) {
  return A.Kind + (A.Write ? " write " : " read ") + std::to_string(A.Address) + " w" +
         std::to_string(A.Width) + " = " + std::to_string(A.Value);
}

TEST_F(HardwareTest, EveryAccessReachesTheModelInOrder) {
  ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);

  IoWrite8(0x80, 0x12);
  AsmWriteMsr64(0xC0010010, 0x0000000000760000ULL);
  EXPECT_EQ(MmioRead32(0xFED40000), 0xFFFFFFFFu) << "no TPM decodes the window";
  sim::SetTpmPresent(true);
  EXPECT_EQ(MmioRead32(0xFED40000) & 0xFF, 0xA1u);
  // The first PCI configuration register has the vendor in its low half and the device above it,
  // so 0x14801022 masks to 0x1022. The log holds the full value.
  EXPECT_EQ(PciRead32(PCI_LIB_ADDRESS(0, 0, 0, 0)) & 0xFFFF, 0x1022u);
  EXPECT_EQ(AsmReadMsr64(0xC0010010), 0x0000000000760000ULL);

  const sim::HwAccess Expected[] = {
      {"io", true, 0x80, 1, 0x12},
      {"msr", true, 0xC0010010, 8, 0x760000},
      {"mem", false, 0xFED40000, 4, 0xFFFFFFFF},
      {"mem", false, 0xFED40000, 4, 0x000000A1},
      {"pci", false, 0, 4, 0x14801022},
      {"msr", false, 0xC0010010, 8, 0x760000},
  };
  const std::vector<sim::HwAccess> &Log = sim::HardwareLog();
  // ASSERT, because the loop indexes Expected by the log's length.
  ASSERT_EQ(Log.size(), std::size(Expected));
  for (size_t I = 0; I < Log.size(); I++) {
    EXPECT_TRUE(SameAccess(Log[I], Expected[I]))
        << "access " << I << ": " << Describe(Log[I]) << ", expected " << Describe(Expected[I]);
  }

  // Writes are readable in the boot log; reads would drown it.
  const std::vector<std::string> &Lines = sim::LogLines();
  auto Has = [&](const std::string &Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
  };
  EXPECT_TRUE(Has("hw: io write 0x80 = 0x12 (1)"));
  EXPECT_TRUE(Has("hw: msr write 0xc0010010 = 0x760000 (8)"));
  // The test only reads memory and PCI, so a line with either prefix would be a logged read. rfind
  // from position 0 is a prefix test.
  EXPECT_FALSE(std::any_of(Lines.begin(), Lines.end(), [](const std::string &L) {
    return L.rfind("hw: mem", 0) == 0 || L.rfind("hw: pci", 0) == 0;
  }));
}

TEST_F(HardwareTest, WidthsOfTheHelpersReachTheModel) {
  ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  // Stored little-endian, the bytes from 0x1000 up are 11 22 33 44 55 66 77 88. So 0x1001 reads
  // 0x22, the 16 bits at 0x1002 read 0x4433 and the 32 bits at 0x1004 read 0x88776655.
  MmioWrite64(0x1000, 0x8877665544332211ULL);
  EXPECT_EQ(MmioRead8(0x1001), 0x22);
  EXPECT_EQ(MmioRead16(0x1002), 0x4433);
  EXPECT_EQ(MmioRead32(0x1004), 0x88776655u);
  PciWrite16(PCI_LIB_ADDRESS(0, 0x11, 0, 0x04), 0x0406);
  EXPECT_EQ(PciRead8(PCI_LIB_ADDRESS(0, 0x11, 0, 0x05)), 0x04);
  IoWrite16(0x70, 0xBEEF);
  EXPECT_EQ(IoRead8(0x70), 0xEF);

  UINT32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
  AsmCpuidEx(0, 0, &Eax, &Ebx, &Ecx, &Edx);
  EXPECT_EQ(Ebx, 0x68747541u); // "Auth"
  // Registers the caller does not want may be null.
  AsmCpuidEx(1, 0, &Eax, nullptr, nullptr, nullptr);
  // The CPU family is the base field in bits 8-11 plus the extended field in bits 20-27, such as
  // 0xF + 0xA = 0x19.
  EXPECT_EQ(((Eax >> 8) & 0xF) + ((Eax >> 20) & 0xFF), 0x19u);
}

TEST_F(HardwareTest, WithoutTheModelReadsReturnAllOnesAndWritesAreDropped) {
  IoWrite8(0x80, 0x55);
  // Writing 0 makes a dropped write visible: the later read of 0x2000 must still give all ones.
  MmioWrite32(0x2000, 0);
  PciWrite32(PCI_LIB_ADDRESS(0, 0, 0, 0x04), 0);
  AsmWriteMsr64(0x1B, 0);

  EXPECT_EQ(IoRead8(0x80), 0xFF);
  EXPECT_EQ(IoRead16(0x60), 0xFFFF);
  EXPECT_EQ(IoRead32(0xCF8), 0xFFFFFFFFu);
  EXPECT_EQ(MmioRead8(0xFED40000), 0xFF);
  EXPECT_EQ(MmioRead64(0x2000), ~0ULL);
  EXPECT_EQ(PciRead16(PCI_LIB_ADDRESS(0, 0, 0, 0)), 0xFFFF);
  EXPECT_EQ(PciRead32(PCI_LIB_ADDRESS(0, 0x11, 0, 0)), 0xFFFFFFFFu);
  // MSRs, CPUID and the TSC have no "floating bus"; they read zero.
  EXPECT_EQ(AsmReadMsr64(0x1B), 0u);
  // Starting from 1 proves that the call stores zeros rather than leaving the outputs alone;
  // Random below does the same.
  UINT32 Eax = 1, Ebx = 1, Ecx = 1, Edx = 1;
  AsmCpuidEx(0, 0, &Eax, &Ebx, &Ecx, &Edx);
  EXPECT_EQ(Eax | Ebx | Ecx | Edx, 0u);
  EXPECT_EQ(AsmReadTsc(), 0u);
  UINT64 Random = 1;
  EXPECT_FALSE(AsmRdRand64(&Random));
  EXPECT_EQ(Random, 0u);
  EXPECT_TRUE(sim::PostCodes().empty());
}

// A failed look-up must not be remembered: the first read finds no model, and the same port must
// answer from it once it is installed.
TEST_F(HardwareTest, TheModelIsFoundWhenItArrivesAfterAFailedLookUp) {
  EXPECT_EQ(IoRead8(0x64), 0xFF);
  ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  EXPECT_EQ(IoRead8(0x64), 0x1C);
}

} // namespace
