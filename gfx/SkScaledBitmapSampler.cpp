/*
 * Shrinks an image by picking single source pixels, without averaging. The constructor fixes the
 * sampling grid, begin binds the destination, pixel layout and colour table, and next converts one
 * source row into the following bitmap row. The caller picks the source rows, from srcY0 in steps
 * of srcDY, since next counts only the rows it writes. Bitmap and table are held as plain pointers
 * and must outlive those calls.
 */
#include "gfx/SkScaledBitmapSampler.h"

SkScaledBitmapSampler::SkScaledBitmapSampler(int Width, int Height, int SampleSize)
    : fCurrY(0), fSrcPixelSize(0), fConfig(kRGB), fTable(nullptr), fTableCount(0),
      fBitmap(nullptr) {
  if (SampleSize < 1) {
    SampleSize = 1;
  }
  int Dx = SkTMin(SampleSize, SkTMax(Width, 1));
  int Dy = SkTMin(SampleSize, SkTMax(Height, 1));
  fScaledWidth = SkTMax(Width / Dx, 1);
  fScaledHeight = SkTMax(Height / Dy, 1);
  // Starting half a step in samples near the middle of each block: width 10 at sample size 4 gives
  // 2 columns, read at x = 2 and 6.
  fX0 = Dx >> 1;
  fY0 = Dy >> 1;
  fDX = Dx;
  fDY = Dy;
}

bool SkScaledBitmapSampler::begin(SkBitmap *Bitmap, SrcConfig Config, bool, const SkPMColor *Table,
                                  int TableCount) {
  if (Bitmap == nullptr || Bitmap->config() != SkBitmap::kARGB_8888_Config || Bitmap->isNull() ||
      Bitmap->width() < fScaledWidth || Bitmap->height() < fScaledHeight) {
    return false;
  }
  // Indexed by SrcConfig, so the order must follow the enum.
  static const int kSizes[] = {1, 1, 3, 4, 4, 3, 4};
  if (Config == kIndex && (Table == nullptr || TableCount <= 0)) {
    return false;
  }
  fConfig = Config;
  fSrcPixelSize = kSizes[Config];
  fTable = Table;
  fTableCount = TableCount;
  fBitmap = Bitmap;
  fCurrY = 0;
  return true;
}

bool SkScaledBitmapSampler::next(const uint8_t *Src) {
  if (fBitmap == nullptr || fCurrY >= fScaledHeight) {
    return false;
  }
  SkPMColor *Dst = fBitmap->getAddr32(0, fCurrY++);
  const uint8_t *P = Src + fX0 * fSrcPixelSize;
  int Step = fDX * fSrcPixelSize;
  unsigned AllAlpha = 0xFF;
  for (int X = 0; X < fScaledWidth; ++X, P += Step) {
    SkPMColor C;
    switch (fConfig) {
    case kGray:
      C = SkPackARGB32(0xFF, P[0], P[0], P[0]);
      break;
    case kIndex:
      C = fTable[P[0] < fTableCount ? P[0] : fTableCount - 1];
      break;
    case kRGB:
    case kRGBX:
      C = SkPackARGB32(0xFF, P[0], P[1], P[2]);
      break;
    case kRGBA:
      C = SkPremultiplyARGBInline(P[3], P[0], P[1], P[2]);
      break;
    case kBGR:
      C = SkPackARGB32(0xFF, P[2], P[1], P[0]);
      break;
    case kBGRA:
    default:
      C = SkPremultiplyARGBInline(P[3], P[2], P[1], P[0]);
      break;
    }
    // The AND stays 0xFF only while every pixel in the row is opaque.
    AllAlpha &= SkGetPackedA32(C);
    Dst[X] = C;
  }
  return AllAlpha != 0xFF;
}
