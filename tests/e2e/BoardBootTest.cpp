// Boots the default board with orn-board, headless, as a person would from
// the command line, and checks the exit code, the log and the kept state.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"

namespace fs = std::filesystem;

namespace {

struct BoardRun {
  int ExitCode = -1;
  std::string Log;
};

class BoardBoot : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs of several build trees at once apart.
    Dir = fs::path(::testing::TempDir()) /
          ("orn-e2e-" + std::to_string(getpid()) + "-" + Info->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "state");
  }
  void TearDown() override { fs::remove_all(Dir); }

  BoardRun Boot(const std::string &Extra = "") {
    fs::path LogPath = Dir / "board.log";
    std::string Command = std::string(ORN_BOARD_EXE) + " --headless --quiet --until 120s --state " +
                          (Dir / "state").string() + " --log " + LogPath.string() + " " + Extra +
                          " >/dev/null 2>&1";
    BoardRun Result;
    int Status = std::system(Command.c_str());
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    std::ifstream In(LogPath);
    std::stringstream Text;
    Text << In.rdbuf();
    Result.Log = Text.str();
    return Result;
  }

  // Writes variables into the board's store before it boots, the way an OS
  // or a flash tool would have left them.
  void PrepareStore(const std::function<void()> &Write) {
    sim::CoreInit();
    sim::RuntimeOptions Options;
    Options.StorePath = (Dir / "state" / "variables.bin").string();
    ASSERT_EQ(sim::RuntimeInit(Options), EFI_SUCCESS);
    Write();
    sim::RuntimeShutdown();
    sim::CoreShutdown();
  }

  fs::path Dir;
};

std::vector<uint8_t> Le16(std::initializer_list<uint16_t> Values) {
  std::vector<uint8_t> Out;
  for (uint16_t V : Values) {
    Out.push_back((uint8_t)(V & 0xFF));
    Out.push_back((uint8_t)(V >> 8));
  }
  return Out;
}

const uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

TEST_F(BoardBoot, FirstBootRunsTheDriverAndBootsTheFirstOption) {
  BoardRun First = Boot();
  EXPECT_EQ(First.ExitCode, 0) << First.Log;
  EXPECT_NE(First.Log.find("driver: entry returned Success"), std::string::npos) << First.Log;
  // The driver's start-up as the board reports it: its strings in every
  // language, its three protocols on one handle, the console arrivals it waits for.
  EXPECT_NE(First.Log.find("driver: strings registered: 9 string packages"), std::string::npos)
      << First.Log;
  EXPECT_NE(First.Log.find("driver: protocols on one handle: post manager, Form Browser 2, "
                           "logo invalidate"),
            std::string::npos)
      << First.Log;
  EXPECT_NE(First.Log.find("driver: protocol notifications registered: "), std::string::npos);
  EXPECT_NE(First.Log.find("Graphics Output"), std::string::npos) << First.Log;
  EXPECT_NE(First.Log.find("attempt Boot0000 \"ORN Linux\""), std::string::npos) << First.Log;
  EXPECT_NE(First.Log.find("boot ended: booted"), std::string::npos) << First.Log;
  EXPECT_TRUE(fs::exists(Dir / "state" / "variables.bin"));
}

TEST_F(BoardBoot, SecondBootKeepsTheVariablesOfTheFirst) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, Le16({7})),
              EFI_SUCCESS);
  });
  BoardRun Second = Boot();
  EXPECT_EQ(Second.ExitCode, 0) << Second.Log;
  PrepareStore([] {
    std::vector<uint8_t> Data;
    ASSERT_TRUE(sim::GetVariableData(u"Timeout", gEfiGlobalVariableGuid, &Data));
    EXPECT_EQ(Data, Le16({7}));
  });
}

TEST_F(BoardBoot, SkipsMissingAndMalformedOptionsAndBootsTheNext) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    // Boot0005 is missing; Boot0006 claims a path list longer than its data.
    std::vector<uint8_t> Broken = {1, 0, 0, 0, 0xFF, 0x00, 'X', 0, 0, 0, 0x04, 0x04};
    ASSERT_EQ(sim::PutVariable(u"Boot0006", gEfiGlobalVariableGuid, kNvBsRt, Broken), EFI_SUCCESS);
    ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt,
                               Le16({0x0005, 0x0006, 0x0000})),
              EFI_SUCCESS);
  });
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_NE(Result.Log.find("Boot0005: no such variable"), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("Boot0006: malformed load option"), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("attempt Boot0000"), std::string::npos) << Result.Log;
}

TEST_F(BoardBoot, NoBootableOptionHalts) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, Le16({0x0009})),
              EFI_SUCCESS);
  });
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 3) << Result.Log;
  EXPECT_NE(Result.Log.find("boot ended: halted"), std::string::npos) << Result.Log;
}

TEST_F(BoardBoot, CorruptStoreIsReportedAndLeftAlone) {
  fs::path Store = Dir / "state" / "variables.bin";
  {
    std::ofstream Out(Store, std::ios::binary);
    Out << "not a variable store";
  }
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 1) << Result.Log;
  std::ifstream In(Store, std::ios::binary);
  std::string Kept((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Kept, "not a variable store");
}

TEST_F(BoardBoot, BadOptionsAreRefused) {
  EXPECT_EQ(Boot("--until soon").ExitCode, 1);
  EXPECT_EQ(Boot("--no-such-option").ExitCode, 1);
  EXPECT_EQ(Boot("--board " + (Dir / "missing").string()).ExitCode, 1);
}

} // namespace
