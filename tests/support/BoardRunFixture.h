// The last link of the fixture chain: the whole board, run as orn-board
// headless as a person would from the command line, each test in its own
// temporary folder with the board's state, log and key script, reading back
// the exit code and the log. The board brings its own hosted UEFI, so this
// link starts none in the test's process; PrepareStore opens one briefly to
// write the store the board boots from.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/Builders.h"
#include "tests/support/Files.h"

namespace e2e_test {

namespace fs = std::filesystem;

using support::kNvBsRt;

/// Little-endian UINT16 values, as BootOrder, BootNext and Timeout hold them.
inline std::vector<uint8_t> Le16(std::initializer_list<uint16_t> Values) {
  return support::U16s(Values);
}

/// An active EFI_LOAD_OPTION with UTF-16 optional data (terminated; none when empty).
inline std::vector<uint8_t> LoadOption(const std::u16string &Description,
                                       const std::vector<uint8_t> &Path,
                                       const std::u16string &Optional = u"") {
  return support::LoadOption(/* active */ 1, Description, Path,
                             Optional.empty() ? std::vector<uint8_t>()
                                              : support::Utf16Bytes(Optional));
}

/// How many times Part appears in Text.
inline size_t CountOf(const std::string &Text, const std::string &Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    N++;
  }
  return N;
}

/// Checks that every part appears in Log, each after the one before it.
inline void ExpectInOrder(const std::string &Log, std::initializer_list<std::string> Parts) {
  size_t After = 0;
  for (const std::string &Part : Parts) {
    size_t At = Log.find(Part, After);
    EXPECT_NE(At, std::string::npos) << "'" << Part << "' missing or out of order in:\n" << Log;
    if (At == std::string::npos) {
      return;
    }
    After = At + Part.size();
  }
}

/// The log line of the graphical setup's first page (the blank page) being shown.
inline constexpr const char *kSetupShown = "debug: page: shown 0x1100";
/// The board's drivers get their form-open callbacks: the setup pages were opened.
inline constexpr const char *kSetupPagesOpened = "setup: callback action 3 ";
/// The log line of the list popup (the graphical boot menu among others) being shown.
inline constexpr const char *kListPopupShown = "debug: page: shown 0x4001";

struct BoardRun {
  int ExitCode = -1;
  std::string Log;
  std::string Output; // what orn-board printed (standard output and error)
};

class BoardRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = std::make_unique<support::TestFolder>("orn-e2e-", true);
    Dir = Folder->Path;
    fs::create_directories(Dir / "state");
  }
  void TearDown() override { Folder.reset(); }

  /// One power-on with the options in Extra, until the board's time reaches
  /// Until; run from WorkDir when one is given (relative paths start there).
  BoardRun Boot(const std::string &Extra = "", const std::string &Until = "120s",
                const fs::path &WorkDir = {}) {
    fs::path LogPath = Dir / "board.log";
    fs::path OutputPath = Dir / "board.out";
    std::string Command = (WorkDir.empty() ? "" : "cd " + WorkDir.string() + " && ") +
                          std::string(ORN_BOARD_EXE) + " --headless --quiet --until " + Until +
                          " --state " + (Dir / "state").string() + " --log " + LogPath.string() +
                          " " + Extra + " >" + OutputPath.string() + " 2>&1";
    BoardRun Result;
    int Status = std::system(Command.c_str());
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Result.Log = ReadText(LogPath);
    Result.Output = ReadText(OutputPath);
    return Result;
  }

  static std::string ReadText(const fs::path &Path) { return support::ReadFileText(Path); }

  /// Writes Script as the board's key script; the option that plays it.
  std::string KeysOption(const std::string &Script) {
    std::ofstream(Dir / "keys.txt") << Script;
    return "--keys " + (Dir / "keys.txt").string();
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

  std::unique_ptr<support::TestFolder> Folder;
  fs::path Dir;
};

} // namespace e2e_test
