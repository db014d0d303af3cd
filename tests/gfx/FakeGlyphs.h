// A glyph source of known metrics, for exact text checks. Every glyph: a
// 10 px advance (12 for 'W'), a solid 4 x 8 box one pixel right of the pen,
// standing on the baseline. Hinting deltas (1/64 px, left / right):
// 'a' 5 / -7, 'k' 40 / -40, 'n' -40 / 0, 'r' 0 / -40.
#pragma once

#include <cstring>

#include "gfx/SkTypeface.h"

namespace gfxtest {

class FakeContext : public SkScalerContext {
public:
  SkGlyphID charToGlyphID(SkUnichar Char) override { return static_cast<SkGlyphID>(Char & 0xFFFF); }
  void generateMetrics(SkGlyph *G) override {
    G->fAdvanceX = (G->fGlyphID == 'W' ? 12 : 10) << 16;
    G->fWidth = 4;
    G->fHeight = 8;
    G->fRowBytes = 4;
    G->fLeft = 1;
    G->fTop = -8;
    switch (G->fGlyphID) {
    case 'a':
      G->fLsbDelta = 5, G->fRsbDelta = -7;
      break;
    case 'k':
      G->fLsbDelta = 40, G->fRsbDelta = -40;
      break;
    case 'n':
      G->fLsbDelta = -40, G->fRsbDelta = 0;
      break;
    case 'r':
      G->fLsbDelta = 0, G->fRsbDelta = -40;
      break;
    default:
      G->fLsbDelta = G->fRsbDelta = 0;
      break;
    }
    ++MetricsCalls();
  }
  void generateImage(const SkGlyph &G) override {
    std::memset(G.fImage, 255, G.computeImageSize());
  }
  void generateFontMetrics(SkPaint::FontMetrics *M) override { *M = {-10, -8, 2, 3, 1}; }
  /// Metrics made so far (a cache miss each).
  static int &MetricsCalls() {
    static int Calls = 0;
    return Calls;
  }
};

class FakeTypeface : public SkTypeface {
public:
  SkScalerContext *createScalerContext(SkScalar) override { return SkNew<FakeContext>(); }
};

} // namespace gfxtest
