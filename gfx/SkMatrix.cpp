/*
 * Builds, combines, inverts and applies 2D affine transforms stored as rows of floats. The setters
 * funnel into setAll, which replaces the whole matrix; the pre and post operations fill a
 * temporary through a setter and hand it to setConcat, where argument order decides which
 * transform acts first. Rectangles are mapped as four corner points, whose bounds come from
 * SkRect::set, also defined here. Tiny sines and cosines are snapped to zero before they reach a
 * matrix, because rectStaysRect compares with zero exactly.
 */
#include "gfx/SkMatrix.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Exact zeros and ones for the quarter turns, so that a rotated rectangle
// stays a rectangle of whole pixels.
void SinCosDegrees(SkScalar Degrees, SkScalar *Sin, SkScalar *Cos) {
  double Radians = static_cast<double>(Degrees) * kPi / 180.0;
  double S = __builtin_sin(Radians);
  double C = __builtin_cos(Radians);
  // In double precision the cosine of 90 degrees comes out near 6e-17, not 0. Without the snap,
  // setRotate(90) would leave a tiny scale entry and rectStaysRect would return false.
  if (__builtin_fabs(S) < 1e-7) {
    S = 0;
  }
  if (__builtin_fabs(C) < 1e-7) {
    C = 0;
  }
  *Sin = static_cast<SkScalar>(S);
  *Cos = static_cast<SkScalar>(C);
}

} // namespace

void SkMatrix::reset() {
  setAll(1, 0, 0, 0, 1, 0);
}

void SkMatrix::setAll(SkScalar ScaleX, SkScalar SkewX, SkScalar TransX, SkScalar SkewY,
                      SkScalar ScaleY, SkScalar TransY) {
  fMat[kMScaleX] = ScaleX;
  fMat[kMSkewX] = SkewX;
  fMat[kMTransX] = TransX;
  fMat[kMSkewY] = SkewY;
  fMat[kMScaleY] = ScaleY;
  fMat[kMTransY] = TransY;
  fMat[kMPersp0] = 0;
  fMat[kMPersp1] = 0;
  fMat[kMPersp2] = 1;
}

// The bits test entries, they do not decompose the transform: a quarter turn has scale entries 0
// and skew entries -1 and 1, so it reports scale and affine together, 0x06.
unsigned SkMatrix::getType() const {
  unsigned Type = kIdentity_Mask;
  if (fMat[kMTransX] != 0 || fMat[kMTransY] != 0) {
    Type |= kTranslate_Mask;
  }
  if (fMat[kMScaleX] != 1 || fMat[kMScaleY] != 1) {
    Type |= kScale_Mask;
  }
  if (fMat[kMSkewX] != 0 || fMat[kMSkewY] != 0) {
    Type |= kAffine_Mask;
  }
  return Type;
}

bool SkMatrix::rectStaysRect() const {
  // Zero factors are refused because they flatten a rectangle to a line or a point. Negative ones
  // pass, so mirroring counts as keeping rectangles.
  bool Axis =
      fMat[kMSkewX] == 0 && fMat[kMSkewY] == 0 && fMat[kMScaleX] != 0 && fMat[kMScaleY] != 0;
  bool Swap =
      fMat[kMScaleX] == 0 && fMat[kMScaleY] == 0 && fMat[kMSkewX] != 0 && fMat[kMSkewY] != 0;
  return Axis || Swap;
}

void SkMatrix::setTranslate(SkScalar Dx, SkScalar Dy) {
  setAll(1, 0, Dx, 0, 1, Dy);
}
void SkMatrix::setScale(SkScalar Sx, SkScalar Sy) {
  setAll(Sx, 0, 0, 0, Sy, 0);
}
// The translation cancels the pivot's own movement: Sx = 2 and Px = 5 give 5 - 10 = -5, so x = 5
// maps to 10 - 5 = 5.
void SkMatrix::setScale(SkScalar Sx, SkScalar Sy, SkScalar Px, SkScalar Py) {
  setAll(Sx, 0, Px - Sx * Px, 0, Sy, Py - Sy * Py);
}

void SkMatrix::setSinCos(SkScalar Sin, SkScalar Cos) {
  setAll(Cos, -Sin, 0, Sin, Cos, 0);
}

void SkMatrix::setSinCos(SkScalar Sin, SkScalar Cos, SkScalar Px, SkScalar Py) {
  // (Px, Py) maps to itself: t = p - R p.
  setAll(Cos, -Sin, Px - (Cos * Px - Sin * Py), Sin, Cos, Py - (Sin * Px + Cos * Py));
}

void SkMatrix::setRotate(SkScalar Degrees) {
  SkScalar S, C;
  SinCosDegrees(Degrees, &S, &C);
  setSinCos(S, C);
}

void SkMatrix::setRotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  SkScalar S, C;
  SinCosDegrees(Degrees, &S, &C);
  setSinCos(S, C, Px, Py);
}

void SkMatrix::setSkew(SkScalar Kx, SkScalar Ky) {
  setAll(1, Kx, 0, Ky, 1, 0);
}

bool SkMatrix::setConcat(const SkMatrix &A, const SkMatrix &B) {
  const SkScalar *a = A.fMat;
  const SkScalar *b = B.fMat;
  // The product is gathered here first because preConcat and postConcat pass this matrix as A or
  // B; writing into fMat directly would change inputs that later terms still read.
  SkScalar R[6];
  R[0] = a[0] * b[0] + a[1] * b[3];
  R[1] = a[0] * b[1] + a[1] * b[4];
  R[2] = a[0] * b[2] + a[1] * b[5] + a[2];
  R[3] = a[3] * b[0] + a[4] * b[3];
  R[4] = a[3] * b[1] + a[4] * b[4];
  R[5] = a[3] * b[2] + a[4] * b[5] + a[5];
  setAll(R[0], R[1], R[2], R[3], R[4], R[5]);
  return true;
}

bool SkMatrix::preConcat(const SkMatrix &Other) {
  return setConcat(*this, Other);
}
bool SkMatrix::postConcat(const SkMatrix &Other) {
  return setConcat(Other, *this);
}

// Order matters once a scale is present: on a matrix that scales by 2, preTranslate(10, 0) shifts
// the result by 20, while postTranslate(10, 0) shifts it by 10.
bool SkMatrix::preTranslate(SkScalar Dx, SkScalar Dy) {
  SkMatrix M;
  M.setTranslate(Dx, Dy);
  return preConcat(M);
}
bool SkMatrix::preScale(SkScalar Sx, SkScalar Sy) {
  SkMatrix M;
  M.setScale(Sx, Sy);
  return preConcat(M);
}
bool SkMatrix::preRotate(SkScalar Degrees) {
  SkMatrix M;
  M.setRotate(Degrees);
  return preConcat(M);
}
bool SkMatrix::preRotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  SkMatrix M;
  M.setRotate(Degrees, Px, Py);
  return preConcat(M);
}
bool SkMatrix::preSkew(SkScalar Kx, SkScalar Ky) {
  SkMatrix M;
  M.setSkew(Kx, Ky);
  return preConcat(M);
}
bool SkMatrix::postTranslate(SkScalar Dx, SkScalar Dy) {
  SkMatrix M;
  M.setTranslate(Dx, Dy);
  return postConcat(M);
}
bool SkMatrix::postScale(SkScalar Sx, SkScalar Sy) {
  SkMatrix M;
  M.setScale(Sx, Sy);
  return postConcat(M);
}
bool SkMatrix::postRotate(SkScalar Degrees) {
  SkMatrix M;
  M.setRotate(Degrees);
  return postConcat(M);
}
bool SkMatrix::postRotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  SkMatrix M;
  M.setRotate(Degrees, Px, Py);
  return postConcat(M);
}

bool SkMatrix::invert(SkMatrix *Inverse) const {
  // The entries are copied to doubles before anything is written, so Inverse may point to this
  // matrix. Scale 2 with TransX 10 has determinant 4 and inverts to scale 0.5 with TransX -5.
  double A = fMat[kMScaleX], B = fMat[kMSkewX], C = fMat[kMTransX];
  double D = fMat[kMSkewY], E = fMat[kMScaleY], F = fMat[kMTransY];
  double Det = A * E - B * D;
  // The limit is absolute, so a uniform scale of 1e-7 (determinant 1e-14) counts as singular. Det
  // != Det catches NaN. On failure Inverse is left untouched.
  if (__builtin_fabs(Det) < 1e-12 || Det != Det) {
    return false;
  }
  if (Inverse != nullptr) {
    double I = 1.0 / Det;
    Inverse->setAll(static_cast<SkScalar>(E * I), static_cast<SkScalar>(-B * I),
                    static_cast<SkScalar>((B * F - C * E) * I), static_cast<SkScalar>(-D * I),
                    static_cast<SkScalar>(A * I), static_cast<SkScalar>((C * D - A * F) * I));
  }
  return true;
}

void SkMatrix::mapXY(SkScalar X, SkScalar Y, SkPoint *Result) const {
  Result->fX = fMat[kMScaleX] * X + fMat[kMSkewX] * Y + fMat[kMTransX];
  Result->fY = fMat[kMSkewY] * X + fMat[kMScaleY] * Y + fMat[kMTransY];
}

void SkMatrix::mapPoints(SkPoint Dst[], const SkPoint Src[], int Count) const {
  for (int I = 0; I < Count; ++I) {
    SkPoint P = Src[I];
    mapXY(P.fX, P.fY, &Dst[I]);
  }
}

void SkMatrix::mapVectors(SkPoint Dst[], const SkPoint Src[], int Count) const {
  for (int I = 0; I < Count; ++I) {
    // The copy keeps in-place mapping correct: fX is overwritten before fY is computed from both
    // old coordinates.
    SkPoint P = Src[I];
    Dst[I].fX = fMat[kMScaleX] * P.fX + fMat[kMSkewX] * P.fY;
    Dst[I].fY = fMat[kMSkewY] * P.fX + fMat[kMScaleY] * P.fY;
  }
}

// Src is read in full before Dst is written, so both may be the same rectangle. A quarter turn
// takes {0, 0, 2, 1} to {-1, 0, 0, 2}.
bool SkMatrix::mapRect(SkRect *Dst, const SkRect &Src) const {
  SkPoint Corners[4] = {{Src.fLeft, Src.fTop},
                        {Src.fRight, Src.fTop},
                        {Src.fRight, Src.fBottom},
                        {Src.fLeft, Src.fBottom}};
  mapPoints(Corners, 4);
  Dst->set(Corners, 4);
  return rectStaysRect();
}

bool SkMatrix::operator==(const SkMatrix &O) const {
  for (int I = 0; I < 6; ++I) {
    if (fMat[I] != O.fMat[I]) {
      return false;
    }
  }
  return true;
}

const SkMatrix &SkMatrix::I() {
  static const SkMatrix kIdentity;
  return kIdentity;
}

void SkRect::set(const SkPoint Points[], int Count) {
  if (Count <= 0) {
    setEmpty();
    return;
  }
  // Seeding from the first point keeps the origin out of the bounds. Points on one horizontal or
  // vertical line give a rectangle that isEmpty reports as empty.
  SkScalar L = Points[0].fX, T = Points[0].fY, R = L, B = T;
  for (int I = 1; I < Count; ++I) {
    L = SkTMin(L, Points[I].fX);
    R = SkTMax(R, Points[I].fX);
    T = SkTMin(T, Points[I].fY);
    B = SkTMax(B, Points[I].fY);
  }
  set(L, T, R, B);
}
