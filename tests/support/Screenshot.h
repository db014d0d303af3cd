// A board run's screenshot as pixels, for the end-to-end tests that check
// what a person sees: pixels by position and counts of the pixels of a
// rectangle that match a colour test.
#pragma once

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

} // namespace e2e_test
