/** @file
  The draw state of one draw: colour, style, stroke, text and the effect objects.
**/
#pragma once

#include "gfx/SkColor.h"
#include "gfx/SkRect.h"
#include "gfx/SkXfermode.h"

class SkColorFilter;
class SkMaskFilter;
class SkShader;
class SkTypeface;

class SkPaint {
public:
  enum Flags {
    kAntiAlias_Flag = 0x01,
    kFilterBitmap_Flag = 0x02,
    kDither_Flag = 0x04,
  };
  enum Style { kFill_Style, kStroke_Style, kStrokeAndFill_Style, kStyleCount };
  enum Cap { kButt_Cap, kRound_Cap, kSquare_Cap };
  enum Join { kMiter_Join, kRound_Join, kBevel_Join };
  enum Align { kLeft_Align, kCenter_Align, kRight_Align };
  enum TextEncoding { kUTF8_TextEncoding, kUTF16_TextEncoding, kGlyphID_TextEncoding };

  struct FontMetrics {
    SkScalar fTop;     ///< greatest extent above the baseline (negative)
    SkScalar fAscent;  ///< recommended distance above the baseline (negative)
    SkScalar fDescent; ///< recommended distance below the baseline (positive)
    SkScalar fBottom;  ///< greatest extent below the baseline (positive)
    SkScalar fLeading; ///< recommended gap between lines
  };

  /// Black, opaque, fill, stroke width 0, text size 12, left aligned, UTF-8.
  SkPaint();
  SkPaint(const SkPaint &Other);
  SkPaint &operator=(const SkPaint &Other);
  ~SkPaint();
  void reset();

  uint32_t getFlags() const { return fFlags; }
  void setFlags(uint32_t Flags) { fFlags = Flags; }
  bool isAntiAlias() const { return (fFlags & kAntiAlias_Flag) != 0; }
  void setAntiAlias(bool On) { setFlag(kAntiAlias_Flag, On); }
  bool isFilterBitmap() const { return (fFlags & kFilterBitmap_Flag) != 0; }
  void setFilterBitmap(bool On) { setFlag(kFilterBitmap_Flag, On); }
  void setDither(bool On) { setFlag(kDither_Flag, On); }

  SkColor getColor() const { return fColor; }
  void setColor(SkColor Color) { fColor = Color; }
  uint8_t getAlpha() const { return static_cast<uint8_t>(SkColorGetA(fColor)); }
  void setAlpha(unsigned Alpha) { fColor = SkColorSetA(fColor, Alpha & 0xFF); }
  void setARGB(unsigned A, unsigned R, unsigned G, unsigned B) {
    fColor = SkColorSetARGB(A, R, G, B);
  }

  Style getStyle() const { return fStyle; }
  void setStyle(Style S) {
    if (S < kStyleCount) {
      fStyle = S;
    }
  }
  /// 0 is a hairline: one device pixel wide, whatever the matrix.
  SkScalar getStrokeWidth() const { return fStrokeWidth; }
  /// Negative widths are ignored.
  void setStrokeWidth(SkScalar Width) {
    if (Width >= 0) {
      fStrokeWidth = Width;
    }
  }
  SkScalar getStrokeMiter() const { return fMiterLimit; }
  void setStrokeMiter(SkScalar Limit) {
    if (Limit >= 0) {
      fMiterLimit = Limit;
    }
  }
  Cap getStrokeCap() const { return fCap; }
  void setStrokeCap(Cap C) { fCap = C; }
  Join getStrokeJoin() const { return fJoin; }
  void setStrokeJoin(Join J) { fJoin = J; }

  SkXfermode::Mode getXfermodeMode() const { return fXfermode; }
  void setXfermodeMode(SkXfermode::Mode Mode) { fXfermode = Mode; }

  /// The paint takes a reference; returns Shader.
  SkShader *setShader(SkShader *Shader);
  SkShader *getShader() const { return fShader; }
  SkColorFilter *setColorFilter(SkColorFilter *Filter);
  SkColorFilter *getColorFilter() const { return fColorFilter; }
  SkMaskFilter *setMaskFilter(SkMaskFilter *Filter);
  SkMaskFilter *getMaskFilter() const { return fMaskFilter; }
  /// NULL selects the default typeface of the font port.
  SkTypeface *setTypeface(SkTypeface *Typeface);
  SkTypeface *getTypeface() const { return fTypeface; }

  SkScalar getTextSize() const { return fTextSize; }
  /// Sizes of 0 or less are ignored.
  void setTextSize(SkScalar Size) {
    if (Size > 0) {
      fTextSize = Size;
    }
  }
  Align getTextAlign() const { return fTextAlign; }
  void setTextAlign(Align A) { fTextAlign = A; }
  TextEncoding getTextEncoding() const { return fTextEncoding; }
  void setTextEncoding(TextEncoding E) { fTextEncoding = E; }

  /**
    Reads the font metrics of the typeface at the text size.

    @return The line spacing (descent - ascent + leading); 0 without a font.
  **/
  SkScalar getFontMetrics(FontMetrics *Metrics) const;
  SkScalar getFontSpacing() const { return getFontMetrics(nullptr); }
  /// The advance of ByteLength bytes of text in the paint's encoding.
  SkScalar measureText(const void *Text, size_t ByteLength) const;
  /// Characters (code points or glyphs) in ByteLength bytes of text.
  int countText(const void *Text, size_t ByteLength) const;

private:
  void setFlag(uint32_t Flag, bool On) { fFlags = On ? (fFlags | Flag) : (fFlags & ~Flag); }

  SkTypeface *fTypeface;
  SkShader *fShader;
  SkColorFilter *fColorFilter;
  SkMaskFilter *fMaskFilter;
  SkScalar fTextSize;
  SkScalar fStrokeWidth;
  SkScalar fMiterLimit;
  SkColor fColor;
  uint32_t fFlags;
  Style fStyle;
  Cap fCap;
  Join fJoin;
  Align fTextAlign;
  TextEncoding fTextEncoding;
  SkXfermode::Mode fXfermode;
};
