/*
 * Keeps a stack of matrix and clip states over one bitmap device and passes draw calls to SkDraw.
 * Matrix and clip calls change the top record in place, save pushes a copy of it and restore pops
 * it. Each draw builds an SkDrawContext from the device and the top record, directly or through
 * another draw call, and is dropped if that fails. A clip is a device rectangle plus an optional
 * coverage mask, which records share by reference count. Saves that found no memory are only
 * counted, and block changes and draws until they are restored.
 */
#include "gfx/SkCanvas.h"

#include "gfx/SkDraw.h"

struct SkCanvas::MCRec {
  SK_DECLARE_POOL_DELETE
  SkMatrix fMatrix;
  // Device pixels. When fMask is set, the clip lies within the area the mask was rasterised for.
  SkIRect fClip;
  // NULL for a purely rectangular clip; otherwise the record holds one reference.
  SkClipMask *fMask;
  // NULL only in the bottom record, which restore never pops because fSaveCount is 0 there.
  MCRec *fPrev;
  // The parts that restore brings back; a part not named here is copied down to the previous
  // record.
  int fFlags;
};

SkCanvas::SkCanvas() : fDevice(nullptr), fTop(nullptr), fSaveCount(0) {
  resetStack();
}

SkCanvas::SkCanvas(const SkBitmap &Bitmap) : SkCanvas() {
  setBitmapDevice(Bitmap);
}

// Walks the records directly, since restore stops at depth 0 and would leave the bottom one.
SkCanvas::~SkCanvas() {
  while (fTop != nullptr) {
    MCRec *Prev = fTop->fPrev;
    SkSafeUnref(fTop->fMask);
    SkDeletePlain(fTop);
    fTop = Prev;
  }
  SkSafeUnref(fDevice);
}

// Unwinds to the bottom record and reuses it, so an allocation happens only when there is no
// record at all.
void SkCanvas::resetStack() {
  while (fTop != nullptr && fTop->fPrev != nullptr) {
    restore();
  }
  if (fTop == nullptr) {
    fTop = SkNew<MCRec>();
    if (fTop == nullptr) {
      return;
    }
    fTop->fMask = nullptr;
    fTop->fPrev = nullptr;
  }
  fTop->fMatrix.reset();
  SkSafeUnref(fTop->fMask);
  fTop->fMask = nullptr;
  fTop->fFlags = kMatrixClip_SaveFlag;
  fTop->fClip = fDevice != nullptr ? SkIRect::MakeWH(fDevice->width(), fDevice->height())
                                   : SkIRect::MakeEmpty();
  fSaveCount = 0;
  fSaveFailures = 0;
}

SkDevice *SkCanvas::setBitmapDevice(const SkBitmap &Bitmap) {
  SkSafeUnref(fDevice);
  fDevice = SkNew<SkDevice>(Bitmap);
  // Has to follow the device change, because the new clip is taken from fDevice's size; without a
  // device it is empty.
  resetStack();
  return fDevice;
}

int SkCanvas::save(SaveFlags Flags) {
  int Before = fSaveCount;
  if (fTop == nullptr) {
    return Before;
  }
  // After one failure later saves are not tried either: restores undo the newest save first, so
  // the failed ones must stay on top. Two failed saves at depth 2 give depth 4 and two failures,
  // and the next two restores only count back down.
  MCRec *Rec = fSaveFailures == 0 ? SkNew<MCRec>() : nullptr;
  if (Rec == nullptr) {
    // Counted, so that the caller's restore stays balanced; until that
    // restore the canvas changes nothing and draws nothing, since it could
    // not undo what would be done.
    ++fSaveFailures;
    ++fSaveCount;
    return Before;
  }
  *Rec = *fTop;
  Rec->fFlags = Flags;
  // The record copy duplicated the mask pointer, so the new record needs its own reference.
  SkSafeRef(Rec->fMask);
  Rec->fPrev = fTop;
  fTop = Rec;
  ++fSaveCount;
  return Before;
}

void SkCanvas::restore() {
  if (fSaveCount == 0 || fTop == nullptr) {
    return;
  }
  --fSaveCount;
  // Failed saves pushed no record, so popping one here would undo an older, successful save.
  if (fSaveFailures > 0) {
    --fSaveFailures;
    return;
  }
  MCRec *Top = fTop;
  MCRec *Prev = Top->fPrev;
  // Whatever the save did not cover survives the restore.
  if ((Top->fFlags & kMatrix_SaveFlag) == 0) {
    Prev->fMatrix = Top->fMatrix;
  }
  if ((Top->fFlags & kClip_SaveFlag) == 0) {
    Prev->fClip = Top->fClip;
    SkRefCnt_SafeAssign(Prev->fMask, Top->fMask);
  }
  // Comes after the assignment above, so that a mask handed down to Prev outlives Top.
  SkSafeUnref(Top->fMask);
  SkDeletePlain(Top);
  fTop = Prev;
}

void SkCanvas::restoreToCount(int Count) {
  while (fSaveCount > Count && fSaveCount > 0) {
    restore();
  }
}

// This and the calls below prepend to the matrix, so they act in local coordinates: after scale(2,
// 2), translate(10, 0) moves by 20 device pixels.
bool SkCanvas::translate(SkScalar Dx, SkScalar Dy) {
  return writable() && fTop->fMatrix.preTranslate(Dx, Dy);
}
bool SkCanvas::scale(SkScalar Sx, SkScalar Sy) {
  return writable() && fTop->fMatrix.preScale(Sx, Sy);
}
bool SkCanvas::rotate(SkScalar Degrees) {
  return writable() && fTop->fMatrix.preRotate(Degrees);
}
bool SkCanvas::rotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  return writable() && fTop->fMatrix.preRotate(Degrees, Px, Py);
}
bool SkCanvas::skew(SkScalar Sx, SkScalar Sy) {
  return writable() && fTop->fMatrix.preSkew(Sx, Sy);
}
bool SkCanvas::concat(const SkMatrix &Matrix) {
  return writable() && fTop->fMatrix.preConcat(Matrix);
}
void SkCanvas::setMatrix(const SkMatrix &Matrix) {
  if (writable()) {
    fTop->fMatrix = Matrix;
  }
}
void SkCanvas::resetMatrix() {
  setMatrix(SkMatrix::I());
}
// The reference points into the top record, so it follows later matrix changes and must not be
// kept across a restore.
const SkMatrix &SkCanvas::getTotalMatrix() const {
  return fTop != nullptr ? fTop->fMatrix : SkMatrix::I();
}

// Takes over the caller's reference to Mask, which may be NULL. The top record must exist.
void SkCanvas::setClipMask(SkClipMask *Mask) {
  SkSafeUnref(fTop->fMask);
  fTop->fMask = Mask;
}

bool SkCanvas::clipRect(const SkRect &Rect, ClipOp::Op Op, bool AntiAlias) {
  if (!writable()) {
    return false;
  }
  // The cheap case: the rectangle stays axis-aligned, so only fClip shrinks and an existing mask
  // stays in force inside it.
  if (fTop->fMatrix.rectStaysRect() && !AntiAlias) {
    SkRect Device;
    fTop->fMatrix.mapRect(&Device, Rect);
    SkIRect Pixels;
    Device.round(&Pixels);
    // Replacing means starting again from the whole device, then intersecting as usual.
    if (Op == ClipOp::kReplace_Op) {
      setClipMask(nullptr);
      fTop->fClip = fDevice != nullptr ? SkIRect::MakeWH(fDevice->width(), fDevice->height())
                                       : SkIRect::MakeEmpty();
    }
    if (!fTop->fClip.intersect(Pixels)) {
      fTop->fClip.setEmpty();
      setClipMask(nullptr);
    }
    return !fTop->fClip.isEmpty();
  }
  SkPath Path;
  Path.addRect(Rect);
  return clipPath(Path, Op, AntiAlias);
}

bool SkCanvas::clipPath(const SkPath &Path, ClipOp::Op Op, bool AntiAlias) {
  if (!writable()) {
    return false;
  }
  if (Op == ClipOp::kReplace_Op) {
    setClipMask(nullptr);
    fTop->fClip = fDevice != nullptr ? SkIRect::MakeWH(fDevice->width(), fDevice->height())
                                     : SkIRect::MakeEmpty();
  }
  SkDrawContext Ctx;
  // Also fails when the clip is already empty, so nothing is rasterised then.
  if (!context(&Ctx)) {
    fTop->fClip.setEmpty();
    return false;
  }
  SkRect Bounds;
  fTop->fMatrix.mapRect(&Bounds, Path.getBounds());
  SkIRect Area;
  Bounds.roundOut(&Area);
  Area.outset(1, 1);
  SkClipMask *Mask = SkNew<SkClipMask>();
  // Area must be cut to the clip before rasterising, as it sets the extent of the mask and becomes
  // the new clip. This also keeps the margin added above from widening the clip.
  if (Mask == nullptr || !Area.intersect(fTop->fClip) ||
      !SkDraw::RasterizePath(Ctx, Path, AntiAlias, Area, &Mask->fMask)) {
    SkSafeUnref(Mask);
    fTop->fClip.setEmpty();
    setClipMask(nullptr);
    return false;
  }
  if (fTop->fMask != nullptr) {
    const SkMask &Old = fTop->fMask->fMask;
    for (int Y = Area.fTop; Y < Area.fBottom; ++Y) {
      uint8_t *Row = Mask->fMask.fImage + (Y - Area.fTop) * Mask->fMask.fRowBytes;
      for (int X = Area.fLeft; X < Area.fRight; ++X) {
        uint8_t &A = Row[X - Area.fLeft];
        // Coverages multiply: 128 under an old 128 leaves 64.
        A = static_cast<uint8_t>(SkMulDiv255Round(A, Old.getAlpha(X, Y)));
      }
    }
  }
  fTop->fClip = Area;
  setClipMask(Mask);
  return true;
}

bool SkCanvas::getClipDeviceBounds(SkIRect *Bounds) const {
  SkIRect Clip = fTop != nullptr ? fTop->fClip : SkIRect::MakeEmpty();
  if (Bounds != nullptr) {
    *Bounds = Clip;
  }
  return !Clip.isEmpty();
}

bool SkCanvas::getClipBounds(SkRect *Bounds) const {
  SkIRect Device;
  SkMatrix Inverse;
  // A non-empty clip implies that fTop exists. A matrix without an inverse is reported like an
  // empty clip.
  if (!getClipDeviceBounds(&Device) || !fTop->fMatrix.invert(&Inverse)) {
    if (Bounds != nullptr) {
      Bounds->setEmpty();
    }
    return false;
  }
  if (Bounds != nullptr) {
    SkRect R = SkRect::Make(Device);
    // A pixel of slack for anti-aliased edges.
    R.outset(1, 1);
    // The slack was added in device pixels: at scale 2, a clip of 0 to 100 gives -0.5 to 50.5.
    Inverse.mapRect(Bounds, R);
  }
  return true;
}

bool SkCanvas::isClipEmpty() const {
  return !getClipDeviceBounds(nullptr);
}

// Tests only the clip's rectangle, not its mask, so false does not promise visible pixels. Rect
// must already include any stroke or blur reach.
bool SkCanvas::quickReject(const SkRect &Rect) const {
  if (isClipEmpty() || Rect.isEmpty()) {
    return true;
  }
  SkRect Device;
  fTop->fMatrix.mapRect(&Device, Rect);
  Device.outset(1, 1);
  return !Device.intersects(SkRect::Make(fTop->fClip));
}

// Ctx borrows the bitmap and mask, so it is valid only until the device or clip changes.
bool SkCanvas::context(SkDrawContext *Ctx) const {
  if (fDevice == nullptr || !writable()) {
    return false;
  }
  const SkBitmap &Bitmap = fDevice->accessBitmap(true);
  if (Bitmap.config() != SkBitmap::kARGB_8888_Config || Bitmap.isNull()) {
    return false;
  }
  Ctx->fDevice = &Bitmap;
  Ctx->fMatrix = fTop->fMatrix;
  Ctx->fClip = fTop->fClip;
  Ctx->fClipMask = fTop->fMask != nullptr ? &fTop->fMask->fMask : nullptr;
  return !Ctx->fClip.isEmpty();
}

void SkCanvas::drawPaint(const SkPaint &Paint) {
  SkDrawContext Ctx;
  if (context(&Ctx)) {
    SkDraw::DrawPaint(Ctx, Paint);
  }
}

void SkCanvas::drawColor(SkColor Color, SkXfermode::Mode Mode) {
  SkPaint Paint;
  Paint.setColor(Color);
  Paint.setXfermodeMode(Mode);
  drawPaint(Paint);
}

void SkCanvas::drawRect(const SkRect &Rect, const SkPaint &Paint) {
  SkDrawContext Ctx;
  if (context(&Ctx)) {
    SkDraw::DrawRect(Ctx, Rect, Paint);
  }
}

void SkCanvas::drawRoundRect(const SkRect &Rect, SkScalar Rx, SkScalar Ry, const SkPaint &Paint) {
  SkDrawContext Ctx;
  if (context(&Ctx)) {
    SkDraw::DrawRoundRect(Ctx, Rect, Rx, Ry, Paint);
  }
}

void SkCanvas::drawOval(const SkRect &Oval, const SkPaint &Paint) {
  drawRoundRect(Oval, SkScalarHalf(Oval.width()), SkScalarHalf(Oval.height()), Paint);
}

void SkCanvas::drawCircle(SkScalar Cx, SkScalar Cy, SkScalar Radius, const SkPaint &Paint) {
  drawOval(SkRect::MakeLTRB(Cx - Radius, Cy - Radius, Cx + Radius, Cy + Radius), Paint);
}

void SkCanvas::drawPath(const SkPath &Path, const SkPaint &Paint) {
  SkDrawContext Ctx;
  if (context(&Ctx)) {
    SkDraw::DrawPath(Ctx, Path, Paint);
  }
}

void SkCanvas::drawLine(SkScalar X0, SkScalar Y0, SkScalar X1, SkScalar Y1, const SkPaint &Paint) {
  SkPoint Points[2] = {{X0, Y0}, {X1, Y1}};
  drawPoints(kLines_PointMode, 2, Points, Paint);
}

void SkCanvas::drawPoints(PointMode Mode, size_t Count, const SkPoint Points[],
                          const SkPaint &Paint) {
  SkDrawContext Ctx;
  if (context(&Ctx)) {
    // The cast goes by value, so both PointMode enums must number their modes alike.
    SkDraw::DrawPoints(Ctx, static_cast<SkDraw::PointMode>(Mode), Count, Points, Paint);
  }
}

void SkCanvas::drawBitmap(const SkBitmap &Bitmap, SkScalar X, SkScalar Y, const SkPaint *Paint) {
  drawBitmapRect(
      Bitmap, nullptr,
      SkRect::MakeXYWH(X, Y, SkIntToScalar(Bitmap.width()), SkIntToScalar(Bitmap.height())), Paint);
}

void SkCanvas::drawBitmapRect(const SkBitmap &Bitmap, const SkIRect *Src, const SkRect &Dst,
                              const SkPaint *Paint) {
  SkDrawContext Ctx;
  if (context(&Ctx)) {
    SkDraw::DrawBitmapRect(Ctx, Bitmap, Src, Dst, Paint);
  }
}

bool SkCanvas::drawSolidBitmapRect(const SkIRect &Dst, SkPMColor Color, bool Opaque,
                                   unsigned Alpha) {
  SkDrawContext Ctx;
  return !context(&Ctx) || SkDraw::DrawSolidBitmapRect(Ctx, Dst, Color, Opaque, Alpha);
}

void SkCanvas::drawText(const void *Text, size_t ByteLength, SkScalar X, SkScalar Y,
                        const SkPaint &Paint) {
  SkDrawContext Ctx;
  if (context(&Ctx)) {
    SkDraw::DrawText(Ctx, Text, ByteLength, X, Y, Paint);
  }
}
