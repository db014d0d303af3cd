/** @file
  Pieces shared by the rasteriser's files: the blitter that writes pixels, the
  device-space polygon, and the scan conversion entry points.
**/
#pragma once

#include "gfx/SkDraw.h"

class SkColorFilter;
class SkShader;

bool SkAggTakeFailure();

namespace SkDrawInternal {

/// Writes coverage spans into the device with the paint's source and mode.
class Blitter {
public:
  /// Source replaces the paint's shader when not NULL (bitmaps draw this way).
  Blitter(const SkDrawContext &Ctx, const SkPaint &Paint, SkShader *Source = nullptr);
  ~Blitter();
  /// False when the draw cannot run (no pixels, no memory, a shader refused).
  bool ok() const { return fOk; }

  /// Count pixels from (X, Y) with per-pixel Coverage (NULL = full).
  void blitH(int X, int Y, int Count, const uint8_t *Coverage);
  void blitRect(const SkIRect &Rect);
  void blitMask(const SkMask &Mask);
  /// Masks drawn in order (the glyphs of a run), kMaskBatch at a time row by row.
  void blitMasks(const SkMask *Masks, int Count);
  static constexpr int kMaskBatch = 32;

private:
  // Spans are worked in pieces of this many pixels, in buffers on the stack.
  static constexpr int kChunk = 256;
  // Rectangles that only replace pixels and span more than this many bytes
  // (a few times a core's own cache) take the bulk row loops.
  static constexpr int64_t kBulkBytes = 2 << 20;
  void blitChunk(int X, int Y, int N, const uint8_t *Cover);
  void blitSolid(SkPMColor *Dst, int N, const uint8_t *Cover);
  /**
    R (within the clip) by the bulk row loops, when the draw only replaces pixels.

    @retval true   R is drawn.
    @retval false  the draw blends or masks; nothing was written.
  **/
  bool blitBulk(const SkIRect &R);

  const SkDrawContext &fCtx;
  SkShader *fShader;
  SkColorFilter *fFilter;
  SkXfermode::Mode fMode;
  uint8_t fAlpha;
  SkPMColor fPMColor;
  bool fSourceOpaque;
  bool fOk;
  SkPMColor fSpan[kChunk];
  uint8_t fCover[kChunk];
  SK_DISALLOW_COPY(Blitter);
};

/// Contours in device space (double precision), on the memory port.
class Polygon {
public:
  struct Vertex {
    double fX, fY;
    bool fMove;
    bool fClosed; ///< on a contour's first vertex: the contour was closed
  };
  Polygon() : fPoints(nullptr), fCount(0), fCapacity(0), fContourStart(-1), fFailed(false) {}
  ~Polygon() { sk_free(fPoints); }
  void moveTo(double X, double Y);
  void lineTo(double X, double Y);
  /// The current contour was closed.
  void close();
  void reset() {
    fCount = 0;
    fContourStart = -1;
    fFailed = false;
  }
  int count() const { return fCount; }
  const Vertex &at(int Index) const { return fPoints[Index]; }
  bool failed() const { return fFailed; }

private:
  bool push(double X, double Y, bool Move);
  Vertex *fPoints;
  int fCount, fCapacity;
  int fContourStart;
  bool fFailed;
  SK_DISALLOW_COPY(Polygon);
};

/**
  Appends Path mapped by Matrix, curves flattened finely enough for StepScale
  device pixels per unit of Matrix's output.
**/
bool FlattenPath(const SkPath &Path, const SkMatrix &Matrix, Polygon *Out, double StepScale = 1);
/// Integer bounds that hold every vertex (one pixel of slack to the right and bottom).
bool PolygonBounds(const Polygon &Poly, SkIRect *Bounds);

bool FillPolygon(const Polygon &Poly, const SkIRect &Clip, bool AntiAlias, bool EvenOdd,
                 Blitter &Out);
bool FillPolygonToMask(const Polygon &Poly, bool AntiAlias, bool EvenOdd, SkMask *Mask);

/// Outline of Poly's contours stroked at Width with Paint's joins and caps.
bool StrokePolygon(const Polygon &Poly, const SkPaint &Paint, double Width, SkPath *Out);

typedef void (*CoverageFn)(void *Context, int X, int Y, int Count, const uint8_t *Covers);
bool FillPolygonCoverage(const Polygon &Poly, const SkIRect &Clip, bool AntiAlias, CoverageFn Fn,
                         void *Context);

} // namespace SkDrawInternal

namespace SkDrawInternal {
/// A device polygon painted with Source (instead of the paint's shader) and the paint's mask
/// filter.
void FillDeviceWith(const SkDrawContext &Ctx, const Polygon &Poly, const SkPaint &Paint,
                    SkShader *Source);
} // namespace SkDrawInternal
