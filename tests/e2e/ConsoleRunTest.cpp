// orn-board with the consoles, headless: a key script plays, screenshots are
// written and decode, a malformed script stops the run before it boots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/gop/Gop.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int ExitCode = -1;
  std::string Log;
  std::string Output; // standard output and error
};

class ConsoleRun : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = std::make_unique<support::TestFolder>("orn-console-e2e-");
    Dir = Folder->Path;
    fs::create_directories(Dir / "state");
  }
  void TearDown() override { Folder.reset(); }

  static std::string ReadFile(const fs::path &Path) { return support::ReadFileText(Path); }

  void WriteScript(const std::string &Text) { std::ofstream(Dir / "keys.txt") << Text; }

  // No display: the run must not try a window (Env may name SDL's window-less driver).
  RunResult Boot(const std::string &Extra, const std::string &Env = "") {
    fs::path LogPath = Dir / "board.log";
    std::string Command = "env -u DISPLAY -u WAYLAND_DISPLAY " + Env + " " +
                          std::string(ORN_BOARD_EXE) + " --quiet --until 60s --state " +
                          (Dir / "state").string() + " --log " + LogPath.string() + " " + Extra +
                          " >" + (Dir / "out.txt").string() + " 2>&1";
    RunResult Result;
    int Status = std::system(Command.c_str());
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Result.Log = ReadFile(LogPath);
    Result.Output = ReadFile(Dir / "out.txt");
    return Result;
  }

  /// The pixels of a screenshot of the board's 1024 x 768 screen; none when it is not one.
  static std::vector<uint32_t> Screenshot(const fs::path &Path) {
    std::vector<uint32_t> Pixels;
    uint32_t Width = 0, Height = 0;
    std::string Error;
    EXPECT_TRUE(sim::ReadPng(Path.string(), &Pixels, &Width, &Height, &Error)) << Error;
    EXPECT_EQ(Width, kWidth) << Path;
    EXPECT_EQ(Height, kHeight) << Path;
    return Width == kWidth && Height == kHeight ? Pixels : std::vector<uint32_t>();
  }
  static constexpr uint32_t kWidth = 1024, kHeight = 768;

  std::unique_ptr<support::TestFolder> Folder;
  fs::path Dir;
};

TEST_F(ConsoleRun, AKeyScriptPlaysAndScreenshotsAreWritten) {
  fs::path Shot = Dir / "script.png";
  fs::path End = Dir / "end.png";
  WriteScript("# at the first look of the firmware\nlog scripted\nscreenshot " + Shot.string() +
              "\nkey F2\n");
  RunResult Result =
      Boot("--keys " + (Dir / "keys.txt").string() + " --screenshot " + End.string());
  // F2 opens the graphical setup, which holds the screen until the time limit.
  EXPECT_EQ(Result.ExitCode, 4) << Result.Output << Result.Log;
  EXPECT_NE(Result.Log.find("console: consoles installed: text 80x25, graphics 1024x768"),
            std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("script: scripted"), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("console: screenshot written to " + End.string()), std::string::npos)
      << Result.Log;
  for (const fs::path &Path : {Shot, End}) {
    EXPECT_FALSE(Screenshot(Path).empty());
  }
}

TEST_F(ConsoleRun, AMalformedScriptStopsTheRunBeforeItBoots) {
  WriteScript("key F2\nkey Hyper+x\n");
  RunResult Result = Boot("--headless --keys " + (Dir / "keys.txt").string());
  EXPECT_EQ(Result.ExitCode, 1) << Result.Output;
  EXPECT_NE(Result.Output.find("line 2: unknown modifier 'Hyper'"), std::string::npos)
      << Result.Output;
  EXPECT_EQ(Result.Log.find("power on"), std::string::npos) << Result.Log;
}

TEST_F(ConsoleRun, AWindowWithoutADisplayIsRefused) {
  RunResult Result = Boot("--window");
  EXPECT_EQ(Result.ExitCode, 1) << Result.Output;
  EXPECT_NE(Result.Output.find("cannot open a window"), std::string::npos) << Result.Output;
}

// A window run on the real clock whose limit passes while the firmware waits
// for a key (the F8 menu, once it is up) and the script is still waiting ends
// like a headless one, with exit code 4, and the menu is what the screen
// shows when it ends. SDL's window-less video driver stands in for a display.
TEST_F(ConsoleRun, AWindowRunWithAKeyScriptEndsAtItsTimeLimit) {
  fs::path End = Dir / "end.png";
  WriteScript("key F8\nwait 60s\n");
  RunResult Result = Boot("--window --until 20s --keys " + (Dir / "keys.txt").string() +
                              " --screenshot " + End.string(),
                          "SDL_VIDEODRIVER=dummy");
  EXPECT_EQ(Result.ExitCode, 4) << Result.Output << Result.Log;
  EXPECT_NE(Result.Output.find("orn-board: time limit after 1 boot(s)"), std::string::npos)
      << Result.Output;
  EXPECT_EQ(Result.Output.find("terminate called"), std::string::npos) << Result.Output;
  EXPECT_NE(Result.Log.find("debug: page: shown 0x4001"), std::string::npos)
      << "the menu never came up";

  // The frame buffer: the menu's grey band in the middle of a black screen,
  // with its lines of light text.
  std::vector<uint32_t> Pixels = Screenshot(End);
  ASSERT_FALSE(Pixels.empty());
  const uint32_t Width = kWidth, Height = kHeight;
  auto Band = [](uint32_t P) { return (P & 0xFFFFFF) == 0x2B2C2D; };
  auto Light = [](uint32_t P) {
    return (P & 0xFF) >= 0xC0 && ((P >> 8) & 0xFF) >= 0xC0 && ((P >> 16) & 0xFF) >= 0xC0;
  };
  uint32_t Left = Width, Right = 0, Top = Height, Bottom = 0;
  size_t Text = 0;
  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      if (Band(Pixels[Y * Width + X])) {
        Left = std::min(Left, X);
        Right = std::max(Right, X);
        Top = std::min(Top, Y);
        Bottom = std::max(Bottom, Y);
      }
    }
  }
  ASSERT_LT(Left, Right) << "no menu band on the screen";
  EXPECT_NEAR((Left + Right) / 2.0, Width / 2.0, 16.0);
  EXPECT_GT(Right - Left, 400u);
  EXPECT_GT(Bottom - Top, 300u) << "a title, the help, the items and the buttons";
  for (uint32_t Y = Top; Y <= Bottom; Y++) {
    for (uint32_t X = Left; X <= Right; X++) {
      Text += Light(Pixels[Y * Width + X]) ? 1 : 0;
    }
  }
  EXPECT_GT(Text, 300u);
  EXPECT_EQ(Pixels[0], 0u) << "the rest of the screen stays black";
  EXPECT_EQ(Pixels[Height * Width - 1], 0u);
}

} // namespace
