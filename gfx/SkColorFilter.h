/** @file
  Colour filters change the source colours of a draw before they are blended.
**/
#pragma once

#include "gfx/SkColor.h"
#include "gfx/SkRefCnt.h"

class SkColorFilter : public SkRefCnt {
public:
  /// Result[i] = the filtered Src[i] (premultiplied); Result may equal Src.
  virtual void filterSpan(const SkPMColor Src[], int Count, SkPMColor Result[]);
};
