/** @file
  Copies decoded source rows into a 32-bit bitmap, keeping every Nth row and
  column (the decoder's sample size).
**/
#pragma once

#include "gfx/SkBitmap.h"

class SkScaledBitmapSampler {
public:
  enum SrcConfig {
    kGray,  ///< 1 byte per pixel
    kIndex, ///< 1 byte per pixel into a table of premultiplied colours
    kRGB,   ///< 3 bytes per pixel: R, G, B
    kRGBX,  ///< 4 bytes per pixel: R, G, B, ignored
    kRGBA,  ///< 4 bytes per pixel: R, G, B, A unpremultiplied
    kBGR,   ///< 3 bytes per pixel: B, G, R
    kBGRA,  ///< 4 bytes per pixel: B, G, R, A unpremultiplied
  };

  /// Sample size below 1 counts as 1; the scaled size is at least 1 x 1.
  SkScaledBitmapSampler(int Width, int Height, int SampleSize);

  int scaledWidth() const { return fScaledWidth; }
  int scaledHeight() const { return fScaledHeight; }
  /// The first source row used, and the step to the next.
  int srcY0() const { return fY0; }
  int srcDY() const { return fDY; }

  /**
    Prepares to fill Bitmap (configured ARGB_8888 at the scaled size, pixels
    allocated). Table holds 256 entries for kIndex (entries past TableCount
    are refused per pixel by clamping to the last).

    @return false for another configuration or missing pixels.
  **/
  bool begin(SkBitmap *Bitmap, SrcConfig Config, bool Dither, const SkPMColor *Table = nullptr,
             int TableCount = 0);
  /// Writes the next scaled row from SrcRow; returns true when a pixel is not opaque.
  bool next(const uint8_t *SrcRow);

private:
  int fScaledWidth, fScaledHeight;
  int fX0, fY0, fDX, fDY;
  int fCurrY;
  int fSrcPixelSize;
  SrcConfig fConfig;
  const SkPMColor *fTable;
  int fTableCount;
  SkBitmap *fBitmap;
};
