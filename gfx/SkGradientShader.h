/** @file
  Gradient shaders.
**/
#pragma once

#include "gfx/SkShader.h"

class SkGradientShader {
public:
  /**
    A radial gradient about Center: Colors[0] at the centre to
    Colors[Count - 1] at Radius, clamped beyond. Pos NULL spaces the colours
    evenly; otherwise it holds Count increasing positions from 0 to 1.
    Colours are interpolated unpremultiplied. Only the clamp mode is offered.

    @return A new shader (count 1); NULL for a radius of 0 or less, fewer than
            two colours, or when memory is short.
  **/
  static SkShader *CreateRadial(const SkPoint &Center, SkScalar Radius, const SkColor Colors[],
                                const SkScalar Pos[], int Count, SkShader::TileMode Mode);
};
