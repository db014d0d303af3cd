/** @file
  Glyph caches: one per typeface and text size, holding each glyph's metrics
  and, once drawn, its mask. Their memory is kept under a budget.
**/
#pragma once

#include "gfx/SkMatrix.h"
#include "gfx/SkTypeface.h"

class SkGlyphCache {
public:
  SK_DECLARE_POOL_DELETE

  /// Metrics of a code point's glyph (a blank of zero size when memory is short).
  const SkGlyph &getUnicharMetrics(SkUnichar Char);
  const SkGlyph &getGlyphIDMetrics(SkGlyphID Glyph);
  SkFixed getUnicharAdvance(SkUnichar Char) { return getUnicharMetrics(Char).fAdvanceX; }
  SkGlyphID unicharToGlyph(SkUnichar Char);
  /// The glyph's mask, rendered on first use; NULL for blanks or when memory is short.
  const void *findImage(const SkGlyph &Glyph);
  void getFontMetricsY(SkPaint::FontMetrics *Metrics) const { *Metrics = fFontMetrics; }

  SkTypeface *getTypeface() const { return fTypeface; }
  SkScalar getTextSize() const { return fTextSize; }
  /// Bytes held by this cache.
  size_t getMemoryUsed() const { return fMemoryUsed; }

  /**
    The cache for Typeface (NULL = default) at TextSize, made when needed and
    marked in use until Release; NULL without a typeface or memory.
  **/
  static SkGlyphCache *Acquire(SkTypeface *Typeface, SkScalar TextSize);
  static void Release(SkGlyphCache *Cache);

  /**
    Purges caches not in use, oldest first, until at most Bytes are held; 0
    purges every cache and drops the default typeface.
  **/
  static void SetCacheUsed(size_t Bytes);
  /// The bytes caches may hold before the oldest are purged (1 MB at start).
  static void SetCacheBudget(size_t Bytes);
  /// Bytes held by all caches.
  static size_t GetCacheUsed();
  static size_t GetCacheBudget();
  /// Purges every cache of Typeface (it is going away).
  static void PurgeTypeface(SkFontID Id);

private:
  struct Entry {
    SkUnichar fKey;
    bool fByGlyph;
    bool fUsed;
    SkGlyph fGlyph;
  };

  SkGlyphCache(SkTypeface *Typeface, SkScalar TextSize, SkScalerContext *Context);
  ~SkGlyphCache();
  SkGlyph *lookup(SkUnichar Key, bool ByGlyph);
  bool grow();
  static void Purge(size_t Target);

  SkTypeface *fTypeface;
  SkScalar fTextSize;
  SkScalerContext *fContext;
  Entry *fEntries;
  int fCapacity;
  int fCount;
  size_t fMemoryUsed;
  int fUseCount;
  SkPaint::FontMetrics fFontMetrics;
  SkGlyph fBlank;
  SkGlyphCache *fNext;
  SkGlyphCache *fPrev;
  friend class SkGlyphCacheList;
};

/// Holds the paint's glyph cache for one scope.
class SkAutoGlyphCache {
public:
  /// Matrix is accepted for the familiar signature; glyphs are made at the text size.
  SkAutoGlyphCache(const SkPaint &Paint, const SkMatrix *Matrix);
  ~SkAutoGlyphCache() {
    if (fCache != nullptr) {
      SkGlyphCache::Release(fCache);
    }
  }
  SkGlyphCache *getCache() const { return fCache; }

private:
  SkGlyphCache *fCache;
  SK_DISALLOW_COPY(SkAutoGlyphCache);
};

/// Library-wide set-up and tear-down of the kit's shared state.
struct SkGraphics {
  /// Purges every glyph cache and drops the default typeface.
  static void Term();
};
