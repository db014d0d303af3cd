// libjpeg-turbo for the tests and benchmarks: an encoder of RGB pictures with
// the sampling, quality, restart interval and progression a case asks for,
// and its decoder as the oracle, repeating chroma samples (no interpolation)
// as the firmware's decoders do. Included after the UEFI headers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// After the UEFI headers: jpeglib.h then keeps their TRUE, FALSE and INT32
// (XMD_H stops its own INT16 and INT32), and it needs size_t and FILE first.
#define XMD_H
#include <jpeglib.h>

namespace support {

struct JpegEncoding {
  int LumaH = 2; ///< luma sampling: 2 x 2 is 4:2:0, 1 x 1 4:4:4, 2 x 1 4:2:2
  int LumaV = 2;
  int Quality = 90;
  unsigned Restart = 0; ///< MCUs per restart interval; 0 none
  bool Progressive = false;
};

/// A W x H RGB picture with smooth gradients and fine detail, as a logo has.
inline std::vector<uint8_t> JpegTestPicture(int W, int H) {
  std::vector<uint8_t> Rgb(static_cast<size_t>(W) * H * 3);
  for (int Y = 0; Y < H; Y++) {
    for (int X = 0; X < W; X++) {
      uint8_t *P = &Rgb[(static_cast<size_t>(Y) * W + X) * 3];
      P[0] = static_cast<uint8_t>(255 * X / W);
      P[1] = static_cast<uint8_t>(255 * Y / H);
      P[2] = static_cast<uint8_t>(128 + 100 * std::sin((X + Y) / 9.0));
    }
  }
  return Rgb;
}

/// A baseline (or progressive) JFIF file of the W x H RGB picture.
inline std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t> &Rgb, int W, int H,
                                       const JpegEncoding &E) {
  jpeg_compress_struct Info;
  jpeg_error_mgr Error;
  Info.err = jpeg_std_error(&Error);
  jpeg_create_compress(&Info);
  unsigned char *Out = nullptr;
  unsigned long OutSize = 0;
  jpeg_mem_dest(&Info, &Out, &OutSize);
  Info.image_width = static_cast<JDIMENSION>(W);
  Info.image_height = static_cast<JDIMENSION>(H);
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, E.Quality, TRUE);
  Info.comp_info[0].h_samp_factor = E.LumaH;
  Info.comp_info[0].v_samp_factor = E.LumaV;
  Info.restart_interval = E.Restart;
  if (E.Progressive) {
    jpeg_simple_progression(&Info);
  }
  jpeg_start_compress(&Info, TRUE);
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW Row = const_cast<uint8_t *>(&Rgb[static_cast<size_t>(Info.next_scanline) * W * 3]);
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  std::vector<uint8_t> File(Out, Out + OutSize);
  std::free(Out);
  return File;
}

/// libjpeg-turbo's pixels of File in Space (Channels bytes a pixel). Exact: the
/// accurate integer transform and chroma repeated, as an oracle wants; otherwise
/// libjpeg-turbo's defaults, as a yardstick of speed wants.
inline std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t> &File, int *W, int *H,
                                       J_COLOR_SPACE Space = JCS_RGB, int Channels = 3,
                                       bool Exact = true) {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Error;
  Info.err = jpeg_std_error(&Error);
  jpeg_create_decompress(&Info);
  jpeg_mem_src(&Info, File.data(), File.size());
  jpeg_read_header(&Info, TRUE);
  Info.out_color_space = Space;
  if (Exact) {
    Info.dct_method = JDCT_ISLOW;
    Info.do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(&Info);
  *W = static_cast<int>(Info.output_width);
  *H = static_cast<int>(Info.output_height);
  size_t Stride = static_cast<size_t>(*W) * Channels;
  std::vector<uint8_t> Pixels(Stride * Info.output_height);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = &Pixels[Info.output_scanline * Stride];
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return Pixels;
}

} // namespace support
