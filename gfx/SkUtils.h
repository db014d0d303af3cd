/** @file
  Walking text in the paint's encodings, one code point (or glyph id) at a time.
**/
#pragma once

#include "gfx/SkPaint.h"

class SkTextIter {
public:
  SkTextIter(const void *Text, size_t ByteLength, SkPaint::TextEncoding Encoding)
      : fText(static_cast<const uint8_t *>(Text)), fLength(Text != nullptr ? ByteLength : 0),
        fOffset(0), fEncoding(Encoding) {}

  /**
    The next character: UTF-16 surrogate pairs are joined; a broken sequence
    gives U+FFFD and moves on by one unit.

    @return false at the end of the text.
  **/
  bool next(SkUnichar *Char);

private:
  bool nextUtf8(SkUnichar *Char);
  bool nextUtf16(SkUnichar *Char);

  const uint8_t *fText;
  size_t fLength;
  size_t fOffset;
  SkPaint::TextEncoding fEncoding;
};
