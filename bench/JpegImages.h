// The JPEG benchmarks' pictures and their yardstick: baseline 4:2:0 files
// encoded by libjpeg-turbo once per size, and libjpeg-turbo's own decode of
// them into 32-bit pixels. Included after the UEFI headers.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "bench/VersusRow.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"
#include "tests/support/Jpeg.h"

namespace jpegbench {

/// The test picture at quality 85.
inline std::vector<uint8_t> EncodeTestImage(int Width, int Height) {
  support::JpegEncoding Encoding;
  Encoding.Quality = 85;
  return support::EncodeJpeg(support::JpegTestPicture(Width, Height), Width, Height, Encoding);
}

inline const std::vector<uint8_t> &TestImage(int Width, int Height) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> Files;
  auto &File = Files[{Width, Height}];
  if (File.empty()) {
    File = EncodeTestImage(Width, Height);
  }
  return File;
}

/// libjpeg-turbo's decode into a buffer it allocates, as ours does, in the blt pixel layout.
inline void DecodeTurbo(const std::vector<uint8_t> &File) {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels = support::DecodeJpeg(File, &Width, &Height, JCS_EXT_BGRX, 4, false);
  benchmark::DoNotOptimize(Pixels.data());
}

/// Times Ours (a decode of the picture of State's size that says whether it
/// succeeded) against libjpeg-turbo's decode of it, on a fresh hosted core.
template <typename Decode> void RunAgainstTurbo(benchmark::State &State, double Goal, Decode Ours) {
  int Width = static_cast<int>(State.range(0));
  int Height = static_cast<int>(State.range(1));
  const std::vector<uint8_t> &File = TestImage(Width, Height);
  sim::CoreInit();
  PlatformLibInit(nullptr, sim::SystemTable());
  bool Failed = false;
  VersusRow(
      State, [&] { Failed |= !Ours(File); }, [&] { DecodeTurbo(File); }, Goal);
  if (Failed) {
    State.SkipWithError("decode failed");
  }
  State.SetItemsProcessed(State.iterations() * Width * Height);
  PlatformLibDone();
  sim::CoreShutdown();
}

} // namespace jpegbench
