// The framework's JPEG decoder (through the decoder factory into a 32-bit
// bitmap) against libjpeg-turbo on the same full-screen 1920 x 1080 baseline
// 4:2:0 picture, both decoding to 32-bit pixels; the goal is at most twice
// libjpeg-turbo's time.
#include <benchmark/benchmark.h>

#include <vector>

#include "gfx/SkImageDecoder.h"
#include "gui/resource/JpegImageDecoder.h"
#include "bench/JpegImages.h"

namespace {

constexpr double kGoal = 2.0;

bool DecodeOurs(const std::vector<uint8_t> &File) {
  SkMemoryStream Stream(File.data(), File.size());
  SkImageDecoder *Decoder = CreateImageDecoder(&Stream);
  SkBitmap Bitmap;
  bool Ok =
      Decoder != nullptr && Decoder->decode(&Stream, &Bitmap, SkImageDecoder::kDecodePixels_Mode);
  benchmark::DoNotOptimize(Bitmap.getPixels());
  delete Decoder;
  return Ok;
}

void BM_JpegImageDecoderVsLibjpegTurbo(benchmark::State &State) {
  jpegbench::RunAgainstTurbo(State, kGoal, DecodeOurs);
}
BENCHMARK(BM_JpegImageDecoderVsLibjpegTurbo)
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
