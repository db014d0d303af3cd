// Boots the default board headless: its storage driver reports the boot
// disk as needing a repair, and the boot launcher repairs it before the OS
// loader starts.
#include <string>

#include "tests/support/BoardRunFixture.h"

namespace {

using namespace e2e_test;

class DriverHealthRun : public BoardRunTest {};

TEST_F(DriverHealthRun, ADriverReportingRepairRequiredIsRepairedBeforeTheBoot) {
  BoardRun Run = Boot();
  ASSERT_EQ(Run.ExitCode, 0) << Run.Log;
  const std::string &Log = Run.Log;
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
  BoardRun Again = Boot();
  ASSERT_EQ(Again.ExitCode, 0) << Again.Log;
  EXPECT_NE(Again.Log.find("drvhealth: controller repaired"), std::string::npos) << Again.Log;
}

} // namespace
