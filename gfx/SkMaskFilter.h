/** @file
  Mask filters change the coverage of a shape or glyph before it is painted.
**/
#pragma once

#include "gfx/SkMask.h"
#include "gfx/SkMatrix.h"
#include "gfx/SkRefCnt.h"

class SkMaskFilter : public SkRefCnt {
public:
  /**
    Dst = the filtered Src (Dst's image is allocated here and freed by the
    caller with SkMask::freeImage). Margin receives how far Dst reaches beyond Src.

    @return false when the filter does not apply or memory is short.
  **/
  virtual bool filterMask(SkMask *Dst, const SkMask &Src, const SkMatrix &Matrix, SkIPoint *Margin);
  /// How far filterMask grows a mask on every side, for clipping before rasterising.
  virtual SkIPoint getMargin(const SkMatrix &Matrix);
};
