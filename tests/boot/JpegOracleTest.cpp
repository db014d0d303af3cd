// The POST JPEG decoder against libjpeg-turbo as an oracle, on whole images of
// several sizes, qualities, samplings and restart intervals encoded by libjpeg
// in the test:
// - exactly: libjpeg's entropy decoder gives each block's coefficients, and the
//   test's own rendering of the POST decoder's arithmetic (the 14-bit
//   transform and the colour conversion as the decoder defines them) must
//   give every pixel the decoder gives;
// - within a tolerance: libjpeg's own pixels. libjpeg repeats chroma samples
//   here (no fancy upsampling), as the POST decoder does; what remains is the
//   rounding of the fast integer transform, which truncates at every step
//   (its first output runs low by about 1.4 on average) and the colour
//   constants' 14-bit approximation.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/image/ImageDecode.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "tests/support/UefiFixture.h"

#include "tests/support/Jpeg.h"

namespace {

struct Rgb {
  int R, G, B;
};

/// Smooth gradients, a hard-edged disc and a fine checker: low and high
/// frequencies in every block size.
std::vector<uint8_t> Picture(int W, int H, unsigned Seed) {
  std::vector<uint8_t> Rgb(static_cast<size_t>(W) * H * 3);
  unsigned State = Seed;
  auto Noise = [&State]() {
    State = State * 1103515245u + 12345u;
    return static_cast<int>((State >> 16) % 17) - 8;
  };
  for (int Y = 0; Y < H; Y++) {
    for (int X = 0; X < W; X++) {
      int R = 255 * X / (W > 1 ? W - 1 : 1);
      int G = 255 * Y / (H > 1 ? H - 1 : 1);
      int B = 128 + static_cast<int>(100 * std::sin((X + Y) / 5.0));
      double Dx = X - W * 0.6, Dy = Y - H * 0.4;
      if (Dx * Dx + Dy * Dy < (W * H) / 16.0) {
        R = 250;
        G = 240;
        B = 20;
      }
      if (X < W / 4 && Y > H / 2 && ((X / 2 + Y / 2) % 2) == 0) {
        R = G = B = 10;
      }
      auto Clamp = [](int V) { return V < 0 ? 0 : V > 255 ? 255 : V; };
      uint8_t *P = &Rgb[(static_cast<size_t>(Y) * W + X) * 3];
      P[0] = static_cast<uint8_t>(Clamp(R + Noise()));
      P[1] = static_cast<uint8_t>(Clamp(G + Noise()));
      P[2] = static_cast<uint8_t>(Clamp(B + Noise()));
    }
  }
  return Rgb;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t> &Rgb, int W, int H, bool Subsampled,
                            int Quality, int RestartMcus) {
  support::JpegEncoding E;
  E.LumaH = E.LumaV = Subsampled ? 2 : 1;
  E.Quality = Quality;
  E.Restart = static_cast<unsigned>(RestartMcus);
  return support::EncodeJpeg(Rgb, W, H, E);
}

std::vector<Rgb> OracleDecode(const std::vector<uint8_t> &File, int *W, int *H) {
  std::vector<uint8_t> Flat = support::DecodeJpeg(File, W, H);
  std::vector<Rgb> Pixels;
  for (size_t At = 0; At + 2 < Flat.size(); At += 3) {
    Pixels.push_back({Flat[At], Flat[At + 1], Flat[At + 2]});
  }
  return Pixels;
}

// The POST decoder's arithmetic, written out from its definition.
int32_t Mul14(int32_t V, int32_t C) {
  return (V * C) >> 14;
}

void Idct8(int16_t *V, int Stride) {
  int32_t X[8];
  for (int I = 0; I < 8; I++) {
    X[I] = V[I * Stride];
  }
  int32_t A0 = Mul14(X[0], 11585), A4 = Mul14(X[4], 11585);
  int32_t S = A0 + A4, D = A0 - A4;
  int32_t M = Mul14(X[2] + X[6], 11585);
  int32_t C = Mul14(X[2] + M, 8867), Q = Mul14(X[2] - M, 21407);
  int32_t E0 = S + C, E3 = S - C, E1 = D + Q, E2 = D - Q;
  int32_t M35 = Mul14(X[3] + X[5], 11585);
  int32_t M4 = Mul14(X[1] + X[3] + X[5] + X[7], 11585);
  int32_t C13 = Mul14(X[1] + X[3] + M4, 8867), Q13 = Mul14(X[1] + X[3] - M4, 21407);
  int32_t O1 = Mul14(X[1] + M35 + C13, 8352), O7 = Mul14(X[1] + M35 - C13, 41990);
  int32_t O3 = Mul14(X[1] - M35 + Q13, 9852), O5 = Mul14(X[1] - M35 - Q13, 14745);
  const int32_t Out[8] = {E0 + O1, E1 + O3, E2 + O5, E3 + O7, E3 - O7, E2 - O5, E1 - O3, E0 - O1};
  for (int I = 0; I < 8; I++) {
    V[I * Stride] = static_cast<int16_t>(Out[I] >> 1);
  }
}

int16_t Clamp16(int32_t V) {
  return static_cast<int16_t>(V < -32768 ? -32768 : V > 32767 ? 32767 : V);
}

int Channel(int32_t V) {
  return V < 0 || (V & 0x8000) != 0 ? 0 : V > 255 ? 255 : V;
}

/// Every pixel from libjpeg's coefficients through the decoder's arithmetic.
std::vector<Rgb> ArithmeticDecode(const std::vector<uint8_t> &File, int *W, int *H) {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Error;
  Info.err = jpeg_std_error(&Error);
  jpeg_create_decompress(&Info);
  jpeg_mem_src(&Info, File.data(), File.size());
  jpeg_read_header(&Info, TRUE);
  jvirt_barray_ptr *Coefficients = jpeg_read_coefficients(&Info);
  *W = static_cast<int>(Info.image_width);
  *H = static_cast<int>(Info.image_height);
  const bool Subsampled = Info.comp_info[0].h_samp_factor == 2;
  // Samples of one block of a component, by block position.
  auto Block = [&](int Component, int Bx, int By, int16_t *Out) {
    JBLOCKARRAY Row = (*Info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&Info),
                                                      Coefficients[Component], By, 1, FALSE);
    const JCOEF *Coef = Row[0][Bx];
    const UINT16 *Quant = Info.comp_info[Component].quant_table->quantval;
    for (int K = 0; K < 64; K++) {
      Out[K] = Clamp16(Coef[K] * Quant[K]);
    }
    for (int R = 0; R < 8; R++) {
      Idct8(Out + R * 8, 1);
    }
    for (int Col = 0; Col < 8; Col++) {
      Idct8(Out + Col, 8);
    }
  };
  std::vector<Rgb> Pixels(static_cast<size_t>(*W) * *H);
  for (int Y = 0; Y < *H; Y++) {
    for (int X = 0; X < *W; X++) {
      int16_t Luma[64], Cb[64], Cr[64];
      Block(0, X / 8, Y / 8, Luma);
      const int Cx = Subsampled ? X / 16 : X / 8, Cy = Subsampled ? Y / 16 : Y / 8;
      Block(1, Cx, Cy, Cb);
      Block(2, Cx, Cy, Cr);
      const int ChromaIndex = Subsampled ? ((Y % 16) / 2) * 8 + (X % 16) / 2 : (Y % 8) * 8 + X % 8;
      const int32_t L = Clamp16(Luma[(Y % 8) * 8 + X % 8] + 128);
      const int32_t B = Cb[ChromaIndex], R = Cr[ChromaIndex];
      Pixels[static_cast<size_t>(Y) * *W + X] = {
          Channel((L * 16384 + R * 23400) >> 14), Channel((L * 16384 - B * 5638 - R * 11700) >> 14),
          Channel((L * 16384 + ((B * 5638) >> 3) + B * 28190) >> 14)};
    }
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return Pixels;
}

struct OracleCase {
  const char *Name;
  int Width, Height;
  bool Subsampled;
  int Quality;
  int RestartMcus;
};

void PrintTo(const OracleCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class JpegOracleTest : public sim::SimTest, public ::testing::WithParamInterface<OracleCase> {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
  }
  void TearDown() override {
    PlatformLibDone();
    SimTest::TearDown();
  }
};

// Per channel, against libjpeg's accurate transform: the truncation of the fast
// one sits mostly in a block's first row and column, and blue multiplies it by
// 1.77. A wrong coefficient order, table or upsampling is off by far more.
constexpr int kMaxDifference = 28;
constexpr double kMeanDifference = 2.5;

TEST_P(JpegOracleTest, WholeImageMatchesLibjpeg) {
  const OracleCase &C = GetParam();
  std::vector<uint8_t> File =
      Encode(Picture(C.Width, C.Height, static_cast<unsigned>(C.Width * 31 + C.Height)), C.Width,
             C.Height, C.Subsampled, C.Quality, C.RestartMcus);
  int RefWidth = 0, RefHeight = 0;
  std::vector<Rgb> Want = OracleDecode(File, &RefWidth, &RefHeight);
  int ExactWidth = 0, ExactHeight = 0;
  std::vector<Rgb> Exact = ArithmeticDecode(File, &ExactWidth, &ExactHeight);

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = 0, Width = 0, Height = 0;
  ASSERT_EQ(JpegDecodeToBlt(File.data(), File.size(), &Blt, &Size, &Height, &Width), EFI_SUCCESS);
  ASSERT_EQ(Width, static_cast<UINTN>(RefWidth));
  ASSERT_EQ(Height, static_cast<UINTN>(RefHeight));
  ASSERT_EQ(Size, Width * Height * 4);
  int Max = 0;
  double Sum = 0;
  size_t Worst = 0, Mismatches = 0, FirstMismatch = 0;
  for (size_t I = 0; I < Want.size(); I++) {
    const int D[3] = {std::abs(Want[I].R - Blt[I].Red), std::abs(Want[I].G - Blt[I].Green),
                      std::abs(Want[I].B - Blt[I].Blue)};
    for (int Diff : D) {
      Sum += Diff;
      if (Diff > Max) {
        Max = Diff;
        Worst = I;
      }
    }
    if (Exact[I].R != Blt[I].Red || Exact[I].G != Blt[I].Green || Exact[I].B != Blt[I].Blue) {
      FirstMismatch = Mismatches++ == 0 ? I : FirstMismatch;
    }
  }
  FreeAndNull(&Blt);
  EXPECT_EQ(Mismatches, 0u) << "first at (" << FirstMismatch % Width << ", "
                            << FirstMismatch / Width << ")";
  EXPECT_LE(Max, kMaxDifference) << "worst at (" << Worst % Width << ", " << Worst / Width << ")";
  EXPECT_LE(Sum / (3.0 * Want.size()), kMeanDifference);
}

INSTANTIATE_TEST_SUITE_P(
    Images, JpegOracleTest,
    ::testing::Values(OracleCase{"Sampled444Q75", 64, 48, false, 75, 0},
                      OracleCase{"Sampled420Q75", 64, 48, true, 75, 0},
                      OracleCase{"Sampled444Q95", 40, 40, false, 95, 0},
                      OracleCase{"Sampled420Q95", 48, 32, true, 95, 0},
                      OracleCase{"Sampled420Q40", 96, 64, true, 40, 0},
                      // Widths and heights off the MCU grid are cut from the working buffer.
                      OracleCase{"Sampled420OddSize", 37, 23, true, 85, 0},
                      OracleCase{"Sampled444OddSize", 13, 29, false, 85, 0},
                      OracleCase{"OnePixel", 1, 1, true, 90, 0},
                      // Restart markers every few MCUs reset the DC predictors.
                      OracleCase{"Sampled420Restart", 80, 48, true, 80, 3},
                      OracleCase{"Sampled444Restart", 72, 40, false, 80, 1},
                      OracleCase{"Larger420", 320, 200, true, 85, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
