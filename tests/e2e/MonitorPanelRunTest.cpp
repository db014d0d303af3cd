// Advanced Mode's hardware-monitor panel on the default board, headless: it
// fills from the board's vendor drivers one reading a second and shows them
// all after the twelfth tick; a reading the board-services file changes later
// shows at the next round, out of range in the warning colour.
#include <fstream>
#include <string>

#include "sim/board/BoardServices.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

/// Where a reading's value text stands on the screen.
struct ValueBox {
  const char *Reading;
  uint32_t X0, Y0;
};
constexpr uint32_t kBoxWidth = 86, kBoxHeight = 21;
const ValueBox kValueBoxes[] = {
    {"CPU frequency", 844, 162},  {"CPU temperature", 934, 162},
    {"APU frequency", 844, 204},  {"CPU ratio", 934, 204},
    {"core voltage", 844, 246},   {"memory frequency", 844, 321},
    {"memory voltage", 934, 321}, {"memory capacity", 844, 363},
    {"+12V", 844, 438},           {"+5V", 934, 438},
    {"+3.3V", 844, 480},
};

bool IsWarning(uint32_t P) {
  return ((P >> 16) & 0xFF) > 0xE0 && ((P >> 8) & 0xFF) < 0x40 && (P & 0xFF) < 0x40;
}

size_t Differing(const Shot &A, const Shot &B, const ValueBox &Box) {
  size_t Count = 0;
  for (uint32_t Y = Box.Y0; Y < Box.Y0 + kBoxHeight; Y++) {
    for (uint32_t X = Box.X0; X < Box.X0 + kBoxWidth; X++) {
      Count += A.At(X, Y) != B.At(X, Y) ? 1 : 0;
    }
  }
  return Count;
}

size_t Warnings(const Shot &S, const ValueBox &Box) {
  return S.Count(Box.X0, Box.Y0, Box.X0 + kBoxWidth, Box.Y0 + kBoxHeight, IsWarning);
}

class MonitorPanelRun : public BoardRunTest {};

TEST_F(MonitorPanelRun, ThePanelFillsFromTheBoardsDriversAndShowsAChangedReading) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  // At 20 s of the second boot the CPU reaches 87 degrees and +12 V leaves its range.
  std::ofstream(Dir / "state" / sim::kBoardServicesFileName)
      << "at 20 temperature 2526 870\nat 20 voltage 2542 13500\n";
  fs::path Empty = Dir / "empty.png", Filled = Dir / "filled.png", Changed = Dir / "changed.png";
  BoardRun Run =
      Boot(KeysOption("key Del\nwait 5s\nscreenshot " + Empty.string() + "\nwait 11s\nscreenshot " +
                      Filled.string() + "\nwait 24s\nscreenshot " + Changed.string() + "\nhalt\n"),
           "90s");
  ASSERT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kSetupShown, "debug: page: shown 0x7800"});
  Shot Before = ReadShot(Empty.string());
  Shot After = ReadShot(Filled.string());
  Shot Later = ReadShot(Changed.string());
  for (const ValueBox &Box : kValueBoxes) {
    // "N/A" gives way to the reading (a few pixels of antialiasing could match by chance).
    EXPECT_GT(Differing(Before, After, Box), 40u) << Box.Reading;
    EXPECT_EQ(Warnings(After, Box), 0u) << Box.Reading << " is in range at first";
  }
  const ValueBox &Temperature = kValueBoxes[1];
  const ValueBox &Rail12V = kValueBoxes[8];
  EXPECT_GT(Warnings(Later, Temperature), 20u) << "87 degrees in the warning colour";
  EXPECT_GT(Warnings(Later, Rail12V), 20u) << "13.5 V in the warning colour";
  EXPECT_GT(Differing(After, Later, Temperature), 40u);
  EXPECT_EQ(Differing(After, Later, kValueBoxes[0]), 0u) << "the CPU frequency stays";
}

} // namespace
