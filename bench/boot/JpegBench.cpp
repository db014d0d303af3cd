// The POST JPEG decoder against libjpeg-turbo on the same baseline 4:2:0
// pictures (640 x 480, a full-screen 1920 x 1080 logo, the 3840 x 2160 logo),
// both decoding to 32-bit pixels; the goal is at most twice libjpeg-turbo's time.
#include <benchmark/benchmark.h>

#include <vector>

#include "boot/image/ImageDecode.h"
#include "platform/Memory.h"
#include "bench/JpegImages.h"

namespace {

constexpr double kGoal = 2.0;

bool DecodeOurs(const std::vector<uint8_t> &File) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = 0, Width = 0, Height = 0;
  if (EFI_ERROR(JpegDecodeToBlt(File.data(), File.size(), &Blt, &Size, &Height, &Width))) {
    return false;
  }
  benchmark::DoNotOptimize(Blt);
  FreeAndNull(&Blt);
  return true;
}

void BM_JpegDecodeVsLibjpegTurbo(benchmark::State &State) {
  jpegbench::RunAgainstTurbo(State, kGoal, DecodeOurs);
}
BENCHMARK(BM_JpegDecodeVsLibjpegTurbo)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
