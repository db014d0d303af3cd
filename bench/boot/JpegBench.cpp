// The POST JPEG decoder against libjpeg-turbo on the same image: a 1920 x 1080
// 4:2:0 picture (the size of a full-screen logo), decoded to 32-bit pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boot/ImageDecode.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"

// After the UEFI headers: jpeglib.h then keeps their TRUE, FALSE and INT32
// (XMD_H stops its own INT16 and INT32), and it needs size_t and FILE first.
#define XMD_H
#include <jpeglib.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<uint8_t> EncodeTestImage() {
  std::vector<uint8_t> Rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int Y = 0; Y < kHeight; Y++) {
    for (int X = 0; X < kWidth; X++) {
      uint8_t *P = &Rgb[(static_cast<size_t>(Y) * kWidth + X) * 3];
      P[0] = static_cast<uint8_t>(255 * X / kWidth);
      P[1] = static_cast<uint8_t>(255 * Y / kHeight);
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
  Info.image_width = kWidth;
  Info.image_height = kHeight;
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, 85, TRUE);
  jpeg_start_compress(&Info, TRUE);
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW Row = &Rgb[static_cast<size_t>(Info.next_scanline) * kWidth * 3];
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  std::vector<uint8_t> File(Out, Out + OutSize);
  std::free(Out);
  return File;
}

const std::vector<uint8_t> &TestImage() {
  static const std::vector<uint8_t> File = EncodeTestImage();
  return File;
}

void BM_PostJpegDecode(benchmark::State &State) {
  sim::CoreInit();
  PlatformLibInit(nullptr, sim::SystemTable());
  const std::vector<uint8_t> &File = TestImage();
  for (auto _ : State) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN Size = 0, Width = 0, Height = 0;
    if (EFI_ERROR(JpegDecodeToBlt(File.data(), File.size(), &Blt, &Size, &Height, &Width))) {
      State.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(Blt);
    FreeAndNull(&Blt);
  }
  State.SetItemsProcessed(State.iterations() * kWidth * kHeight);
  PlatformLibDone();
  sim::CoreShutdown();
}
BENCHMARK(BM_PostJpegDecode)->Unit(benchmark::kMillisecond);

void BM_LibjpegTurboDecode(benchmark::State &State) {
  const std::vector<uint8_t> &File = TestImage();
  std::vector<uint8_t> Pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : State) {
    jpeg_decompress_struct Info;
    jpeg_error_mgr Error;
    Info.err = jpeg_std_error(&Error);
    jpeg_create_decompress(&Info);
    jpeg_mem_src(&Info, File.data(), File.size());
    jpeg_read_header(&Info, TRUE);
    Info.out_color_space = JCS_EXT_BGRX; // the blt pixel layout
    jpeg_start_decompress(&Info);
    while (Info.output_scanline < Info.output_height) {
      JSAMPROW Row = &Pixels[static_cast<size_t>(Info.output_scanline) * kWidth * 4];
      jpeg_read_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    benchmark::DoNotOptimize(Pixels.data());
  }
  State.SetItemsProcessed(State.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_LibjpegTurboDecode)->Unit(benchmark::kMillisecond);

} // namespace
