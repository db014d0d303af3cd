// The board's vendor-driver stand-ins: readings from the board-services file,
// taking effect at their virtual time, and the file's errors.
#include "sim/board/BoardServices.h"

#include <fstream>

#include "platform/uefi/Protocol/HwMonitor.h"
#include "platform/uefi/Protocol/PlatformRegister.h"
#include "tests/support/Files.h"
#include "tests/support/UefiFixture.h"

namespace {

class BoardServicesFile : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(sim::InstallBoardServices(), EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gVelkHwMonitorProtocolGuid, nullptr, (VOID **)&Monitor),
              EFI_SUCCESS);
    Folder = std::make_unique<support::TestFolder>("orn-board-services-");
  }
  void TearDown() override {
    Folder.reset();
    SimTest::TearDown();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next load; a second call replaces the earlier text.
  void Write(const std::string &Text) {
    std::ofstream(Folder->Path / "board-services.txt") << Text;
  }
  INT32 CpuTemperature() {
    INT32 Value = 0;
    EXPECT_EQ(Monitor->GetTemperature(HWM_READING_CPU_TEMPERATURE, &Value), EFI_SUCCESS);
    return Value;
  }

  VELK_HW_MONITOR_PROTOCOL *Monitor = nullptr;
  std::unique_ptr<support::TestFolder> Folder;
};

TEST_F(BoardServicesFile, TimedLinesTakeEffectAtTheirVirtualTime) {
  Write("# a CPU warming up\ntemperature 2526 500\nat 2 temperature 2526 700\n"
        "at 4 temperature 2526 850   # hot\nboard-type 0x83\n");
  std::string Error;
  ASSERT_TRUE(sim::LoadBoardServicesFile(Folder->Path.string(), &Error)) << Error;
  EXPECT_EQ(CpuTemperature(), 500);
  // Steps count 100 ns units: 20,000,000 is 2 s, so the first step reaches the "at 2" line and the
  // second, 4 s in total, the "at 4" line.
  sim::Step(20000000);
  EXPECT_EQ(CpuTemperature(), 700);
  sim::Step(20000000);
  EXPECT_EQ(CpuTemperature(), 850);
  VELK_PLATFORM_REGISTER_PROTOCOL *Registers = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gVelkPlatformRegisterProtocolGuid, nullptr, (VOID **)&Registers),
            EFI_SUCCESS);
  UINT8 Type = 0;
  EXPECT_EQ(Registers->ReadRegister(Registers, PLATFORM_REGISTER_BOARD_TYPE, &Type), EFI_SUCCESS);
  EXPECT_EQ(Type, 0x83);
}

TEST_F(BoardServicesFile, AOneShotResetRequestIsMadeOncePerStateFolder) {
  Write("reset-request once cold\n");
  std::string Error;
  ASSERT_TRUE(sim::LoadBoardServicesFile(Folder->Path.string(), &Error)) << Error;
  EXPECT_TRUE(sim::ResetRequestPending());
  // Clearing the pending request lets the second load of the same folder show that the "once" line
  // does not raise it again.
  sim::SetResetRequest(false, 0);
  ASSERT_TRUE(sim::LoadBoardServicesFile(Folder->Path.string(), &Error)) << Error;
  EXPECT_FALSE(sim::ResetRequestPending());
}

TEST_F(BoardServicesFile, UnreadableLinesAreNamed) {
  const std::pair<const char *, const char *> Cases[] = {
      {"fan 2530\n", "line 1: fan: 2 numbers expected"},
      {"\nwobble 1\n", "line 2: unknown setting 'wobble'"},
      {"at soon fan 2530 1\n", "line 1: 'at' needs a number of seconds"},
      {"dimm 4 empty\n", "line 1: dimm: a slot 0-3 expected"},
      {"reset-request twice cold\n", "line 1: reset-request: once|always cold|warm expected"},
      {"voltage 2542 -5\n", "line 1: voltage: 2 numbers expected"},
  };
  for (const auto &[Text, Message] : Cases) {
    Write(Text);
    std::string Error;
    EXPECT_FALSE(sim::LoadBoardServicesFile(Folder->Path.string(), &Error)) << Text;
    EXPECT_EQ(Error, Message);
  }
  std::string Error;
  // A folder that does not exist loads without an error.
  EXPECT_TRUE(sim::LoadBoardServicesFile((Folder->Path / "none").string(), &Error));
}

} // namespace
