/** @file
  Blur of a shape's or glyph's coverage, in four styles.
**/
#pragma once

#include "gfx/SkMaskFilter.h"

class SkBlurMaskFilter {
public:
  enum BlurStyle {
    kNormal_BlurStyle, ///< fuzzy inside and outside
    kSolid_BlurStyle,  ///< solid inside, fuzzy outside
    kOuter_BlurStyle,  ///< nothing inside, fuzzy outside
    kInner_BlurStyle,  ///< fuzzy inside, nothing outside
    kBlurStyleCount
  };
  enum BlurFlags { kNone_BlurFlag = 0, kIgnoreTransform_BlurFlag = 1 };

  /**
    A blur reaching about Radius pixels beyond the shape (three box passes).
    The radius is scaled by the matrix unless kIgnoreTransform_BlurFlag is set.

    @return A new filter (count 1); NULL for a radius of 0 or less, an unknown
            style, or when memory is short.
  **/
  static SkMaskFilter *Create(SkScalar Radius, BlurStyle Style, uint32_t Flags = kNone_BlurFlag);
};

/**
  Blurs Src into Dst (allocated here, grown by the blur's reach on every side)
  with three box passes of BoxRadius each way, then applies Style.

  @return false when memory is short.
**/
bool SkBlurMask_Blur(SkMask *Dst, const SkMask &Src, int BoxRadius,
                     SkBlurMaskFilter::BlurStyle Style);
