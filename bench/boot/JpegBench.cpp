// The POST JPEG decoder against libjpeg-turbo on the same baseline 4:2:0
// pictures (640 x 480, a full-screen 1920 x 1080 logo, the 3840 x 2160 logo),
// both decoding to 32-bit pixels; the goal is at most twice libjpeg-turbo's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "boot/image/ImageDecode.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"
#include "bench/VersusRow.h"

// After the UEFI headers: jpeglib.h then keeps their TRUE, FALSE and INT32
// (XMD_H stops its own INT16 and INT32), and it needs size_t and FILE first.
#define XMD_H
#include <jpeglib.h>

namespace {

constexpr double kGoal = 2.0;

/// A picture with smooth gradients and fine detail, as a logo has, at quality 85.
std::vector<uint8_t> EncodeTestImage(int Width, int Height) {
  std::vector<uint8_t> Rgb(static_cast<size_t>(Width) * Height * 3);
  for (int Y = 0; Y < Height; Y++) {
    for (int X = 0; X < Width; X++) {
      uint8_t *P = &Rgb[(static_cast<size_t>(Y) * Width + X) * 3];
      P[0] = static_cast<uint8_t>(255 * X / Width);
      P[1] = static_cast<uint8_t>(255 * Y / Height);
      P[2] = static_cast<uint8_t>(128 + 100 * std::sin((X + Y) / 9.0));
    }
  }
  jpeg_compress_struct Info;
  jpeg_error_mgr Error;
  Info.err = jpeg_std_error(&Error);
  jpeg_create_compress(&Info);
  unsigned char *Out = nullptr;
  unsigned long OutSize = 0;
  jpeg_mem_dest(&Info, &Out, &OutSize);
  Info.image_width = static_cast<JDIMENSION>(Width);
  Info.image_height = static_cast<JDIMENSION>(Height);
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, 85, TRUE);
  jpeg_start_compress(&Info, TRUE);
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW Row = &Rgb[static_cast<size_t>(Info.next_scanline) * Width * 3];
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  std::vector<uint8_t> File(Out, Out + OutSize);
  std::free(Out);
  return File;
}

const std::vector<uint8_t> &TestImage(int Width, int Height) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> Files;
  auto &File = Files[{Width, Height}];
  if (File.empty()) {
    File = EncodeTestImage(Width, Height);
  }
  return File;
}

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

/// libjpeg-turbo's decode into a buffer it allocates, as ours does.
void DecodeTurbo(const std::vector<uint8_t> &File) {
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

void BM_JpegDecodeVsLibjpegTurbo(benchmark::State &State) {
  int Width = static_cast<int>(State.range(0));
  int Height = static_cast<int>(State.range(1));
  const std::vector<uint8_t> &File = TestImage(Width, Height);
  sim::CoreInit();
  PlatformLibInit(nullptr, sim::SystemTable());
  bool Failed = false;
  VersusRow(
      State, [&] { Failed |= !DecodeOurs(File); }, [&] { DecodeTurbo(File); }, kGoal);
  if (Failed) {
    State.SkipWithError("decode failed");
  }
  State.SetItemsProcessed(State.iterations() * Width * Height);
  PlatformLibDone();
  sim::CoreShutdown();
}
BENCHMARK(BM_JpegDecodeVsLibjpegTurbo)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
