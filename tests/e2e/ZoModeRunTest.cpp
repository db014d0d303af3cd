// ZO Mode and R-Fan Control on the default board, headless: F7 on Advanced
// Mode shows ZO Mode with the board's lines (golden within a tolerance), its
// monitor fills the fan rows and moves the temperature chart once a round,
// a stopped fan shows the stopped icon; F6 shows R-Fan Control with the CPU
// fan's chart and no DC/PWM switch, and a Manual point dragged and applied
// reaches the Super I/O; the boot priority list dragged and saved orders the
// next boot, a reading out of range shows in the warning colour, and a CPU
// whose SATA wiring the board knows shows the disk on its line. The memory-profile
// combo tells the profile driver its choice; the tuning icon cycles and its
// choice reaches "Setup" and the overclocking settings; a stopped fan stands
// still while a slow one turns; Optimize All calibrates and reloads the charts.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/uefi/Protocol/FanProfile.h"
#include "sim/board/BoardServices.h"
#include "sim/board/PlatformSetup.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/BootOptions.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;

const EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};

/// The log line of ZO Mode's root (47104) and R-Fan Control's (0xA800) being shown.
constexpr const char *kZoModeShown = "debug: page: shown 0xb800";
constexpr const char *kRFanShown = "debug: page: shown 0xa800";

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
/// The frame spinners' running lights move with the board's clock: the goldens leave them out.
/// A grey Manual point of the chart (on its dark plot) centred near (X, Y).
bool PointAt(const Shot &Page, uint32_t X, uint32_t Y) {
  return Page.Count(X - 6, Y - 6, X + 6, Y + 6, [](uint32_t P) { return Channel(P, 8) > 0x80; }) >
         0;
}

/// Undo and Apply of R-Fan Control in their enabled white, not the disabled grey (0x727271).
::testing::AssertionResult UndoAndApplyEnabled(const Shot &Page) {
  auto Bright = [](uint32_t P) {
    return Channel(P, 16) > 0xB0 && Channel(P, 8) > 0xB0 && Channel(P, 0) > 0xB0;
  };
  size_t Undo = Page.Count(300, 660, 345, 680, Bright);
  size_t Apply = Page.Count(624, 660, 670, 680, Bright);
  if (Undo > 20 && Apply > 20) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "bright pixels: Undo " << Undo << ", Apply " << Apply;
}

/// "RFan": a fan's record byte with its profile, and the Manual profile's value.
constexpr size_t RFAN_PROFILE_BYTE = 1;
constexpr uint8_t kManualProfile = 3;

bool InSpinner(uint32_t X, uint32_t Y) {
  bool FanIcons = X < 66 && Y >= 474 && Y < 640; // they spin with the readings
  return (Y < 80 && X >= 654) || (Y >= 688 && X < 370) || FanIcons;
}

class ZoModeRun : public BoardRunTest {
protected:
  Shot Picture(const fs::path &Path) { return ReadShot(Path.string()); }

  /// The board's first boot writes its defaults; then Edit changes the stored variables.
  void StoreAfterFirstBoot(const std::function<void()> &Edit) {
    ASSERT_EQ(Boot().ExitCode, 0);
    PrepareStore(Edit);
  }

  /// One byte of a stored variable set to Value.
  static void SetStoredByte(const CHAR16 *Name, const EFI_GUID &Guid, size_t At, uint8_t Value) {
    std::vector<uint8_t> Data;
    ASSERT_TRUE(sim::GetVariableData(Name, Guid, &Data));
    ASSERT_GT(Data.size(), At);
    Data[At] = Value;
    ASSERT_EQ(sim::PutVariable(Name, Guid, 7, Data), EFI_SUCCESS);
  }

  /// The stored "RFan" after the runs so far.
  std::vector<uint8_t> StoredRFan() {
    std::vector<uint8_t> RFan;
    PrepareStore(
        [&] { EXPECT_TRUE(sim::GetVariableData(u"RFan", sim::kSetupVariableGuid, &RFan)); });
    return RFan;
  }

  /// Between the log lines From and To, the curve-points writer: the fan's four temperature
  /// points in bank 0, then its duty registers in bank 2.
  static void ExpectCurvePointWrites(const std::string &Log, const std::string &From,
                                     const std::string &To) {
    size_t Start = Log.find(From);
    size_t End = Log.find(To);
    ASSERT_NE(Start, std::string::npos) << Log;
    ASSERT_NE(End, std::string::npos) << Log;
    ExpectInOrder(Log.substr(Start, End - Start),
                  {"hwm: write bank 0 register 0x69", "hwm: write bank 0 register 0x6a",
                   "hwm: write bank 0 register 0x6b", "hwm: write bank 0 register 0x6c",
                   "hwm: write bank 2 register 0x20"});
  }

  /// DEL at POST (Advanced Mode), then F7, then Script.
  BoardRun ZoMode(const std::string &Script) {
    return Boot(KeysOption("key Del\nwait 5s\nkey F7\n" + Script + "halt\n"), "90s");
  }

  /// ZO Mode pictured after Lead and again after Between; the run must end at its halt.
  std::pair<Shot, Shot> TwoPictures(const std::string &Lead, const std::string &Between) {
    fs::path First = Dir / "first.png";
    fs::path Second = Dir / "second.png";
    BoardRun Run = ZoMode(Lead + "screenshot " + First.string() + "\n" + Between + "screenshot " +
                          Second.string() + "\n");
    EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
    return {Picture(First), Picture(Second)};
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
  EXPECT_TRUE(MatchesGoldenImage(First, "zo-mode.png", 24, InSpinner));
  // The board's model and CPU lines in white under "Information".
  EXPECT_GT(Opened.Count(16, 112, 300, 196, IsWhite), 150u);
  // The fan icons follow the fans from the first frame: CPU FAN (1250 RPM) spins before the
  // monitor's first round, CHA2 FAN (no reading) is stopped; the chart is still empty.
  EXPECT_EQ(Opened.Count(16, 476, 64, 524, IsRed), 0u) << "CPU FAN at once";
  EXPECT_GT(Opened.Count(16, 476, 64, 524, IsYellow), 5u) << "CPU FAN's ring at once";
  EXPECT_GT(Opened.Count(16, 588, 64, 636, IsRed), 20u) << "CHA2 FAN stopped";
  EXPECT_EQ(Opened.Count(316, 104, 516, 184, IsLit), 0u);
  // The tuning's side buttons show their icons on the panel's ground, not a grey block: the
  // pale moon over "Quiet", the green leaf over "Energy Saving".
  auto Pale = [](uint32_t P) { return Channel(P, 16) > 0xC0 && Channel(P, 0) > 0xC0; };
  auto Leaf = [](uint32_t P) { return Channel(P, 8) > 0xA0 && Channel(P, 16) < 0x90; };
  auto ButtonGrey = [](uint32_t P) { return (P & 0xFFFFFF) == 0x2B2C2D; };
  EXPECT_GT(Opened.Count(747, 188, 777, 218, Pale), 60u) << "the moon";
  EXPECT_GT(Opened.Count(974, 188, 1004, 218, Leaf), 60u) << "the leaf";
  EXPECT_EQ(Opened.Count(747, 188, 777, 218, ButtonGrey), 0u);
  EXPECT_EQ(Opened.Count(974, 188, 1004, 218, ButtonGrey), 0u);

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
  EXPECT_TRUE(MatchesGoldenImage(Path, "rfan-control.png", 24));
  EXPECT_GT(Page.Count(325, 244, 840, 510, IsYellow), 200u) << "the CPU fan's curve";
  // The CPU fan cannot switch between DC and PWM: nothing drawn where the switch would be.
  EXPECT_EQ(Page.Count(634, 205, 822, 230, IsLit), 0u);
}

TEST_F(ZoModeRun, ManualOnChassisFanOneProgramsItsCurvePointsAtOnce) {
  ASSERT_EQ(Boot().ExitCode, 0);
  // CHA1 FAN in the fan list, then "Manual" under the chart.
  BoardRun Run = ZoMode("wait 2s\nkey F6\nwait 2s\nlog fan page\nclick 169 335\nwait 1s\n"
                        "move 600 650\nwait 1s\nclick 667 593\nwait 3s\nlog manual\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  ExpectCurvePointWrites(Run.Log, "script: fan page", "script: manual");
  EXPECT_EQ(CountOf(Run.Log, "var: SetVariable RFan"), 0u) << "NVRAM waits for a save";
}

// The pointer steps wait a little between press, moves and release, as a hand
// would; the last move before a screenshot or a click goes to the same spot twice, so
// that the board has taken it when the next step looks.
constexpr const char *kChassisFanManual =
    "wait 2s\nkey F6\nwait 2s\nclick 169 335\nwait 1s\nmove 600 650\nwait 1s\n"
    "click 650 580\nwait 1s\nmove 880 650\nwait 1s\nmove 870 650\nwait 1s\n";
/// CHA1 FAN's middle Manual point (55 degrees) dragged up, then let go.
constexpr const char *kDragMiddlePoint = "press 602 347\nwait 300ms\nmove 602 330\nwait 300ms\n"
                                         "move 602 300\nwait 300ms\nrelease\nwait 1s\n"
                                         "move 880 650\nwait 500ms\nmove 870 650\nwait 1s\n";

TEST_F(ZoModeRun, ADraggedManualPointAppliedReachesTheSuperIoAndSaveAndResetStoresIt) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::vector<uint8_t> Before = StoredRFan();
  ASSERT_GE(Before.size(), 36u);
  fs::path Dragged = Dir / "dragged.png";
  BoardRun Run =
      ZoMode(std::string(kChassisFanManual) + kDragMiddlePoint + "screenshot " + Dragged.string() +
             "\nlog apply\nclick 690 676\nwait 3s\nlog applied\n" +
             "key Esc\nwait 1s\nkey F10\nwait 2s\nlog save\nkey Enter\n" + "wait-log boot ends\n");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  // The release reached the page: the chart shows the dragged curve and Apply programs it.
  Shot Shown = ReadShot(Dragged.string());
  EXPECT_TRUE(PointAt(Shown, 602, 300)) << "the point at its new place";
  EXPECT_TRUE(UndoAndApplyEnabled(Shown));
  ExpectCurvePointWrites(Run.Log, "script: apply", "script: save");
  size_t Save = Run.Log.find("script: save");
  ASSERT_NE(Save, std::string::npos) << Run.Log;
  EXPECT_EQ(CountOf(Run.Log.substr(0, Save), "var: SetVariable RFan "), 0u)
      << "NVRAM waits for the save";
  ExpectInOrder(Run.Log.substr(Save), {"var: SetVariable RFan ", "boot ends: reset"});
  // CHA1 FAN's record now holds the manual curve with the middle point raised.
  std::vector<uint8_t> After = StoredRFan();
  ASSERT_EQ(After.size(), Before.size());
  EXPECT_EQ(After[18 + RFAN_PROFILE_BYTE], kManualProfile);
  EXPECT_NE(std::vector<uint8_t>(After.begin() + 18, After.begin() + 36),
            std::vector<uint8_t>(Before.begin() + 18, Before.begin() + 36));
  EXPECT_EQ(std::vector<uint8_t>(After.begin(), After.begin() + 18),
            std::vector<uint8_t>(Before.begin(), Before.begin() + 18))
      << "CPU FAN untouched";
}

TEST_F(ZoModeRun, APointDraggedAwayAndBackLeavesUndoAndApplyDisabled) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Away = Dir / "away.png";
  fs::path Back = Dir / "back.png";
  BoardRun Run = ZoMode(std::string(kChassisFanManual) +
                        "press 602 347\nwait 300ms\nmove 602 300\nwait 300ms\nmove 603 300\nwait "
                        "300ms\nmove 602 300\nwait 1s\n"
                        "screenshot " +
                        Away.string() +
                        "\nmove 602 347\nwait 300ms\nrelease\nwait 1s\nmove 880 650\n"
                        "wait 500ms\nmove 870 650\nwait 1s\nscreenshot " +
                        Back.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_TRUE(PointAt(ReadShot(Away.string()), 602, 300)) << "the point went away";
  EXPECT_FALSE(UndoAndApplyEnabled(ReadShot(Back.string()))) << "the curve is as saved";
}

// A script's one drag line queues its press, moves and release at once, while the page takes one
// report per pass: the wait after it starts only when the release has been taken.
TEST_F(ZoModeRun, ASingleDragLineIsTakenToItsReleaseBeforeTheNextStep) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Dragged = Dir / "dragged.png";
  BoardRun Run =
      ZoMode(std::string(kChassisFanManual) + "drag 602 347 602 300\nwait 1s\n" + "screenshot " +
             Dragged.string() + "\nlog apply\nclick 690 676\n" + "wait 3s\nlog applied\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  Shot Shown = ReadShot(Dragged.string());
  EXPECT_TRUE(PointAt(Shown, 602, 300)) << "the last move was taken";
  EXPECT_TRUE(UndoAndApplyEnabled(Shown)) << "the release ended the drag";
  ExpectCurvePointWrites(Run.Log, "script: apply", "script: applied");
}

/// Everything but the Boot Priority column, whose list the boot-order golden holds.
bool OutsideBootPriority(uint32_t X, uint32_t Y) {
  return X < 728 || Y < 310 || Y >= 630;
}

// Four options, Loader B (Boot0001) hidden: the list shows three; the last one dragged to the
// top, Save & Exit(F10), Ok. After the reset BootOrder keeps its size with the hidden option in
// its place, and the next boot starts the dragged one first.
TEST_F(ZoModeRun, TheBootPriorityListDraggedAndSavedIsTheNextBootsBootOrder) {
  ASSERT_EQ(Boot().ExitCode, 0);
  PrepareStore([] { StoreLoaderOptions(4, {1}); });
  fs::path Listed = Dir / "listed.png";
  fs::path Dragged = Dir / "dragged.png";
  BoardRun Run = ZoMode("wait 2s\nscreenshot " + Listed.string() + "\ndrag 875 481 875 385\n" +
                        "wait 2s\nscreenshot " + Dragged.string() + "\nlog save\nkey F10\n" +
                        "wait 2s\nkey Enter\nwait-log boot ends\n");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_TRUE(MatchesGoldenImage(Listed, "zo-boot-list.png", 24, OutsideBootPriority));
  EXPECT_TRUE(MatchesGoldenImage(Dragged, "zo-boot-list-dragged.png", 24, OutsideBootPriority));
  size_t Shown = Run.Log.find(kZoModeShown);
  size_t Save = Run.Log.find("script: save");
  ASSERT_NE(Shown, std::string::npos) << Run.Log;
  ASSERT_NE(Save, std::string::npos) << Run.Log;
  EXPECT_EQ(CountOf(Run.Log.substr(Shown, Save - Shown), "SetVariable BootOrder "), 0u)
      << "the drag alone writes nothing";
  ExpectInOrder(Run.Log.substr(Save),
                {"SetVariable BootOrder ", "boot ends: reset", "[boot 2]",
                 "os-loader \\EFI\\orn\\grubx64.efi load options: \"loaderD\"",
                 "boot ends: booted"});
  std::vector<uint16_t> Order;
  PrepareStore([&] { Order = ReadBootOrder(); });
  EXPECT_EQ(Order, (std::vector<uint16_t>{3, 1, 0, 2}));
}

/// Where ZO Mode's monitor shows a reading's text: CPU FAN's and CHA1 FAN's values in the fan
/// rows, the CPU temperature under its chart.
struct ReadingBox {
  const char *Reading;
  uint32_t X0, Y0, X1, Y1;
};
const ReadingBox kCpuFanValue = {"CPU FAN", 212, 490, 300, 510};
const ReadingBox kChassisFanValue = {"CHA1 FAN", 212, 546, 300, 566};
const ReadingBox kCpuTemperature = {"CPU temperature", 314, 184, 380, 202};

/// The monitor's warning colour (a red) of a reading out of its range.
bool IsWarning(uint32_t P) {
  return Channel(P, 16) > 0xE0 && Channel(P, 8) < 0x40 && Channel(P, 0) < 0x40;
}
size_t Warnings(const Shot &S, const ReadingBox &Box) {
  return S.Count(Box.X0, Box.Y0, Box.X1, Box.Y1, IsWarning);
}

// CHA1 FAN's "RFan" limit set to 500 RPM; at 12 s of the boot it falls to 400 RPM and the CPU
// reaches 87 degrees: the next monitor round shows both in the warning colour, CPU FAN stays.
TEST_F(ZoModeRun, AReadingOutOfRangeShowsInTheWarningColourAtTheNextRound) {
  StoreAfterFirstBoot([] { SetStoredByte(u"RFan", sim::kSetupVariableGuid, 22, 4); });
  std::ofstream(Dir / "state" / sim::kBoardServicesFileName)
      << "at 12 fan 2532 400\nat 12 temperature 2526 870\n";
  auto [First, Later] = TwoPictures("wait 7s\n", "wait 10s\n");
  for (const ReadingBox *Box : {&kCpuFanValue, &kChassisFanValue, &kCpuTemperature}) {
    EXPECT_EQ(Warnings(First, *Box), 0u) << Box->Reading << " in range at first";
  }
  EXPECT_GT(Warnings(Later, kChassisFanValue), 20u) << "400 RPM under its 500 RPM limit";
  EXPECT_GT(Warnings(Later, kCpuTemperature), 20u) << "87 degrees";
  EXPECT_EQ(Warnings(Later, kCpuFanValue), 0u) << "CPU FAN still in range";
}

/// Everything but the SATA Information column, whose lines the drive golden holds.
bool OutsideSataLines(uint32_t X, uint32_t Y) {
  return X < 280 || X >= 540 || Y < 236 || Y >= 410;
}

// The default board's disk hangs off the bridge an 0x660F00 CPU (package type 2) wires its SATA
// through: with that CPUID the disk's line names it with its 256 GB, the other ports read "N/A".
TEST_F(ZoModeRun, ACpuWithADriveScanRowShowsTheDiskOnItsSataLine) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::ofstream(Dir / "state" / sim::kBoardServicesFileName) << "cpuid 0x00660F01 0x20000000\n";
  fs::path Shown = Dir / "sata.png";
  BoardRun Run = ZoMode("wait 2s\nscreenshot " + Shown.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_TRUE(MatchesGoldenImage(Shown, "zo-sata-disk.png", 24, OutsideSataLines));
  // The disk's line holds its name and, wrapped below it inside the line, its capacity; past
  // where an "N/A" ends the next line holds nothing.
  Shot Page = Picture(Shown);
  auto Bright = [](uint32_t P) { return Channel(P, 16) + Channel(P, 8) + Channel(P, 0) > 0x1C0; };
  EXPECT_GT(Page.Count(400, 236, 540, 250, Bright), 40u) << "the disk's name";
  EXPECT_GT(Page.Count(286, 252, 350, 266, Bright), 40u) << "its capacity";
  // Two text lines fit the line: the first one's capitals stand whole, not cut at its top.
  auto White = [](uint32_t P) {
    return Channel(P, 16) > 0xC0 && Channel(P, 8) > 0xC0 && Channel(P, 0) > 0xC0;
  };
  uint32_t NameRows = 0;
  for (uint32_t Y = 226; Y < 252; Y++) {
    NameRows += Page.Count(286, Y, 540, Y + 1, White) > 0 ? 1 : 0;
  }
  EXPECT_GE(NameRows, 9u) << "the name's glyphs whole";
  EXPECT_EQ(Page.Count(400, 268, 540, 294, Bright), 0u) << "SATA6G_2 reads N/A";
}

TEST_F(ZoModeRun, SetupByte451OpensZoModeAtEntryAndF7GoesToAdvancedMode) {
  StoreAfterFirstBoot([] { SetStoredByte(u"Setup", sim::kSetupVariableGuid, 451, 1); });
  BoardRun Run = Boot(KeysOption("key Del\nwait 5s\nlog entered\nkey F7\nwait 2s\nhalt\n"), "90s");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  size_t Entered = Run.Log.find("script: entered");
  ASSERT_NE(Entered, std::string::npos) << Run.Log;
  EXPECT_NE(Run.Log.substr(0, Entered).find(kZoModeShown), std::string::npos)
      << "ZO Mode is the first page";
  ExpectInOrder(Run.Log.substr(Entered), {"debug: page: shown 0x7800"});
}

TEST_F(ZoModeRun, F8OpensTheBootMenuOnlyWhenTheBoardItemAllowsIt) {
  for (uint8_t Allowed : {0, 1}) {
    StoreAfterFirstBoot(
        [&] { SetStoredByte(u"SIBoardItemControl", kBoardItemControlGuid, 1, Allowed); });
    fs::path Path = Dir / "menu.png";
    // Where the menu opens, Enter boots its first entry, the disk.
    BoardRun Run = ZoMode("wait 2s\nlog f8\nkey F8\nwait 2s\nscreenshot " + Path.string() +
                          (Allowed == 1 ? "\nkey Enter\nwait-log boot ends\n" : "\n"));
    EXPECT_EQ(Run.ExitCode, Allowed == 1 ? 0 : 3) << Run.Output;
    size_t F8 = Run.Log.find("script: f8");
    ASSERT_NE(F8, std::string::npos) << Run.Log;
    EXPECT_EQ(Run.Log.find(kListPopupShown, F8) != std::string::npos, Allowed == 1)
        << "byte 1 = " << (int)Allowed;
    if (Allowed == 1) {
      // The boot menu's frame over ZO Mode.
      EXPECT_TRUE(MatchesGoldenImage(Path, "zo-boot-menu.png", 24, InSpinner));
      ExpectInOrder(Run.Log.substr(F8), {kListPopupShown, "boot ends: booted"});
    }
    fs::remove_all(Dir / "state");
    fs::create_directories(Dir / "state");
  }
}

/// Everything but the K.R.T.P. column, whose combo and profile text the profile golden holds.
bool OutsideMemoryProfile(uint32_t X, uint32_t Y) {
  return X < 540 || X >= 726 || Y < 214 || Y >= 320;
}

// The combo lists the board's two profiles and "Disabled"; one step up from "Disabled" and
// Enter choose "Profile#2": the memory-profile driver is told its entry, the combo shows it.
TEST_F(ZoModeRun, TheMemoryProfileComboPicksProfileTwoAndTellsTheProfileDriver) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Listed = Dir / "listed.png";
  fs::path Picked = Dir / "picked.png";
  BoardRun Run = ZoMode("wait 2s\nlog combo\nclick 626 249\nwait 1s\nscreenshot " +
                        Listed.string() + "\nkey Up\nwait 500ms\nkey Enter\nwait 1s\n" +
                        "move 600 420\nwait 500ms\nscreenshot " + Picked.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  size_t Combo = Run.Log.find("script: combo");
  ASSERT_NE(Combo, std::string::npos) << Run.Log;
  EXPECT_EQ(CountOf(Run.Log.substr(Combo), "board: memory profile "), 1u) << Run.Log;
  EXPECT_EQ(CountOf(Run.Log.substr(Combo), "board: memory profile 1 selected"), 1u)
      << "the combo's second entry";
  EXPECT_TRUE(MatchesGoldenImage(Picked, "zo-memory-profile-2.png", 24, OutsideMemoryProfile));
}

/// The profile-name button's text colour by tuning profile: green, white, red.
enum class TuningColour { Green, White, Red, None };
TuningColour NameColour(const Shot &Page) {
  auto Near = [](uint32_t Colour) {
    return [Colour](uint32_t P) {
      for (int Shift : {0, 8, 16}) {
        if (std::abs(Channel(P, Shift) - Channel(Colour, Shift)) > 0x18) {
          return false;
        }
      }
      return true;
    };
  };
  const struct {
    TuningColour Colour;
    uint32_t Rgb;
  } kColours[] = {{TuningColour::Green, 0x6CE55A},
                  {TuningColour::White, 0xFFFFFF},
                  {TuningColour::Red, 0xFF0037}};
  for (const auto &Entry : kColours) {
    if (Page.Count(787, 277, 963, 299, Near(Entry.Rgb)) > 30) {
      return Entry.Colour;
    }
  }
  return TuningColour::None;
}

// The tuning icon cycles over Power Saving (0), Normal (1) and VELK Optimal (2), and over 1 and 2
// only on a restricted board: a board type of 3 to 5 or a family 17h model 8 CPU. Leaving for
// Advanced Mode hands a changed choice over; Save & reset then stores it in "Setup" byte 452 and
// the overclocking settings it stands for.
TEST_F(ZoModeRun, TheTuningIconCyclesAndLeavingForAdvancedModeStoresTheChoice) {
  const EFI_GUID kOcmrGuid = {
      0xC05FBA7D, 0x7A92, 0x49E0, {0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03}};
  constexpr size_t kOcmrProfileSelect = 15, kOcmrAutomatic = 20, kChoiceByte = 452;
  using C = TuningColour;
  const C kShown[] = {C::Green, C::White, C::Red};
  struct Case {
    const char *Board;
    const char *Services;
    uint8_t From;
    std::vector<uint8_t> Cycle; // the choice after each click
    uint8_t Automatic, Select;  // what the last choice stands for
  };
  const Case Cases[] = {
      {"unrestricted", "", 2, {0, 1, 2, 0}, 1, 0},
      {"board type 3", "board-type 3\n", 0, {1, 2, 1}, 0, 0},
      {"family 17h model 8", "cpuid 0x00800F82 0\n", 0, {1, 2}, 0, 1},
  };
  for (const Case &Tried : Cases) {
    SCOPED_TRACE(Tried.Board);
    StoreAfterFirstBoot(
        [&] { SetStoredByte(u"Setup", sim::kSetupVariableGuid, kChoiceByte, Tried.From); });
    std::ofstream(Dir / "state" / sim::kBoardServicesFileName) << Tried.Services;
    std::vector<fs::path> Shots = {Dir / "tuning-0.png"};
    std::string Script = "wait 2s\nscreenshot " + Shots[0].string() + "\n";
    for (size_t Click = 1; Click <= Tried.Cycle.size(); Click++) {
      Shots.push_back(Dir / ("tuning-" + std::to_string(Click) + ".png"));
      Script += "click 875 200\nwait 1500ms\nscreenshot " + Shots.back().string() + "\n";
    }
    BoardRun Run = ZoMode(Script + "log leave\nkey F7\nwait 2s\nkey F10\nwait 2s\nkey Enter\n" +
                          "wait-log boot ends\n");
    EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
    EXPECT_EQ(NameColour(Picture(Shots[0])), kShown[Tried.From]) << "the stored choice at first";
    for (size_t Click = 1; Click < Shots.size(); Click++) {
      EXPECT_EQ(NameColour(Picture(Shots[Click])), kShown[Tried.Cycle[Click - 1]])
          << "click " << Click;
    }
    ExpectInOrder(Run.Log, {"script: leave", "debug: page: shown 0x7800", "boot ends: reset"});
    PrepareStore([&] {
      std::vector<uint8_t> Setup, Ocmr;
      ASSERT_TRUE(sim::GetVariableData(u"Setup", sim::kSetupVariableGuid, &Setup));
      ASSERT_TRUE(sim::GetVariableData(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuid, &Ocmr));
      ASSERT_GT(Setup.size(), kChoiceByte);
      ASSERT_GT(Ocmr.size(), kOcmrAutomatic);
      EXPECT_EQ(Setup[kChoiceByte], Tried.Cycle.back());
      EXPECT_EQ(Ocmr[kOcmrAutomatic], Tried.Automatic);
      EXPECT_EQ(Ocmr[kOcmrProfileSelect], Tried.Select);
    });
    fs::remove_all(Dir / "state");
    fs::create_directories(Dir / "state");
  }
}

/// The fan icons of ZO Mode's rows: CPU FAN, CHA1 FAN.
const ReadingBox kCpuFanIcon = {"CPU FAN", 16, 476, 64, 524};
const ReadingBox kChassisFanIcon = {"CHA1 FAN", 16, 532, 64, 580};

size_t Differing(const Shot &A, const Shot &B, const ReadingBox &Box) {
  size_t N = 0;
  for (uint32_t Y = Box.Y0; Y < Box.Y1; Y++) {
    for (uint32_t X = Box.X0; X < Box.X1; X++) {
      N += A.At(X, Y) != B.At(X, Y) ? 1 : 0;
    }
  }
  return N;
}

// CPU FAN at 0 RPM and CHA1 FAN at 999 RPM: after the monitor's round the first shows the
// stopped-fan icon and stands still, the second turns (its frames change between two pictures).
TEST_F(ZoModeRun, AStoppedFanShowsTheStoppedIconAndASlowOneTurns) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::ofstream(Dir / "state" / sim::kBoardServicesFileName) << "fan 2530 0\nfan 2532 999\n";
  auto [A, B] = TwoPictures("wait 7s\n", "wait 500ms\n");
  ASSERT_EQ(A.Width, 1024u);
  ASSERT_EQ(B.Width, 1024u);
  EXPECT_GT(A.Count(kCpuFanIcon.X0, kCpuFanIcon.Y0, kCpuFanIcon.X1, kCpuFanIcon.Y1, IsRed), 20u)
      << "0 RPM: the stopped icon";
  EXPECT_EQ(Differing(A, B, kCpuFanIcon), 0u) << "a stopped fan stands still";
  EXPECT_EQ(A.Count(kChassisFanIcon.X0, kChassisFanIcon.Y0, kChassisFanIcon.X1, kChassisFanIcon.Y1,
                    IsRed),
            0u)
      << "999 RPM runs";
  EXPECT_GT(Differing(A, B, kChassisFanIcon), 10u) << "999 RPM turns";
}

/// The top row of CHA1 FAN's Manual curve (red) where it runs flat from its start, 0 when none.
uint32_t ManualCurveRow(const Shot &Page) {
  for (uint32_t Y = 244; Y < 510; Y++) {
    if (IsRed(Page.At(400, Y))) {
      return Y;
    }
  }
  return 0;
}

// Optimize All asks the fan driver to calibrate, once per click: the driver stores
// "FanCalibrateData" and "FanCalibrateFlag", and the charts reload with the measured start duty.
// CHA1 FAN (PWM) measures 80 %: its Manual curve now starts there, above its lower point.
TEST_F(ZoModeRun, OptimizeAllCalibratesTheFansAndTheChartsReload) {
  ASSERT_EQ(Boot().ExitCode, 0);
  std::ofstream(Dir / "state" / sim::kBoardServicesFileName) << "fan-calibration 30 80 35 1 1 2\n";
  PrepareStore([] {
    std::vector<uint8_t> Data;
    EXPECT_FALSE(sim::GetVariableData(u"FanCalibrateData", gVelkFanCalibrateVariableGuid, &Data))
        << "a board not calibrated yet";
  });
  fs::path Before = Dir / "before.png";
  fs::path After = Dir / "after.png";
  BoardRun Run = ZoMode("wait 2s\nkey F6\nwait 2s\nclick 169 335\nwait 1s\nmove 600 650\n" +
                        std::string("wait 1s\nclick 667 593\nwait 1s\nmove 880 650\nwait 1s\n") +
                        "screenshot " + Before.string() + "\nlog optimize\nclick 197 254\n" +
                        "wait 2s\nmove 880 650\nwait 1s\nscreenshot " + After.string() +
                        "\nclick 197 254\nwait 2s\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  size_t Optimize = Run.Log.find("script: optimize");
  ASSERT_NE(Optimize, std::string::npos) << Run.Log;
  EXPECT_EQ(CountOf(Run.Log.substr(0, Optimize), "fan driver: fans calibrated"), 0u);
  EXPECT_EQ(CountOf(Run.Log.substr(Optimize), "fan driver: fans calibrated"), 2u)
      << "one calibration per click";
  // The chart's duty 255 stands at row 254 and duty 0 at row 500.
  auto RowOfDuty = [](uint32_t Duty) { return 254 + (255 - Duty) * 246 / 255; };
  uint32_t Old = ManualCurveRow(Picture(Before));
  uint32_t New = ManualCurveRow(Picture(After));
  EXPECT_GT(Old, RowOfDuty(204) + 40) << "below 80 % before";
  EXPECT_NEAR(New, RowOfDuty(204), 3) << "the calibrated 80 % start";
  PrepareStore([] {
    std::vector<uint8_t> Data, Flags;
    ASSERT_TRUE(sim::GetVariableData(u"FanCalibrateData", gVelkFanCalibrateVariableGuid, &Data));
    ASSERT_TRUE(sim::GetVariableData(u"FanCalibrateFlag", gVelkFanCalibrateVariableGuid, &Flags));
    EXPECT_EQ(Data, (std::vector<uint8_t>{30, 80, 35}));
    EXPECT_EQ(Flags, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  });
}

/// Where R-Fan Control shows the drive switch and the "Fan off" label.
bool OutsideDriveSwitch(uint32_t X, uint32_t Y) {
  return X < 620 || X >= 840 || Y < 200 || Y >= 236;
}
size_t FanOffLabel(const Shot &Page) {
  return Page.Count(790, 594, 850, 612, IsWhite);
}

// CPU FAN cannot stop: no "Fan off". CHA1 FAN in PWM can: its switch names its halves "PWM" and
// "DC" and "Fan off" shows. A click on "PWM" changes nothing; one on "DC" switches the fan to DC,
// whose record cannot stop the fan, and "Fan off" goes.
TEST_F(ZoModeRun, TheDriveSwitchReadsPwmAndDcAndFanOffShowsOnlyWhereTheFanCanStop) {
  ASSERT_EQ(Boot().ExitCode, 0);
  fs::path Cpu = Dir / "cpu.png";
  fs::path Pwm = Dir / "pwm.png";
  fs::path Dc = Dir / "dc.png";
  BoardRun Run =
      ZoMode("wait 2s\nkey F6\nwait 2s\nscreenshot " + Cpu.string() +
             "\nclick 169 335\nwait 1s\nmove 600 650\nwait 1s\nclick 667 593\n" +
             "wait 1s\nmove 880 650\nwait 1s\nscreenshot " + Pwm.string() +
             "\nclick 680 217\nwait 1s\nclick 780 217\nwait 1s\nmove 880 650\nwait 1s\n" +
             "screenshot " + Dc.string() + "\n");
  EXPECT_EQ(Run.ExitCode, 3) << Run.Log;
  EXPECT_EQ(FanOffLabel(Picture(Cpu)), 0u) << "CPU FAN";
  EXPECT_GT(FanOffLabel(Picture(Pwm)), 20u) << "CHA1 FAN in PWM";
  EXPECT_TRUE(MatchesGoldenImage(Pwm, "rfan-drive-switch.png", 24, OutsideDriveSwitch));
  EXPECT_EQ(FanOffLabel(Picture(Dc)), 0u) << "CHA1 FAN in DC";
  // Only the half labelled "DC" switched, once: the fan's drive bit cleared.
  EXPECT_EQ(CountOf(Run.Log, "hw: mem write 0xfec30000 = 0x0 "), 1u) << Run.Log;
}

} // namespace
