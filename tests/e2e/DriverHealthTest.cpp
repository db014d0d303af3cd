// Boots the default board headless: its storage driver reports the boot
// disk as needing a repair, and the boot launcher repairs it before the OS
// loader starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DriverHealthRun : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = fs::path(::testing::TempDir()) /
          ("orn-e2e-health-" + std::to_string(getpid()) + "-" + Info->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "state");
  }
  void TearDown() override { fs::remove_all(Dir); }

  /// One boot; the exit code and the log.
  int Boot(std::string *Log) {
    fs::path LogPath = Dir / "board.log";
    std::string Command = std::string(ORN_BOARD_EXE) + " --headless --quiet --until 120s --state " +
                          (Dir / "state").string() + " --log " + LogPath.string() +
                          " >/dev/null 2>&1";
    int Status = std::system(Command.c_str());
    std::ifstream In(LogPath);
    std::stringstream Text;
    Text << In.rdbuf();
    *Log = Text.str();
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  fs::path Dir;
};

TEST_F(DriverHealthRun, ADriverReportingRepairRequiredIsRepairedBeforeTheBoot) {
  std::string Log;
  ASSERT_EQ(Boot(&Log), 0) << Log;
  size_t Installed = Log.find("drvhealth: driver installed, controller needs a repair");
  size_t Repaired = Log.find("drvhealth: controller repaired");
  size_t Loaded = Log.find("boot: os-loader");
  ASSERT_NE(Installed, std::string::npos) << Log;
  ASSERT_NE(Repaired, std::string::npos) << Log;
  ASSERT_NE(Loaded, std::string::npos) << Log;
  EXPECT_LT(Installed, Repaired);
  EXPECT_LT(Repaired, Loaded) << "the loader starts only after the repair";
  EXPECT_EQ(Log.find("drvhealth: controller repaired", Repaired + 1), std::string::npos)
      << "one repair";

  // Every power-on starts with the controller unhealthy again.
  ASSERT_EQ(Boot(&Log), 0) << Log;
  EXPECT_NE(Log.find("drvhealth: controller repaired"), std::string::npos) << Log;
}

} // namespace
