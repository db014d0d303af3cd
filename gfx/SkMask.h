/** @file
  An 8-bit coverage mask placed in device pixels: glyph images, blurred shapes
  and clip masks.
**/
#pragma once

#include "gfx/SkRect.h"

struct SkMask {
  enum Format { kA8_Format };
  uint8_t *fImage; ///< fBounds.height() rows of fRowBytes; NULL = no coverage
  SkIRect fBounds; ///< where the mask lies, in device pixels
  uint32_t fRowBytes;
  Format fFormat;

  size_t computeImageSize() const {
    return static_cast<size_t>(fRowBytes) * static_cast<size_t>(fBounds.height());
  }
  /// Coverage at device pixel (X, Y); 0 outside.
  uint8_t getAlpha(int X, int Y) const {
    if (fImage == nullptr || !fBounds.contains(X, Y)) {
      return 0;
    }
    return fImage[(Y - fBounds.fTop) * fRowBytes + (X - fBounds.fLeft)];
  }
  /// A zeroed image for fBounds (fRowBytes = width); false when memory is short.
  bool allocImage();
  void freeImage();
};
