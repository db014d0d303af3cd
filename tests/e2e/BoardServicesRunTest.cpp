// Boots the default board headless with a board-services file in its state
// folder: a one-shot reset request of another driver is done at the logo of
// the first boot only, and a line the board cannot read stops the boot.
#include "tests/support/BoardRunFixture.h"

namespace {

using namespace e2e_test;

const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};

class BoardServicesRun : public BoardRunTest {
protected:
  /// The first boot writes the board's defaults; quiet boot (the logo) on from the next.
  void QuietBoot() {
    BoardRun First = Boot();
    ASSERT_EQ(First.ExitCode, 0) << First.Log;
    PrepareStore([] {
      std::vector<uint8_t> Data;
      ASSERT_TRUE(sim::GetVariableData(u"ORNHLXSetup", kEngineSettingsGuid, &Data));
      ASSERT_GT(Data.size(), 80u);
      Data[80] = 2;
      EXPECT_EQ(sim::PutVariable(u"ORNHLXSetup", kEngineSettingsGuid, kNvBsRt, Data), EFI_SUCCESS);
    });
  }

  void Services(const std::string &Text) {
    std::ofstream(Dir / "state" / "board-services.txt") << Text;
  }
};

TEST_F(BoardServicesRun, AOneShotResetRequestResetsTheFirstBootOnly) {
  ASSERT_NO_FATAL_FAILURE(QuietBoot());
  Services("reset-request once warm\n");
  BoardRun Run = Boot();
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_EQ(CountOf(Run.Log, "] reset: warm status=Success"), 1u) << Run.Log;
  ExpectInOrder(Run.Log, {"[boot 1] reset: warm", "[boot 2] board: power on"});
  EXPECT_EQ(CountOf(Run.Log, "[boot 2] reset:"), 0u);
  // The next power-on finds the request made.
  BoardRun Again = Boot();
  EXPECT_EQ(Again.ExitCode, 0);
  EXPECT_EQ(CountOf(Again.Log, "reset: warm"), 0u) << Again.Log;
}

TEST_F(BoardServicesRun, ALineTheBoardCannotReadStopsTheBoot) {
  Services("temperature 2526 450\nfan-speed 2530 1000\n");
  BoardRun Run = Boot();
  EXPECT_EQ(Run.ExitCode, 1); // the board could not be set up
  EXPECT_NE(Run.Log.find("board-services.txt: line 2: unknown setting 'fan-speed'"),
            std::string::npos)
      << Run.Log;
}

} // namespace
