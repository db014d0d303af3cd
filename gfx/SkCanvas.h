/** @file
  The canvas: draws into a bitmap device through a stack of matrices and clips.
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "gfx/SkPaint.h"
#include "gfx/SkPath.h"
#include "gfx/SkRefCnt.h"

class SkClipMask;

/// The bitmap a canvas draws into.
class SkDevice : public SkRefCnt {
public:
  explicit SkDevice(const SkBitmap &Bitmap) : fBitmap(Bitmap) {}
  const SkBitmap &accessBitmap(bool ChangePixels) const {
    (void)ChangePixels;
    return fBitmap;
  }
  int width() const { return fBitmap.width(); }
  int height() const { return fBitmap.height(); }

private:
  SkBitmap fBitmap;
};

class SkCanvas : public SkRefCnt {
public:
  enum SaveFlags {
    kMatrix_SaveFlag = 0x01,
    kClip_SaveFlag = 0x02,
    kMatrixClip_SaveFlag = 0x03,
  };
  enum PointMode { kPoints_PointMode, kLines_PointMode, kPolygon_PointMode };

  struct ClipOp {
    enum Op { kIntersect_Op, kReplace_Op };
  };

  /// A canvas without a device: it draws nothing until setBitmapDevice.
  SkCanvas();
  explicit SkCanvas(const SkBitmap &Bitmap);
  ~SkCanvas() override;

  /**
    Draws into Bitmap's pixels (shared, not copied) from now on; the matrix
    becomes identity and the clip the whole bitmap. Only 32-bit bitmaps draw.

    @return The new device; NULL when memory is short (the canvas then has none).
  **/
  SkDevice *setBitmapDevice(const SkBitmap &Bitmap);
  SkDevice *getDevice() const { return fDevice; }

  /**
    Pushes the matrix and clip; returns the depth before the push. When memory
    is short the save is counted but the canvas ignores every change and draw
    until the matching restore.
  **/
  int save(SaveFlags Flags = kMatrixClip_SaveFlag);
  /// Pops one save; does nothing at depth 0.
  void restore();
  int getSaveCount() const { return fSaveCount; }
  void restoreToCount(int Count);

  bool translate(SkScalar Dx, SkScalar Dy);
  bool scale(SkScalar Sx, SkScalar Sy);
  /// Degrees, clockwise on the screen.
  bool rotate(SkScalar Degrees);
  /// Rotation about (Px, Py) in the current coordinates.
  bool rotate(SkScalar Degrees, SkScalar Px, SkScalar Py);
  bool skew(SkScalar Sx, SkScalar Sy);
  bool concat(const SkMatrix &Matrix);
  void setMatrix(const SkMatrix &Matrix);
  void resetMatrix();
  const SkMatrix &getTotalMatrix() const;

  /**
    Intersects the clip with Rect (mapped by the matrix). Without AntiAlias the
    edges go to whole pixels (rounded).

    @return false when the clip is now empty.
  **/
  bool clipRect(const SkRect &Rect, ClipOp::Op Op = ClipOp::kIntersect_Op, bool AntiAlias = false);
  /// Intersects the clip with the inside of Path; memory shortage leaves it empty.
  bool clipPath(const SkPath &Path, ClipOp::Op Op = ClipOp::kIntersect_Op, bool AntiAlias = false);
  /// The clip's bounds in local coordinates; false when the clip is empty.
  bool getClipBounds(SkRect *Bounds) const;
  /// The clip's bounds in device pixels.
  bool getClipDeviceBounds(SkIRect *Bounds) const;
  bool isClipEmpty() const;
  /// True when Rect (local) surely draws nothing.
  bool quickReject(const SkRect &Rect) const;

  void drawPaint(const SkPaint &Paint);
  void drawColor(SkColor Color, SkXfermode::Mode Mode = SkXfermode::kSrcOver_Mode);
  void drawARGB(unsigned A, unsigned R, unsigned G, unsigned B,
                SkXfermode::Mode Mode = SkXfermode::kSrcOver_Mode) {
    drawColor(SkColorSetARGB(A, R, G, B), Mode);
  }
  /// Every pixel of the clip becomes Color (source mode).
  void clear(SkColor Color) { drawColor(Color, SkXfermode::kSrc_Mode); }
  void drawRect(const SkRect &Rect, const SkPaint &Paint);
  void drawRectCoords(SkScalar L, SkScalar T, SkScalar R, SkScalar B, const SkPaint &Paint) {
    drawRect(SkRect::MakeLTRB(L, T, R, B), Paint);
  }
  void drawIRect(const SkIRect &Rect, const SkPaint &Paint) { drawRect(SkRect::Make(Rect), Paint); }
  void drawRoundRect(const SkRect &Rect, SkScalar Rx, SkScalar Ry, const SkPaint &Paint);
  void drawOval(const SkRect &Oval, const SkPaint &Paint);
  void drawCircle(SkScalar Cx, SkScalar Cy, SkScalar Radius, const SkPaint &Paint);
  void drawPath(const SkPath &Path, const SkPaint &Paint);
  /// A line with the paint's stroke width (0 = hairline), whatever its style.
  void drawLine(SkScalar X0, SkScalar Y0, SkScalar X1, SkScalar Y1, const SkPaint &Paint);
  /// Points, separate lines (pairs) or one connected polyline, stroked.
  void drawPoints(PointMode Mode, size_t Count, const SkPoint Points[], const SkPaint &Paint);
  /// The bitmap with its top-left corner at (X, Y); Paint NULL = opaque, no filter.
  void drawBitmap(const SkBitmap &Bitmap, SkScalar X, SkScalar Y, const SkPaint *Paint = nullptr);
  /**
    Src of the bitmap (NULL = all of it) stretched into Dst: nearest-neighbour,
    bilinear when the paint sets kFilterBitmap_Flag; the paint's alpha and
    colour filter apply, and its anti-alias flag smooths rotated edges.
  **/
  void drawBitmapRect(const SkBitmap &Bitmap, const SkIRect *Src, const SkRect &Dst,
                      const SkPaint *Paint = nullptr);
  /// Text in the paint's encoding, its baseline at Y, aligned at X per the paint.
  void drawText(const void *Text, size_t ByteLength, SkScalar X, SkScalar Y, const SkPaint &Paint);
  /**
    Dst (whole pixels) drawn from an unscaled bitmap whose every pixel is the
    premultiplied Color, at Alpha: what drawBitmapRect gives for such a bitmap
    (Opaque: the bitmap says it is opaque), without reading its pixels.

    @retval true   Drawn, or nothing to draw (no device, or a failed save pending).
    @retval false  The matrix is not identity or the clip is not a rectangle; nothing was
                   drawn and drawBitmapRect must draw it.
  **/
  bool drawSolidBitmapRect(const SkIRect &Dst, SkPMColor Color, bool Opaque, unsigned Alpha);

private:
  struct MCRec;
  bool push();
  void resetStack();
  bool context(struct SkDrawContext *Ctx) const;
  void setClipMask(SkClipMask *Mask);
  /// The top record may change: it exists and no failed save is pending.
  bool writable() const { return fTop != nullptr && fSaveFailures == 0; }

  SkDevice *fDevice;
  MCRec *fTop;
  int fSaveCount;
  int fSaveFailures; ///< saves since the first one that could not be recorded
  SK_DISALLOW_COPY(SkCanvas);
};
