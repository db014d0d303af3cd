// The host files a test reads, and a folder of the test's own to keep them in.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace support {

/// A host file's bytes (empty when it cannot be read).
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

/// A host file's text, byte for byte (empty when it cannot be read).
inline std::string ReadFileText(const std::filesystem::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

/// A folder of the running test's own under the test temporary directory,
/// named Prefix, the process id and the test's name (so runs of several build
/// trees at once stay apart), made empty at construction and removed with it.
class TestFolder {
public:
  explicit TestFolder(const std::string &Prefix, bool WithSuiteName = false) {
    const ::testing::TestInfo *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string Name = Prefix + std::to_string(getpid()) + "-";
    if (WithSuiteName) {
      Name += std::string(Info->test_suite_name()) + "-";
    }
    Name += Info->name();
    for (char &C : Name) {
      C = C == '/' ? '_' : C;
    }
    Path = std::filesystem::path(::testing::TempDir()) / Name;
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TestFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
  }
  TestFolder(const TestFolder &) = delete;
  TestFolder &operator=(const TestFolder &) = delete;

  std::filesystem::path operator/(const std::string &Name) const { return Path / Name; }

  std::filesystem::path Path;
};

} // namespace support
