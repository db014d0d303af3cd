// ZO Mode and R-Fan Control on the default board, headless: F7 on Advanced
// Mode shows ZO Mode with the board's lines (golden within a tolerance), its
// monitor fills the fan rows and moves the temperature chart once a round,
// a stopped fan shows the stopped icon; F6 shows R-Fan Control with the CPU
// fan's chart and no DC/PWM switch, and a Manual point dragged and applied
// reaches the Super I/O.
#include <functional>
#include <string>
#include <vector>

#include "sim/gop/Gop.h"
#include "tests/support/BoardRunFixture.h"

namespace {

using namespace e2e_test;

/// The log line of ZO Mode's root (47104) and R-Fan Control's (0xA800) being shown.
constexpr const char *kZoModeShown = "debug: page: shown 0xb800";
constexpr const char *kRFanShown = "debug: page: shown 0xa800";

struct Shot {
  std::vector<uint32_t> Pixels;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t At(uint32_t X, uint32_t Y) const { return Pixels[(size_t)Y * Width + X]; }
  size_t Count(uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1,
               const std::function<bool(uint32_t)> &Match) const {
    size_t N = 0;
    for (uint32_t Y = Y0; Y < Y1 && Y < Height; Y++) {
      for (uint32_t X = X0; X < X1 && X < Width; X++) {
        N += Match(At(X, Y)) ? 1 : 0;
      }
    }
    return N;
  }
};

int Channel(uint32_t P, int Shift) {
  return (int)((P >> Shift) & 0xFF);
}
bool IsWhite(uint32_t P) {
  return (P & 0xFFFFFF) == 0xFFFFFF;
}
/// The yellow of a spinning fan's ring segment and of the charts' curves (0xF2B700).
bool IsYellow(uint32_t P) {
  return Channel(P, 16) > 0xD0 && Channel(P, 8) > 0x90 && Channel(P, 8) < 0xD0 &&
         Channel(P, 0) < 0x40;
}
/// The red bar of the stopped-fan icon.
bool IsRed(uint32_t P) {
  return Channel(P, 16) > 0xD0 && Channel(P, 8) < 0x60 && Channel(P, 0) < 0x60;
}
/// The temperature chart's sample line (anything brighter than its dark background).
bool IsLit(uint32_t P) {
  return Channel(P, 16) + Channel(P, 8) + Channel(P, 0) > 0x140;
}

class ZoModeRun : public BoardRunTest {
protected:
  Shot Picture(const fs::path &Path) {
    Shot Out;
    std::string Error;
    EXPECT_TRUE(sim::ReadPng(Path.string(), &Out.Pixels, &Out.Width, &Out.Height, &Error)) << Error;
    return Out;
  }

  /// Compares a screenshot with a golden image of tests/data/e2e: at most Share of the pixels
  /// may differ by more than Tolerance in a channel. On a mismatch the shot is written beside
  /// the golden as NAME_actual.png.
  ::testing::AssertionResult MatchesGolden(const Shot &Actual, const std::string &Name,
                                           int Tolerance, double Share) {
    fs::path Golden = fs::path(ORN_SOURCE_DIR) / "tests" / "data" / "e2e" / (Name + ".png");
    fs::path Written = Golden.parent_path() / (Name + "_actual.png");
    Shot Expected;
    std::string Error;
    if (!sim::ReadPng(Golden.string(), &Expected.Pixels, &Expected.Width, &Expected.Height,
                      &Error)) {
      sim::WritePng(Written.string(), Actual.Pixels.data(), Actual.Width, Actual.Height, &Error);
      return ::testing::AssertionFailure() << "no golden " << Golden << "; wrote " << Written;
    }
    if (Expected.Width != Actual.Width || Expected.Height != Actual.Height) {
      return ::testing::AssertionFailure() << "size differs from " << Golden;
    }
    size_t Different = 0;
    for (size_t At = 0; At < Actual.Pixels.size(); At++) {
      for (int Shift : {0, 8, 16}) {
        if (std::abs(Channel(Actual.Pixels[At], Shift) - Channel(Expected.Pixels[At], Shift)) >
            Tolerance) {
          Different++;
          break;
        }
      }
    }
    if ((double)Different > Share * (double)Actual.Pixels.size()) {
      sim::WritePng(Written.string(), Actual.Pixels.data(), Actual.Width, Actual.Height, &Error);
      return ::testing::AssertionFailure()
             << Different << " pixels differ from " << Golden << "; wrote " << Written;
    }
    return ::testing::AssertionSuccess();
  }

  /// DEL at POST (Advanced Mode), then F7, then Script.
  BoardRun ZoMode(const std::string &Script) {
    return Boot(KeysOption("key Del\nwait 5s\nkey F7\n" + Script + "halt\n"), "90s");
  }
};

TEST_F(ZoModeRun, F7ShowsTheBoardsLinesAndTheMonitorFillsThemARoundLater) {
  ASSERT_EQ(Boot().ExitCode, 0) << "the first boot writes the board's defaults";
  fs::path First = Dir / "zo.png";
  fs::path Later = Dir / "zo-later.png";
  BoardRun Run = ZoMode("wait 1s\nscreenshot " + First.string() + "\nwait 7s\nscreenshot " +
                        Later.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {"debug: page: shown 0x7800", kZoModeShown});
  Shot Opened = Picture(First);
  ASSERT_EQ(Opened.Width, 1024u);
  EXPECT_TRUE(MatchesGolden(Opened, "zo-mode", 24, 0.01));
  // The board's model and CPU lines in white under "Information".
  EXPECT_GT(Opened.Count(16, 112, 300, 196, IsWhite), 150u);
  // No reading yet: every fan shows the stopped icon and the chart is empty.
  EXPECT_GT(Opened.Count(16, 476, 64, 524, IsRed), 20u) << "CPU FAN before its reading";
  EXPECT_EQ(Opened.Count(316, 104, 516, 184, IsLit), 0u);

  Shot Round = Picture(Later);
  // CPU FAN (1250 RPM) and CHA1 FAN (980 RPM) spin, CHA2 FAN (no reading) stays stopped.
  EXPECT_EQ(Round.Count(16, 476, 64, 524, IsRed), 0u) << "CPU FAN spins";
  EXPECT_GT(Round.Count(16, 476, 64, 524, IsYellow), 5u) << "CPU FAN's ring";
  EXPECT_EQ(Round.Count(16, 532, 64, 580, IsRed), 0u) << "CHA1 FAN spins";
  EXPECT_GT(Round.Count(16, 588, 64, 636, IsRed), 20u) << "CHA2 FAN stopped";
  // One round moved the chart once: its newest sample stands at the right edge.
  EXPECT_GT(Round.Count(506, 104, 516, 184, IsLit), 0u);
  EXPECT_EQ(Round.Count(316, 104, 500, 184, IsLit), 0u) << "only one sample so far";
}

TEST_F(ZoModeRun, F7GoesBackToAdvancedMode) {
  ASSERT_EQ(Boot().ExitCode, 0);
  BoardRun Run = ZoMode("wait 2s\nkey F7\nwait 2s\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kZoModeShown, "debug: page: shown 0x7800"});
}

TEST_F(ZoModeRun, F6ShowsRFanControlWithTheCpuFansChartAndNoDriveSwitch) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Path = Dir / "rfan.png";
  BoardRun Run = ZoMode("wait 2s\nkey F6\nwait 2s\nscreenshot " + Path.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectInOrder(Run.Log, {kZoModeShown, kRFanShown});
  Shot Page = Picture(Path);
  ASSERT_EQ(Page.Width, 1024u);
  EXPECT_TRUE(MatchesGolden(Page, "rfan-control", 24, 0.01));
  EXPECT_GT(Page.Count(325, 244, 840, 510, IsYellow), 200u) << "the CPU fan's curve";
  // The CPU fan cannot switch between DC and PWM: nothing drawn where the switch would be.
  EXPECT_EQ(Page.Count(634, 205, 822, 230, IsLit), 0u);
}

TEST_F(ZoModeRun, ManualOnChassisFanOneProgramsItsCurvePointsAtOnce) {
  ASSERT_EQ(Boot().ExitCode, 0);
  // CHA1 FAN in the fan list, then "Manual" under the chart.
  BoardRun Run = ZoMode("wait 2s\nkey F6\nwait 2s\nlog fan page\nclick 169 335\nwait 1s\n"
                        "click 667 593\nwait 1s\nlog manual\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  size_t Page = Run.Log.find("script: fan page");
  size_t Manual = Run.Log.find("script: manual");
  ASSERT_NE(Page, std::string::npos) << Run.Log;
  ASSERT_NE(Manual, std::string::npos) << Run.Log;
  std::string Writes = Run.Log.substr(Page, Manual - Page);
  // The curve-points writer: the fan's four temperature points in bank 0, then its duty
  // registers in bank 2, programmed without a save.
  ExpectInOrder(Writes, {"hwm: write bank 0 register 0x69", "hwm: write bank 0 register 0x6a",
                         "hwm: write bank 0 register 0x6b", "hwm: write bank 0 register 0x6c",
                         "hwm: write bank 2 register 0x20"});
  EXPECT_EQ(CountOf(Run.Log, "var: SetVariable RFan"), 0u) << "NVRAM waits for a save";
}

} // namespace
