// The JPEG benchmarks' pictures and their yardstick: baseline 4:2:0 files
// encoded by libjpeg-turbo once per size, and libjpeg-turbo's own decode of
// them into 32-bit pixels. Included after the UEFI headers.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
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

/// A picture with smooth gradients and fine detail, as a logo has, at quality 85.
inline std::vector<uint8_t> EncodeTestImage(int Width, int Height) {
  std::vector<uint8_t> Rgb(static_cast<size_t>(Width) * Height * 3);
  for (int Y = 0; Y < Height; Y++) {
    for (int X = 0; X < Width; X++) {
      uint8_t *P = &Rgb[(static_cast<size_t>(Y) * Width + X) * 3];
      P[0] = static_cast<uint8_t>(255 * X / Width);
      P[1] = static_cast<uint8_t>(255 * Y / Height);
      P[2] = static_cast<uint8_t>(128 + 100 * std::sin((X + Y) / 9.0));
    }
  }
  support::JpegEncoding Encoding;
  Encoding.Quality = 85;
  return support::EncodeJpeg(Rgb, Width, Height, Encoding);
}

inline const std::vector<uint8_t> &TestImage(int Width, int Height) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> Files;
  auto &File = Files[{Width, Height}];
  if (File.empty()) {
    File = EncodeTestImage(Width, Height);
  }
  return File;
}

/// libjpeg-turbo's decode into a buffer it allocates, as ours does.
inline void DecodeTurbo(const std::vector<uint8_t> &File) {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Error;
  Info.err = jpeg_std_error(&Error);
  jpeg_create_decompress(&Info);
  jpeg_mem_src(&Info, File.data(), File.size());
  jpeg_read_header(&Info, TRUE);
  Info.out_color_space = JCS_EXT_BGRX; // the blt pixel layout
  jpeg_start_decompress(&Info);
  size_t Stride = static_cast<size_t>(Info.output_width) * 4;
  std::vector<uint8_t> Pixels(Stride * Info.output_height);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = &Pixels[Info.output_scanline * Stride];
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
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
