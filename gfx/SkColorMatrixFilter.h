/** @file
  A 4 x 5 colour matrix on unpremultiplied colours: each of R', G', B', A' is
  m[0] R + m[1] G + m[2] B + m[3] A + m[4] (channels 0-255, translation in
  the same units), in the rows R, G, B, A.
**/
#pragma once

#include "gfx/SkColorFilter.h"

class SkColorMatrixFilter : public SkColorFilter {
public:
  /// Copies the 20 entries of Array.
  explicit SkColorMatrixFilter(const SkScalar Array[20]);
  void filterSpan(const SkPMColor Src[], int Count, SkPMColor Result[]) override;

  /// A new filter (count 1) or NULL when memory is short.
  static SkColorFilter *Create(const SkScalar Array[20]);

private:
  SkScalar fMatrix[20];
};
