// Runs orn-board headless as a person would from the command line, each test
// in its own temporary directory with the board's state, log and key script,
// and reads back the exit code and the log.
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
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"

namespace e2e_test {

namespace fs = std::filesystem;

const uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// Little-endian UINT16 values, as BootOrder, BootNext and Timeout hold them.
inline std::vector<uint8_t> Le16(std::initializer_list<uint16_t> Values) {
  std::vector<uint8_t> Out;
  for (uint16_t V : Values) {
    Out.push_back((uint8_t)(V & 0xFF));
    Out.push_back((uint8_t)(V >> 8));
  }
  return Out;
}

/// An active EFI_LOAD_OPTION with UTF-16 optional data (terminated; none when empty).
inline std::vector<uint8_t> LoadOption(const std::u16string &Description,
                                       const std::vector<uint8_t> &Path,
                                       const std::u16string &Optional = u"") {
  std::vector<uint8_t> Out = {
      1, 0, 0, 0, (uint8_t)(Path.size() & 0xFF), (uint8_t)(Path.size() >> 8)};
  auto Put = [&Out](char16_t C) {
    Out.push_back((uint8_t)(C & 0xFF));
    Out.push_back((uint8_t)(C >> 8));
  };
  for (char16_t C : Description + u'\0') {
    Put(C);
  }
  Out.insert(Out.end(), Path.begin(), Path.end());
  if (!Optional.empty()) {
    for (char16_t C : Optional + u'\0') {
      Put(C);
    }
  }
  return Out;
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

struct BoardRun {
  int ExitCode = -1;
  std::string Log;
  std::string Output; // what orn-board printed (standard output and error)
};

class BoardRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs of several build trees at once apart.
    Dir = fs::path(::testing::TempDir()) / ("orn-e2e-" + std::to_string(getpid()) + "-" +
                                            Info->test_suite_name() + "-" + Info->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "state");
  }
  void TearDown() override { fs::remove_all(Dir); }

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

  static std::string ReadText(const fs::path &Path) {
    std::ifstream In(Path);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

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

  fs::path Dir;
};

} // namespace e2e_test
