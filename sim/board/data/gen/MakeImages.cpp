// Draws the default board's POST images: the boot logo, the text-view logo,
// the 4K logo and two OEM badges, as BMP and JPEG files of sim/board/data.
// Every picture is drawn here from plain shapes; nothing is taken from
// elsewhere. The files are kept in the tree; run this again only to change
// them:
//   g++ -O2 -std=c++20 MakeImages.cpp -ljpeg -o /tmp/make-images && /tmp/make-images ..
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

struct Rgb {
  uint8_t R, G, B;
};

using Painter = std::function<Rgb(int X, int Y, int W, int H)>;

std::vector<Rgb> Paint(int W, int H, const Painter &P) {
  std::vector<Rgb> Pixels(static_cast<size_t>(W) * H);
  for (int Y = 0; Y < H; Y++) {
    for (int X = 0; X < W; X++) {
      Pixels[static_cast<size_t>(Y) * W + X] = P(X, Y, W, H);
    }
  }
  return Pixels;
}

void Put16(std::vector<uint8_t> &Out, uint32_t V) {
  Out.push_back(V & 0xFF);
  Out.push_back((V >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t> &Out, uint32_t V) {
  Put16(Out, V & 0xFFFF);
  Put16(Out, V >> 16);
}

/// 24 bits per pixel, or 8 with a palette of the distinct colours (at most 256).
bool WriteBmp(const std::string &Path, int W, int H, const std::vector<Rgb> &Pixels, int Bits) {
  std::vector<Rgb> Palette;
  std::vector<uint8_t> Index(Pixels.size());
  if (Bits == 8) {
    for (size_t I = 0; I < Pixels.size(); I++) {
      size_t P = 0;
      while (P < Palette.size() && (Palette[P].R != Pixels[I].R || Palette[P].G != Pixels[I].G ||
                                    Palette[P].B != Pixels[I].B)) {
        P++;
      }
      if (P == Palette.size()) {
        if (Palette.size() == 256) {
          return false;
        }
        Palette.push_back(Pixels[I]);
      }
      Index[I] = static_cast<uint8_t>(P);
    }
  }
  const uint32_t RowSize = ((W * Bits / 8) + 3) & ~3u;
  const uint32_t PaletteSize = static_cast<uint32_t>(Palette.size()) * 4;
  const uint32_t Offset = 54 + PaletteSize;
  std::vector<uint8_t> Out = {'B', 'M'};
  Put32(Out, Offset + RowSize * H);
  Put32(Out, 0);
  Put32(Out, Offset);
  Put32(Out, 40);
  Put32(Out, W);
  Put32(Out, H);
  Put16(Out, 1);
  Put16(Out, Bits);
  Put32(Out, 0);
  Put32(Out, RowSize * H);
  Put32(Out, 2835);
  Put32(Out, 2835);
  Put32(Out, static_cast<uint32_t>(Palette.size()));
  Put32(Out, 0);
  for (const Rgb &C : Palette) {
    Out.insert(Out.end(), {C.B, C.G, C.R, 0});
  }
  for (int Y = H - 1; Y >= 0; Y--) {
    size_t Start = Out.size();
    for (int X = 0; X < W; X++) {
      size_t I = static_cast<size_t>(Y) * W + X;
      if (Bits == 8) {
        Out.push_back(Index[I]);
      } else {
        Out.insert(Out.end(), {Pixels[I].B, Pixels[I].G, Pixels[I].R});
      }
    }
    Out.resize(Start + RowSize, 0);
  }
  FILE *F = std::fopen(Path.c_str(), "wb");
  if (F == nullptr) {
    return false;
  }
  bool Ok = std::fwrite(Out.data(), 1, Out.size(), F) == Out.size();
  return std::fclose(F) == 0 && Ok;
}

/// Baseline JPEG; Subsampled: 4:2:0, else 4:4:4.
bool WriteJpeg(const std::string &Path, int W, int H, const std::vector<Rgb> &Pixels,
               bool Subsampled, int Quality) {
  FILE *F = std::fopen(Path.c_str(), "wb");
  if (F == nullptr) {
    return false;
  }
  jpeg_compress_struct Info;
  jpeg_error_mgr Error;
  Info.err = jpeg_std_error(&Error);
  jpeg_create_compress(&Info);
  jpeg_stdio_dest(&Info, F);
  Info.image_width = W;
  Info.image_height = H;
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, Quality, TRUE);
  Info.comp_info[0].h_samp_factor = Info.comp_info[0].v_samp_factor = Subsampled ? 2 : 1;
  jpeg_start_compress(&Info, TRUE);
  std::vector<uint8_t> Row(static_cast<size_t>(W) * 3);
  while (Info.next_scanline < Info.image_height) {
    for (int X = 0; X < W; X++) {
      const Rgb &C = Pixels[static_cast<size_t>(Info.next_scanline) * W + X];
      Row[X * 3] = C.R;
      Row[X * 3 + 1] = C.G;
      Row[X * 3 + 2] = C.B;
    }
    JSAMPROW Rows[1] = {Row.data()};
    jpeg_write_scanlines(&Info, Rows, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  return std::fclose(F) == 0;
}

Rgb Mix(Rgb A, Rgb B, double T) {
  T = T < 0 ? 0 : T > 1 ? 1 : T;
  return {static_cast<uint8_t>(A.R + (B.R - A.R) * T), static_cast<uint8_t>(A.G + (B.G - A.G) * T),
          static_cast<uint8_t>(A.B + (B.B - A.B) * T)};
}

/// The board's mark: a ring with a bar through it, beside three block letters
/// O R N, on black. Unit: a sixteenth of the height.
Rgb Logo(int X, int Y, int W, int H) {
  const Rgb Black = {0, 0, 0};
  const Rgb Teal = {0, 170, 190};
  const Rgb Orange = {240, 120, 20};
  const double U = H / 16.0;
  const double Cx = 7 * U, Cy = 8 * U;
  const double D = std::hypot(X - Cx, Y - Cy);
  if (D > 4.5 * U && D < 6.5 * U) {
    return Mix(Teal, Orange, (X - Cx + 6.5 * U) / (13 * U));
  }
  if (std::fabs(Y - Cy) < 0.8 * U && X > Cx - 2.5 * U && X < Cx + 2.5 * U) {
    return Orange;
  }
  // Letters on a 4 x 5 grid of cells, one cell = 2U, from x = 15U.
  static const char *Glyphs[3][5] = {{"####", "#..#", "#..#", "#..#", "####"},
                                     {"###.", "#..#", "###.", "#.#.", "#..#"},
                                     {"#..#", "##.#", "#.##", "#..#", "#..#"}};
  const double Cell = 2 * U;
  const double Left = 15 * U, Top = 3 * U;
  for (int Letter = 0; Letter < 3; Letter++) {
    double L = Left + Letter * 9 * U;
    int Col = static_cast<int>(std::floor((X - L) / Cell));
    int Row = static_cast<int>(std::floor((Y - Top) / Cell));
    if (X >= L && Col >= 0 && Col < 4 && Row >= 0 && Row < 5 && Glyphs[Letter][Row][Col] == '#') {
      return Mix({230, 230, 230}, Teal, (Y - Top) / (10 * U));
    }
  }
  (void)W;
  return Black;
}

Rgb Badge(int X, int Y, int W, int H, Rgb Colour) {
  const double Inset = std::min(W, H) / 8.0;
  bool Inside = X >= Inset && X < W - Inset && Y >= Inset && Y < H - Inset;
  bool Stripe = ((X + Y) / 6) % 2 == 0;
  if (!Inside) {
    return {40, 40, 40};
  }
  return Stripe ? Colour : Rgb{255, 255, 255};
}

} // namespace

int main(int Argc, char **Argv) {
  const std::string Dir = Argc > 1 ? Argv[1] : ".";
  bool Ok = true;
  Ok &= WriteBmp(Dir + "/logo.bmp", 440, 160, Paint(440, 160, Logo), 24);
  Ok &= WriteJpeg(Dir + "/text-logo.jpg", 220, 76, Paint(220, 76, Logo), true, 90);
  Ok &= WriteJpeg(Dir + "/uhd-logo.jpg", 1320, 480, Paint(1320, 480, Logo), true, 85);
  auto Red = [](int X, int Y, int W, int H) { return Badge(X, Y, W, H, {200, 30, 40}); };
  auto Blue = [](int X, int Y, int W, int H) { return Badge(X, Y, W, H, {30, 80, 200}); };
  Ok &= WriteBmp(Dir + "/badge-1.bmp", 96, 48, Paint(96, 48, Red), 8);
  Ok &= WriteJpeg(Dir + "/badge-2.jpg", 96, 48, Paint(96, 48, Blue), false, 92);
  if (!Ok) {
    std::fprintf(stderr, "make-images: a file could not be written\n");
    return 1;
  }
  return 0;
}
