/** @file
  A 3 x 3 matrix restricted to affine transforms (the kit has no perspective):
  x' = sx x + kx y + tx, y' = ky x + sy y + ty.
**/
#pragma once

#include "gfx/SkRect.h"

class SkMatrix {
public:
  enum { kMScaleX, kMSkewX, kMTransX, kMSkewY, kMScaleY, kMTransY, kMPersp0, kMPersp1, kMPersp2 };
  enum TypeMask {
    kIdentity_Mask = 0,
    kTranslate_Mask = 0x01,
    kScale_Mask = 0x02,
    kAffine_Mask = 0x04,
  };

  SkMatrix() { reset(); }

  void reset();
  void setIdentity() { reset(); }
  unsigned getType() const;
  bool isIdentity() const { return getType() == kIdentity_Mask; }
  /// Axis-aligned rectangles stay axis-aligned (no skew, no rotation but by 90 degrees).
  bool rectStaysRect() const;

  SkScalar get(int Index) const { return fMat[Index]; }
  SkScalar operator[](int Index) const { return fMat[Index]; }
  void set(int Index, SkScalar Value) { fMat[Index] = Value; }
  SkScalar getScaleX() const { return fMat[kMScaleX]; }
  SkScalar getScaleY() const { return fMat[kMScaleY]; }
  SkScalar getSkewX() const { return fMat[kMSkewX]; }
  SkScalar getSkewY() const { return fMat[kMSkewY]; }
  SkScalar getTranslateX() const { return fMat[kMTransX]; }
  SkScalar getTranslateY() const { return fMat[kMTransY]; }
  void setAll(SkScalar ScaleX, SkScalar SkewX, SkScalar TransX, SkScalar SkewY, SkScalar ScaleY,
              SkScalar TransY);

  void setTranslate(SkScalar Dx, SkScalar Dy);
  void setScale(SkScalar Sx, SkScalar Sy);
  void setScale(SkScalar Sx, SkScalar Sy, SkScalar Px, SkScalar Py);
  /// Rotation by Degrees (clockwise on the screen, y pointing down).
  void setRotate(SkScalar Degrees);
  /// Rotation by Degrees about the point (Px, Py), which stays where it is.
  void setRotate(SkScalar Degrees, SkScalar Px, SkScalar Py);
  void setSinCos(SkScalar Sin, SkScalar Cos);
  void setSinCos(SkScalar Sin, SkScalar Cos, SkScalar Px, SkScalar Py);
  void setSkew(SkScalar Kx, SkScalar Ky);
  /// this = A x B (B is applied first).
  bool setConcat(const SkMatrix &A, const SkMatrix &B);

  /// this = this x Other: Other acts before the current transform.
  bool preConcat(const SkMatrix &Other);
  /// this = Other x this: Other acts after the current transform.
  bool postConcat(const SkMatrix &Other);
  bool preTranslate(SkScalar Dx, SkScalar Dy);
  bool preScale(SkScalar Sx, SkScalar Sy);
  bool preRotate(SkScalar Degrees);
  bool preRotate(SkScalar Degrees, SkScalar Px, SkScalar Py);
  bool preSkew(SkScalar Kx, SkScalar Ky);
  bool postTranslate(SkScalar Dx, SkScalar Dy);
  bool postScale(SkScalar Sx, SkScalar Sy);
  bool postRotate(SkScalar Degrees);
  bool postRotate(SkScalar Degrees, SkScalar Px, SkScalar Py);

  /// Writes the inverse to Inverse (may be NULL); false when the matrix is singular.
  bool invert(SkMatrix *Inverse) const;

  void mapXY(SkScalar X, SkScalar Y, SkPoint *Result) const;
  /// Dst may equal Src.
  void mapPoints(SkPoint Dst[], const SkPoint Src[], int Count) const;
  void mapPoints(SkPoint Points[], int Count) const { mapPoints(Points, Points, Count); }
  /// Maps a vector (no translation).
  void mapVectors(SkPoint Dst[], const SkPoint Src[], int Count) const;
  /**
    Dst = the bounds of the four mapped corners of Src.

    @return rectStaysRect (the mapped rectangle is the bounds exactly).
  **/
  bool mapRect(SkRect *Dst, const SkRect &Src) const;
  bool mapRect(SkRect *Rect) const { return mapRect(Rect, *Rect); }

  bool operator==(const SkMatrix &O) const;
  bool operator!=(const SkMatrix &O) const { return !(*this == O); }

  static const SkMatrix &I();

private:
  SkScalar fMat[9];
};
