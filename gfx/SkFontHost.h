/** @file
  Typefaces made from font data, rendered by FreeType.
**/
#pragma once

#include "gfx/SkStream.h"
#include "gfx/SkTypeface.h"

struct SkFontHost {
  /**
    A typeface over the font in Stream (TrueType or OpenType). The typeface
    keeps a reference to the stream; a stream over memory is not copied.

    @return A new typeface (count 1), or NULL when the data is no font or memory is short.
  **/
  static SkTypeface *CreateTypefaceFromStream(SkStream *Stream);
};
