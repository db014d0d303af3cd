/** @file
  The rasteriser behind SkCanvas: every draw of the canvas lands here with the
  device, the total matrix and the clip. Not part of the public API.
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "gfx/SkMask.h"
#include "gfx/SkPaint.h"
#include "gfx/SkPath.h"

/// The clip's coverage where it is not a plain rectangle.
class SkClipMask : public SkRefCnt {
public:
  SkClipMask() : fMask({nullptr, SkIRect::MakeEmpty(), 0, SkMask::kA8_Format}) {}
  ~SkClipMask() override { fMask.freeImage(); }
  SkMask fMask;
};

struct SkDrawContext {
  const SkBitmap *fDevice; ///< 32-bit pixels
  SkMatrix fMatrix;        ///< local to device
  SkIRect fClip;           ///< device pixels that may change; within the device
  const SkMask *fClipMask; ///< coverage inside fClip, or NULL for all of it
};

namespace SkDraw {

enum PointMode { kPoints, kLines, kPolygon };

void DrawPaint(const SkDrawContext &Ctx, const SkPaint &Paint);
void DrawRect(const SkDrawContext &Ctx, const SkRect &Rect, const SkPaint &Paint);
void DrawRoundRect(const SkDrawContext &Ctx, const SkRect &Rect, SkScalar Rx, SkScalar Ry,
                   const SkPaint &Paint);
void DrawPath(const SkDrawContext &Ctx, const SkPath &Path, const SkPaint &Paint);
void DrawPoints(const SkDrawContext &Ctx, PointMode Mode, size_t Count, const SkPoint Points[],
                const SkPaint &Paint);
/// Src NULL = the whole bitmap; Paint NULL = a default paint.
void DrawBitmapRect(const SkDrawContext &Ctx, const SkBitmap &Bitmap, const SkIRect *Src,
                    const SkRect &Dst, const SkPaint *Paint);
/**
  Dst (device pixels) drawn from an unscaled bitmap whose every pixel is the
  premultiplied Color, at Alpha: the pixels DrawBitmapRect gives for it (a
  copy when Opaque says the bitmap is opaque and Alpha is 255, else source-over
  at Alpha), without reading the bitmap.

  @retval true   Dst is drawn within the clip.
  @retval false  The matrix is not identity or the clip is a mask; nothing was drawn.
**/
bool DrawSolidBitmapRect(const SkDrawContext &Ctx, const SkIRect &Dst, SkPMColor Color, bool Opaque,
                         unsigned Alpha);
void DrawText(const SkDrawContext &Ctx, const void *Text, size_t ByteLength, SkScalar X, SkScalar Y,
              const SkPaint &Paint);
/// Mask coverage (in device pixels) painted with Paint's colour or shader.
void DrawMask(const SkDrawContext &Ctx, const SkMask &Mask, const SkPaint &Paint);

/**
  Coverage of Path (local coordinates of Ctx) within Bounds, anti-aliased or
  not, into Mask (allocated here).

  @return false when memory is short.
**/
bool RasterizePath(const SkDrawContext &Ctx, const SkPath &Path, bool AntiAlias,
                   const SkIRect &Bounds, SkMask *Mask);

/// Outline of Path stroked at Width with the paint's joins and caps, as a fill path.
bool StrokePath(const SkPath &Path, const SkPaint &Paint, SkScalar Width, SkScalar Tolerance,
                SkPath *Out);

} // namespace SkDraw
