/*
 * Compares drawn bitmaps with golden PNG files and holds the PNG reading and writing this needs.
 * MatchesGolden turns a name into a path and hands over to MatchesGoldenFile, which either
 * rewrites the golden or reads it, checks the size and then measures every pixel. Both sides are
 * compared as unpremultiplied colours, since WritePng stores what getColor returns and ReadPng
 * packs its pixels in the same ARGB layout. A failed comparison also tries to leave the drawn
 * picture beside the golden.
 */
#include "tests/gfx/GfxTest.h"
#include "tests/support/Files.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace gfxtest {

// Takes the largest difference of the four 8-bit channels, not their sum: 0xFF102030 against
// 0xFF142031 differs by 4 in red and 1 in blue, which gives 4.
int PixelDistance(uint32_t A, uint32_t B) {
  int Worst = 0;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    int D = std::abs(Channel(A, Shift) - Channel(B, Shift));
    Worst = D > Worst ? D : Worst;
  }
  return Worst;
}

std::string DataPath(const std::string &Name) {
  return std::string(ORN_SOURCE_DIR) + "/tests/data/gfx/" + Name;
}

bool WritePng(const std::string &Path, const SkBitmap &Bitmap) {
  FILE *File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) {
    return false;
  }
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  // libpng reports an error in the calls below by jumping back here with a nonzero value, so this
  // branch must release both the PNG structures and the file.
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    std::fclose(File);
    return false;
  }
  png_init_io(Png, File);
  png_set_IHDR(Png, Info, Bitmap.width(), Bitmap.height(), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  std::vector<uint8_t> Row(Bitmap.width() * 4);
  for (int Y = 0; Y < Bitmap.height(); ++Y) {
    for (int X = 0; X < Bitmap.width(); ++X) {
      // PNG stores straight alpha in R, G, B, A byte order, so the pixel is fetched as an
      // unpremultiplied colour and taken apart by channel.
      SkColor C = Bitmap.getColor(X, Y);
      Row[X * 4 + 0] = SkColorGetR(C);
      Row[X * 4 + 1] = SkColorGetG(C);
      Row[X * 4 + 2] = SkColorGetB(C);
      Row[X * 4 + 3] = SkColorGetA(C);
    }
    png_write_row(Png, Row.data());
  }
  png_write_end(Png, nullptr);
  png_destroy_write_struct(&Png, &Info);
  std::fclose(File);
  return true;
}

bool ReadPng(const std::string &Path, int *Width, int *Height, std::vector<uint32_t> *Pixels) {
  png_image Image = {};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) {
    return false;
  }
  // Asks libpng for four bytes a pixel whatever the file holds, so P[0] is blue and P[3] alpha in
  // the loop below.
  Image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> Buffer(PNG_IMAGE_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, Buffer.data(), 0, nullptr)) {
    return false;
  }
  *Width = static_cast<int>(Image.width);
  *Height = static_cast<int>(Image.height);
  Pixels->resize(Image.width * Image.height);
  for (size_t I = 0; I < Pixels->size(); ++I) {
    const uint8_t *P = &Buffer[I * 4];
    (*Pixels)[I] = SkColorSetARGB(P[3], P[2], P[1], P[0]);
  }
  return true;
}

::testing::AssertionResult MatchesGolden(const SkBitmap &Bitmap, const std::string &Name,
                                         int Tolerance) {
  return MatchesGoldenFile(Bitmap, DataPath(Name), Tolerance);
}

::testing::AssertionResult MatchesGoldenFile(const SkBitmap &Bitmap, const std::string &Path,
                                             int Tolerance) {
  const char *Update = std::getenv("ORN_UPDATE_GOLDEN");
  if (Update != nullptr && std::string(Update) == "1") {
    return WritePng(Path, Bitmap) ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure() << "cannot write " << Path;
  }
  int W = 0, H = 0;
  std::vector<uint32_t> Golden;
  // Cuts the last four characters, taken to be ".png", so Path must be at least that long:
  // "a/box.png" gives "a/box_actual.png".
  std::string Actual = Path.substr(0, Path.size() - 4) + "_actual.png";
  if (!ReadPng(Path, &W, &H, &Golden)) {
    WritePng(Actual, Bitmap);
    return ::testing::AssertionFailure() << "no golden " << Path << "; wrote " << Actual;
  }
  if (W != Bitmap.width() || H != Bitmap.height()) {
    WritePng(Actual, Bitmap);
    return ::testing::AssertionFailure() << "golden is " << W << "x" << H;
  }
  int Bad = 0, Worst = 0, FirstX = -1, FirstY = -1;
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      int D = PixelDistance(Bitmap.getColor(X, Y), Golden[Y * W + X]);
      if (D > Tolerance) {
        // The old count is tested, so the position is stored for the first bad pixel only, in row
        // order.
        if (Bad++ == 0) {
          FirstX = X;
          FirstY = Y;
        }
      }
      Worst = D > Worst ? D : Worst;
    }
  }
  if (Bad == 0) {
    return ::testing::AssertionSuccess();
  }
  WritePng(Actual, Bitmap);
  return ::testing::AssertionFailure() << Bad << " pixels differ (worst " << Worst << ", first at "
                                       << FirstX << "," << FirstY << "); wrote " << Actual;
}

} // namespace gfxtest
