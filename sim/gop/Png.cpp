// PNG screenshots through libpng's simplified interface.
#include "sim/gop/Gop.h"

#include <png.h>

namespace sim {

// Converts between 0x00RRGGBB words in memory and PNG files, one function for each direction, with
// no shared state. Both report failure by returning false with a message in *Error, so Error must
// point to a string. The read side sets its outputs only after the whole image has been decoded.
bool WritePng(const std::string &Path, const uint32_t *Pixels, uint32_t Width, uint32_t Height,
              std::string *Error) {
  if (Pixels == nullptr || Width == 0 || Height == 0) {
    *Error = "empty image";
    return false;
  }
  std::vector<uint8_t> Rgb((size_t)Width * Height * 3);
  // Shifts, not a byte copy, fix the order red, green, blue on any host: 0x00112233 becomes 0x11,
  // 0x22, 0x33.
  for (size_t I = 0; I < (size_t)Width * Height; I++) {
    uint32_t Word = Pixels[I];
    Rgb[I * 3 + 0] = (uint8_t)(Word >> 16);
    Rgb[I * 3 + 1] = (uint8_t)(Word >> 8);
    Rgb[I * 3 + 2] = (uint8_t)Word;
  }
  png_image Image = {};
  Image.version = PNG_IMAGE_VERSION;
  Image.width = Width;
  Image.height = Height;
  Image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&Image, Path.c_str(), 0, Rgb.data(), 0, nullptr) == 0) {
    *Error = Path + ": " + Image.message;
    png_image_free(&Image);
    return false;
  }
  return true;
}

bool ReadPng(const std::string &Path, std::vector<uint32_t> *Pixels, uint32_t *Width,
             uint32_t *Height, std::string *Error) {
  png_image Image = {};
  Image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&Image, Path.c_str()) == 0) {
    *Error = Path + ": " + Image.message;
    return false;
  }
  // On a little-endian host these four bytes read as the word 0xAARRGGBB, so libpng can decode
  // straight into Out.
  Image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> Out((size_t)Image.width * Image.height);
  if (png_image_finish_read(&Image, nullptr, Out.data(), 0, nullptr) == 0) {
    *Error = Path + ": " + Image.message;
    png_image_free(&Image);
    return false;
  }
  for (uint32_t &Word : Out) {
    Word &= 0x00FFFFFF; // BGRA in memory is the blt pixel; the alpha byte is reserved there
  }
  *Width = Image.width;
  *Height = Image.height;
  *Pixels = std::move(Out);
  return true;
}

} // namespace sim
