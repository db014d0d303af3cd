/** @file
  Typefaces and the glyph source interface behind them.
**/
#pragma once

#include "gfx/SkPaint.h"
#include "gfx/SkRefCnt.h"

/// One glyph at one size; masks are 8-bit coverage, y pointing down.
struct SkGlyph {
  SkFixed fAdvanceX; ///< pen advance, 16.16 pixels
  SkFixed fAdvanceY;
  uint16_t fWidth; ///< mask size in pixels (0 x 0 for blanks)
  uint16_t fHeight;
  uint16_t fRowBytes;
  int16_t fLeft;    ///< mask origin relative to the pen on the baseline
  int16_t fTop;     ///< negative above the baseline
  int8_t fLsbDelta; ///< hinting's left-side bearing change, 1/64 pixel
  int8_t fRsbDelta; ///< hinting's right-side bearing change, 1/64 pixel
  SkGlyphID fGlyphID;
  SkUnichar fCharCode;
  void *fImage; ///< filled by SkGlyphCache::findImage
  bool fImageTried;

  size_t computeImageSize() const { return static_cast<size_t>(fRowBytes) * fHeight; }
};

/**
  The glyph source of one typeface at one text size. A real font renders
  through FreeType; tests give their own to lay text out with known metrics.
**/
class SkScalerContext {
public:
  SK_DECLARE_POOL_DELETE
  virtual ~SkScalerContext() {}
  /// The glyph of a code point; 0 when the font has none.
  virtual SkGlyphID charToGlyphID(SkUnichar Char);
  /// Everything of Glyph but the image, for Glyph->fGlyphID.
  virtual void generateMetrics(SkGlyph *Glyph);
  /// Writes the glyph's mask (fHeight rows of fRowBytes, zeroed) into Glyph.fImage.
  virtual void generateImage(const SkGlyph &Glyph);
  virtual void generateFontMetrics(SkPaint::FontMetrics *Metrics);
};

class SkTypeface : public SkRefCnt {
public:
  enum Style { kNormal = 0, kBold = 1, kItalic = 2, kBoldItalic = 3 };

  /// Glyph caches of this typeface are purged with it.
  ~SkTypeface() override;
  SkFontID uniqueID() const { return fUniqueID; }
  Style style() const { return kNormal; }

  /**
    A new glyph source at TextSize pixels (owned by the caller, deleted with
    `delete`); NULL when memory is short or the font cannot be sized.
  **/
  virtual SkScalerContext *createScalerContext(SkScalar TextSize);

  /// The font port's default typeface (a new reference), or NULL when there is none.
  static SkTypeface *RefDefault();
  /// Drops the kit's own reference to the default typeface.
  static void FreeDefault();

protected:
  SkTypeface();

private:
  SkFontID fUniqueID;
};
