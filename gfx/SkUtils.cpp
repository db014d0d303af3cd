/*
 * Decodes text step by step, with fOffset as the only state that changes. The encoding picks the
 * decoder, and each successful call consumes at least one byte, so a loop over next ends.
 * Malformed UTF-8 or UTF-16 mostly yields U+FFFD rather than ending the walk.
 */
#include "gfx/SkUtils.h"

namespace {
constexpr SkUnichar kReplacement = 0xFFFD;
}

bool SkTextIter::next(SkUnichar *Char) {
  if (fOffset >= fLength) {
    return false;
  }
  switch (fEncoding) {
  case SkPaint::kUTF16_TextEncoding:
    return nextUtf16(Char);
  case SkPaint::kGlyphID_TextEncoding:
    // A lone trailing byte cannot form a glyph id, so it is discarded and the walk ends.
    if (fLength - fOffset < 2) {
      fOffset = fLength;
      return false;
    }
    *Char = fText[fOffset] | (fText[fOffset + 1] << 8);
    fOffset += 2;
    return true;
  default:
    return nextUtf8(Char);
  }
}

bool SkTextIter::nextUtf16(SkUnichar *Char) {
  if (fLength - fOffset < 2) {
    fOffset = fLength;
    return false;
  }
  uint16_t High;
  // Copying the bytes avoids a misaligned 16-bit load.
  sk_memcpy(&High, fText + fOffset, 2);
  fOffset += 2;
  if (High < 0xD800 || High > 0xDFFF) {
    *Char = High;
    return true;
  }
  if (High <= 0xDBFF && fLength - fOffset >= 2) {
    uint16_t Low;
    sk_memcpy(&Low, fText + fOffset, 2);
    // The second unit is consumed only if it completes the pair, as D83D DE00 does for U+1F600;
    // otherwise the next call reads it by itself.
    if (Low >= 0xDC00 && Low <= 0xDFFF) {
      fOffset += 2;
      *Char = 0x10000 + (High - 0xD800) * 0x400 + (Low - 0xDC00);
      return true;
    }
  }
  *Char = kReplacement;
  return true;
}

bool SkTextIter::nextUtf8(SkUnichar *Char) {
  unsigned Lead = fText[fOffset++];
  if (Lead < 0x80) {
    *Char = static_cast<SkUnichar>(Lead);
    return true;
  }
  int Extra;
  SkUnichar Value;
  if ((Lead & 0xE0) == 0xC0) {
    Extra = 1;
    Value = Lead & 0x1F;
  } else if ((Lead & 0xF0) == 0xE0) {
    Extra = 2;
    Value = Lead & 0x0F;
  } else if ((Lead & 0xF8) == 0xF0) {
    Extra = 3;
    Value = Lead & 0x07;
  } else {
    *Char = kReplacement;
    return true;
  }
  if (fLength - fOffset < static_cast<size_t>(Extra)) {
    fOffset = fLength;
    *Char = kReplacement;
    return true;
  }
  for (int I = 0; I < Extra; ++I) {
    unsigned Next = fText[fOffset];
    // The offending byte is not consumed, so it starts the next character: E2 41 42 gives U+FFFD,
    // then A and B.
    if ((Next & 0xC0) != 0x80) {
      *Char = kReplacement;
      return true;
    }
    // Each continuation byte adds six bits: E2 82 AC builds 0x2, 0x82, then 0x20AC.
    Value = (Value << 6) | (Next & 0x3F);
    ++fOffset;
  }
  *Char = Value;
  return true;
}
