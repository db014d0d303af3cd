// A board run's screenshot as pixels, for the end-to-end tests that check
// what a person sees: pixels by position and counts of the pixels of a
// rectangle that match a colour test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/gop/Gop.h"

namespace e2e_test {

struct Shot {
  std::vector<uint32_t> Pixels;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t At(uint32_t X, uint32_t Y) const { return Pixels[(size_t)Y * Width + X]; }
  /// Pixels of the rectangle [X0, X1) x [Y0, Y1) for which Match holds.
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

/// The PNG a run's script wrote (a failed read fails the test and gives an empty shot).
inline Shot ReadShot(const std::string &Path) {
  Shot Out;
  std::string Error;
  EXPECT_TRUE(sim::ReadPng(Path, &Out.Pixels, &Out.Width, &Out.Height, &Error)) << Error;
  return Out;
}

/**
  Compares the screenshot at Actual with the golden PNG tests/data/e2e/Name
  within Tolerance per channel, outside the pixels Ignored picks (NULL:
  none). On a mismatch the screenshot is kept beside the golden as
  Name_actual.png; ORN_UPDATE_GOLDEN=1 writes the golden instead.
**/
inline ::testing::AssertionResult
MatchesGoldenImage(const std::filesystem::path &Actual, const std::string &Name, int Tolerance,
                   const std::function<bool(uint32_t X, uint32_t Y)> &Ignored = nullptr) {
  namespace fs = std::filesystem;
  fs::path Golden = fs::path(ORN_SOURCE_DIR) / "tests/data/e2e" / Name;
  const char *Update = std::getenv("ORN_UPDATE_GOLDEN");
  if (Update != nullptr && std::string(Update) == "1") {
    fs::create_directories(Golden.parent_path());
    fs::copy_file(Actual, Golden, fs::copy_options::overwrite_existing);
    return ::testing::AssertionSuccess();
  }
  Shot Got = ReadShot(Actual.string());
  Shot Want = ReadShot(Golden.string());
  if (Got.Width != Want.Width || Got.Height != Want.Height) {
    return ::testing::AssertionFailure() << "size " << Got.Width << "x" << Got.Height;
  }
  size_t Off = 0;
  for (uint32_t Y = 0; Y < Got.Height; Y++) {
    for (uint32_t X = 0; X < Got.Width; X++) {
      uint32_t A = Got.At(X, Y);
      uint32_t B = Want.At(X, Y);
      bool Close = true;
      for (int Shift = 0; Shift < 24; Shift += 8) {
        Close =
            Close && std::abs((int)((A >> Shift) & 0xFF) - (int)((B >> Shift) & 0xFF)) <= Tolerance;
      }
      Off += !Close && !(Ignored && Ignored(X, Y)) ? 1 : 0;
    }
  }
  if (Off == 0) {
    return ::testing::AssertionSuccess();
  }
  fs::path Kept = Golden;
  Kept.replace_extension();
  fs::copy_file(Actual, Kept.string() + "_actual.png", fs::copy_options::overwrite_existing);
  return ::testing::AssertionFailure() << Off << " pixels differ from " << Golden;
}

} // namespace e2e_test
