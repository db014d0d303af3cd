// Boots the default board headless with quiet boot on and the enter-setup
// prompt enabled, as the board's settings leave them after a user chose
// them, and checks what POST puts in the frame buffer and the ACPI tables.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/SimCore.h"
#include "sim/gop/Gop.h"
#include "sim/runtime/SimRuntime.h"

namespace fs = std::filesystem;

namespace {

// The engine settings (quiet boot in byte 80) and the board's item control
// (the prompt in byte 7).
const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
const EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};
const uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class PostScreenRun : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = fs::path(::testing::TempDir()) /
          ("orn-post-" + std::to_string(getpid()) + "-" + Info->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "state");
  }
  void TearDown() override { fs::remove_all(Dir); }

  int Boot(const std::string &Extra, std::string *Log) {
    fs::path LogPath = Dir / "board.log";
    std::string Command = std::string(ORN_BOARD_EXE) + " --headless --quiet --until 120s --state " +
                          (Dir / "state").string() + " --log " + LogPath.string() + " " + Extra +
                          " >/dev/null 2>&1";
    int Status = std::system(Command.c_str());
    std::ifstream In(LogPath);
    std::stringstream Text;
    Text << In.rdbuf();
    *Log = Text.str();
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  /// Sets one byte of a variable the first boot wrote.
  void SetStoredByte(const std::u16string &Name, const EFI_GUID &Guid, size_t Offset,
                     uint8_t Value) {
    sim::CoreInit();
    sim::RuntimeOptions Options;
    Options.StorePath = (Dir / "state" / "variables.bin").string();
    ASSERT_EQ(sim::RuntimeInit(Options), EFI_SUCCESS);
    std::vector<uint8_t> Data;
    EXPECT_TRUE(sim::GetVariableData(Name, Guid, &Data));
    if (Data.size() > Offset) {
      Data[Offset] = Value;
      EXPECT_EQ(sim::PutVariable(Name, Guid, kNvBsRt, Data), EFI_SUCCESS);
    } else {
      ADD_FAILURE() << "variable too short: " << Data.size();
    }
    sim::RuntimeShutdown();
    sim::CoreShutdown();
  }

  fs::path Dir;
};

TEST_F(PostScreenRun, QuietBootShowsTheLogoAndPromptAndPublishesTheBgrt) {
  std::string Log;
  ASSERT_EQ(Boot("", &Log), 0) << Log;
  SetStoredByte(u"ORNHLXSetup", kEngineSettingsGuid, 80, 2);
  SetStoredByte(u"SIBoardItemControl", kBoardItemControlGuid, 7, 1);

  fs::path Shot = Dir / "post.png";
  {
    std::ofstream Script(Dir / "keys.txt");
    Script << "wait 1s\nscreenshot " << Shot.string() << "\n";
  }
  ASSERT_EQ(Boot("--keys " + (Dir / "keys.txt").string(), &Log), 0) << Log;
  EXPECT_NE(Log.find("acpi: install BGRT"), std::string::npos) << Log;

  std::vector<uint32_t> Pixels;
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::string Error;
  ASSERT_TRUE(sim::ReadPng(Shot.string(), &Pixels, &Width, &Height, &Error)) << Error;
  ASSERT_GT(Height, 100u);
  // The prompt is grey text centred 60 pixels above the bottom; the logo
  // stands in the upper half.
  size_t Grey = 0;
  size_t Logo = 0;
  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      uint32_t P = Pixels[(size_t)Y * Width + X];
      if (P == 0x989898 && Y >= Height - 60 - 19 && Y < Height - 60 + 19) {
        Grey++;
      } else if (P != 0 && Y < Height / 2) {
        Logo++;
      }
    }
  }
  EXPECT_GT(Grey, 50u) << "no prompt text";
  EXPECT_GT(Logo, 500u) << "no logo";
}

} // namespace
