/** @file
  Shaders give the source colour of every pixel a paint covers.
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "gfx/SkMatrix.h"

class SkPaint;

class SkShader : public SkRefCnt {
public:
  enum TileMode { kClamp_TileMode, kRepeat_TileMode, kMirror_TileMode, kTileModeCount };

  SkShader() : fHasLocalMatrix(false) {}

  /// The shader's own coordinates map to the paint's through Matrix.
  void setLocalMatrix(const SkMatrix &Matrix);
  bool getLocalMatrix(SkMatrix *Matrix) const;
  void resetLocalMatrix();

  /**
    Prepares a draw: Matrix maps the shader's coordinates (after its local
    matrix) to device pixels.

    @return false when the shader cannot draw under that matrix.
  **/
  virtual bool setContext(const SkBitmap &Device, const SkPaint &Paint, const SkMatrix &Matrix);
  /// Premultiplied colours of Count device pixels from (X, Y) to the right.
  virtual void shadeSpan(int X, int Y, SkPMColor Dst[], int Count);
  /**
    Pixels of the span straight from the shader's storage when it can give
    them without work (an unscaled bitmap), else NULL and shadeSpan is used.
  **/
  virtual const SkPMColor *shadeDirect(int X, int Y, int Count);
  /// Every colour the shader gives is opaque.
  virtual bool isOpaque() const { return false; }

protected:
  /// Device to shader coordinates, valid after setContext.
  const SkMatrix &getTotalInverse() const { return fTotalInverse; }

private:
  SkMatrix fLocalMatrix;
  SkMatrix fTotalInverse;
  bool fHasLocalMatrix;
};
