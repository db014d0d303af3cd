// Runs one of the build tools as a build would, in a temporary folder of the
// test's own, and reads back its exit status and files.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/Files.h"

namespace tool_test {

namespace fs = std::filesystem;

class ToolProgramTest : public ::testing::Test {
protected:
  /// Exe: the tool's path; Prefix names the test's temporary folder.
  ToolProgramTest(const char *Exe, const char *Prefix) : Exe(Exe), Prefix(Prefix) {}

  void SetUp() override {
    Folder = std::make_unique<support::TestFolder>(Prefix);
    Dir = Folder->Path;
  }
  void TearDown() override { Folder.reset(); }
  void Write(const fs::path &Path, const std::string &Text) { std::ofstream(Path) << Text; }
  std::string Read(const fs::path &Path) { return support::ReadFileText(Path); }
  /// Exit status of the program; its output goes to Dir/stdout and Dir/stderr.
  int Run(const std::string &Arguments) {
    std::string Command = Exe + " " + Arguments + " >" + (Dir / "stdout").string() + " 2>" +
                          (Dir / "stderr").string();
    int Status = std::system(Command.c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  std::string Exe;
  std::string Prefix;
  std::unique_ptr<support::TestFolder> Folder;
  fs::path Dir;
};

} // namespace tool_test
