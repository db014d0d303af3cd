/*
 * Runs pixels through the matrix in unpremultiplied form, clamps and premultiplies again,
 * remembering the last colour so that repeats skip the work.
 */
#include "gfx/SkColorMatrixFilter.h"

SkColorMatrixFilter::SkColorMatrixFilter(const SkScalar Array[20]) {
  for (int I = 0; I < 20; ++I) {
    fMatrix[I] = Array[I];
  }
}

SkColorFilter *SkColorMatrixFilter::Create(const SkScalar Array[20]) {
  return Array != nullptr ? SkNew<SkColorMatrixFilter>(Array) : nullptr;
}

void SkColorMatrixFilter::filterSpan(const SkPMColor Src[], int Count, SkPMColor Result[]) {
  const SkScalar *M = fMatrix;
  SkPMColor LastIn = 0, LastOut = 0;
  // Needed because 0 is a real pixel whose result may differ from 0: an alpha translation of 255
  // makes it opaque.
  bool HaveLast = false;
  for (int I = 0; I < Count; ++I) {
    // Read before Result[I] is written, since both arrays may be the same.
    SkPMColor In = Src[I];
    // Runs of one colour (fills, flat images) cost one evaluation.
    if (HaveLast && In == LastIn) {
      Result[I] = LastOut;
      continue;
    }
    SkColor C = SkUnPreMultiply(In);
    SkScalar V[4] = {SkIntToScalar(SkColorGetR(C)), SkIntToScalar(SkColorGetG(C)),
                     SkIntToScalar(SkColorGetB(C)), SkIntToScalar(SkColorGetA(C))};
    unsigned Out[4];
    for (int Row = 0; Row < 4; ++Row) {
      const SkScalar *R = M + Row * 5;
      SkScalar X = R[0] * V[0] + R[1] * V[1] + R[2] * V[2] + R[3] * V[3] + R[4];
      // Clamped before the conversion, so -20 gives 0 and 300 gives 255.
      Out[Row] = static_cast<unsigned>(SkScalarRound(SkTPin(X, 0.0f, 255.0f)));
    }
    SkPMColor Pm = SkPremultiplyARGBInline(Out[3], Out[0], Out[1], Out[2]);
    Result[I] = Pm;
    LastIn = In;
    LastOut = Pm;
    HaveLast = true;
  }
}
