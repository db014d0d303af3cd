/*
 * Holds drawing state and answers text measurements from it. The four effect objects are shared by
 * reference count: copying, resetting, setting and destroying a paint adjust counts and never
 * clone the objects. The text queries decode bytes with SkTextIter in the paint's encoding; those
 * that need font data also open a glyph cache for this paint and give zero when there is none.
 */
#include "gfx/SkPaint.h"

#include "gfx/SkColorFilter.h"
#include "gfx/SkGlyphCache.h"
#include "gfx/SkMaskFilter.h"
#include "gfx/SkShader.h"
#include "gfx/SkTypeface.h"
#include "gfx/SkUtils.h"

// The pointers must be null before reset runs, because reset releases whatever they hold.
SkPaint::SkPaint()
    : fTypeface(nullptr), fShader(nullptr), fColorFilter(nullptr), fMaskFilter(nullptr) {
  reset();
}

SkPaint::SkPaint(const SkPaint &Other)
    : fTypeface(nullptr), fShader(nullptr), fColorFilter(nullptr), fMaskFilter(nullptr) {
  *this = Other;
}

// Effect objects end up shared between both paints, so a change made to one of them shows through
// either paint.
SkPaint &SkPaint::operator=(const SkPaint &Other) {
  if (this == &Other) {
    return *this;
  }
  SkRefCnt_SafeAssign(fTypeface, Other.fTypeface);
  SkRefCnt_SafeAssign(fShader, Other.fShader);
  SkRefCnt_SafeAssign(fColorFilter, Other.fColorFilter);
  SkRefCnt_SafeAssign(fMaskFilter, Other.fMaskFilter);
  fTextSize = Other.fTextSize;
  fStrokeWidth = Other.fStrokeWidth;
  fMiterLimit = Other.fMiterLimit;
  fColor = Other.fColor;
  fFlags = Other.fFlags;
  fStyle = Other.fStyle;
  fCap = Other.fCap;
  fJoin = Other.fJoin;
  fTextAlign = Other.fTextAlign;
  fTextEncoding = Other.fTextEncoding;
  fXfermode = Other.fXfermode;
  return *this;
}

SkPaint::~SkPaint() {
  SkSafeUnref(fTypeface);
  SkSafeUnref(fShader);
  SkSafeUnref(fColorFilter);
  SkSafeUnref(fMaskFilter);
}

void SkPaint::reset() {
  SkRefCnt_SafeAssign<SkTypeface>(fTypeface, nullptr);
  SkRefCnt_SafeAssign<SkShader>(fShader, nullptr);
  SkRefCnt_SafeAssign<SkColorFilter>(fColorFilter, nullptr);
  SkRefCnt_SafeAssign<SkMaskFilter>(fMaskFilter, nullptr);
  fTextSize = 12;
  fStrokeWidth = 0;
  fMiterLimit = 4;
  fColor = SK_ColorBLACK;
  fFlags = 0;
  fStyle = kFill_Style;
  fCap = kButt_Cap;
  fJoin = kMiter_Join;
  fTextAlign = kLeft_Align;
  fTextEncoding = kUTF8_TextEncoding;
  fXfermode = SkXfermode::kSrcOver_Mode;
}

SkShader *SkPaint::setShader(SkShader *Shader) {
  return SkRefCnt_SafeAssign(fShader, Shader);
}
SkColorFilter *SkPaint::setColorFilter(SkColorFilter *Filter) {
  return SkRefCnt_SafeAssign(fColorFilter, Filter);
}
SkMaskFilter *SkPaint::setMaskFilter(SkMaskFilter *Filter) {
  return SkRefCnt_SafeAssign(fMaskFilter, Filter);
}
SkTypeface *SkPaint::setTypeface(SkTypeface *Typeface) {
  return SkRefCnt_SafeAssign(fTypeface, Typeface);
}

SkScalar SkPaint::getFontMetrics(FontMetrics *Metrics) const {
  // Zeros stand when no cache is available, so both Metrics and the returned spacing are then 0.
  FontMetrics Local = {0, 0, 0, 0, 0};
  SkAutoGlyphCache Cache(*this, nullptr);
  if (Cache.getCache() != nullptr) {
    Cache.getCache()->getFontMetricsY(&Local);
  }
  if (Metrics != nullptr) {
    *Metrics = Local;
  }
  // Ascent is negative, so subtracting it adds its height: ascent -11, descent 3 and leading 1
  // give 15.
  return Local.fDescent - Local.fAscent + Local.fLeading;
}

int SkPaint::countText(const void *Text, size_t ByteLength) const {
  SkTextIter Iter(Text, ByteLength, fTextEncoding);
  int Count = 0;
  SkUnichar Unused;
  while (Iter.next(&Unused)) {
    ++Count;
  }
  return Count;
}

// Sums the glyph advances alone; alignment and stroke width play no part.
SkScalar SkPaint::measureText(const void *Text, size_t ByteLength) const {
  SkAutoGlyphCache Cache(*this, nullptr);
  if (Cache.getCache() == nullptr) {
    return 0;
  }
  SkTextIter Iter(Text, ByteLength, fTextEncoding);
  // The sum stays in fixed point and is converted once at the end, so no float rounding builds up
  // from glyph to glyph.
  SkFixed Width = 0;
  SkUnichar Char;
  while (Iter.next(&Char)) {
    // In glyph ID encoding the iterator's value is already a glyph index and must not go through
    // the character lookup.
    const SkGlyph &Glyph = fTextEncoding == kGlyphID_TextEncoding
                               ? Cache.getCache()->getGlyphIDMetrics(static_cast<SkGlyphID>(Char))
                               : Cache.getCache()->getUnicharMetrics(Char);
    Width += Glyph.fAdvanceX;
  }
  return SkFixedToScalar(Width);
}
