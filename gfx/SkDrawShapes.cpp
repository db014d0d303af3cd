// The canvas's draw operations on top of the rasteriser: fills, strokes,
// hairlines, bitmaps and masks.
#include "gfx/SkDrawInternal.h"
#include "gfx/SkMaskFilter.h"
#include "gfx/SkShader.h"

using namespace SkDrawInternal;

namespace {

bool HasMaskFilter(const SkPaint &Paint) {
  return Paint.getMaskFilter() != nullptr;
}

// A device polygon through the paint's mask filter, when it has one.
void FillDevice(const SkDrawContext &Ctx, const Polygon &Poly, const SkPaint &Paint, bool EvenOdd,
                SkShader *Source = nullptr) {
  if (Poly.failed()) {
    return;
  }
  // Without a mask filter the polygon goes straight to the blitter. With one it is drawn into a
  // temporary A8 mask, the filter turns that into a second mask, and DrawMask paints the result.
  SkMaskFilter *Filter = Paint.getMaskFilter();
  if (Filter == nullptr) {
    Blitter B(Ctx, Paint, Source);
    if (B.ok()) {
      FillPolygon(Poly, Ctx.fClip, Paint.isAntiAlias(), EvenOdd, B);
    }
    return;
  }
  SkIPoint Margin = Filter->getMargin(Ctx.fMatrix);
  // The source mask is cut to the clip grown by the filter's margin, since shape just outside the
  // clip can still spread into it. With a margin of 6, a clip from 0 to 100 keeps shape from -6 to
  // 106.
  SkIRect Reach = Ctx.fClip;
  Reach.outset(Margin.fX, Margin.fY);
  SkMask Src = {nullptr, SkIRect::MakeEmpty(), 0, SkMask::kA8_Format};
  // The order matters: the bounds are cut to the reach before the image is allocated, so a polygon
  // out of reach costs no memory.
  if (!PolygonBounds(Poly, &Src.fBounds) || !Src.fBounds.intersect(Reach) || !Src.allocImage()) {
    return;
  }
  if (FillPolygonToMask(Poly, Paint.isAntiAlias(), EvenOdd, &Src)) {
    SkMask Dst = {nullptr, SkIRect::MakeEmpty(), 0, SkMask::kA8_Format};
    SkIPoint Unused;
    // Dst holds an image to free only when the filter succeeds; Src is freed on both outcomes.
    if (Filter->filterMask(&Dst, Src, Ctx.fMatrix, &Unused)) {
      SkDraw::DrawMask(Ctx, Dst, Paint);
      Dst.freeImage();
    }
  }
  Src.freeImage();
}

// The matrix is applied while flattening, so from here on the polygon is in device pixels. The
// fill rule comes from the path.
void FillLocalPath(const SkDrawContext &Ctx, const SkPath &Path, const SkPaint &Paint) {
  Polygon Poly;
  if (FlattenPath(Path, Ctx.fMatrix, &Poly)) {
    FillDevice(Ctx, Poly, Paint, Path.getFillType() == SkPath::kEvenOdd_FillType);
  }
}

// One-pixel lines without anti-aliasing: the pixels whose centres the line
// passes closest to along its major axis, the last pixel left out so that
// joined segments never light a pixel twice.
class Hairliner {
public:
  Hairliner(Blitter &B, const SkIRect &Clip)
      : fBlitter(B), fClip(Clip), fRunX(0), fRunY(0), fRunLength(0) {}
  // The last run is still pending when the segments end and is written here, so a Hairliner has to
  // be destroyed before its Blitter.
  ~Hairliner() { flush(); }

  // Steps along the longer axis and takes the line's position at each pixel centre. From (0, 0) to
  // (4, 2) the columns are 0 to 3 and the heights 0.25, 0.75, 1.25 and 1.75, which gives rows 0,
  // 0, 1, 1: two runs of two pixels.
  void segment(double X0, double Y0, double X1, double Y1) {
    double Dx = X1 - X0, Dy = Y1 - Y0;
    if (__builtin_fabs(Dx) >= __builtin_fabs(Dy)) {
      // The ends are swapped so that X rises, because plot can only extend a run to the right.
      if (X0 > X1) {
        SkTSwap(X0, X1);
        SkTSwap(Y0, Y1);
      }
      // Only the columns of the clip are walked, however long the line.
      int Ix0 = SkTMax(Round(X0), fClip.fLeft), Ix1 = SkTMin(Round(X1), fClip.fRight);
      // Dx is 0 here only when Dy is 0 too. The test avoids dividing by zero, and the loop then
      // has no columns to walk.
      double Slope = Dx != 0 ? (Y1 - Y0) / (X1 - X0) : 0;
      for (int X = Ix0; X < Ix1; ++X) {
        plot(X, Floor(Y0 + Slope * (X + 0.5 - X0)));
      }
    } else {
      if (Y0 > Y1) {
        SkTSwap(X0, X1);
        SkTSwap(Y0, Y1);
      }
      int Iy0 = SkTMax(Round(Y0), fClip.fTop), Iy1 = SkTMin(Round(Y1), fClip.fBottom);
      // Dy cannot be 0 in this branch, as it is strictly longer than Dx.
      double Slope = (X1 - X0) / (Y1 - Y0);
      for (int Y = Iy0; Y < Iy1; ++Y) {
        plot(Floor(X0 + Slope * (Y + 0.5 - Y0)), Y);
      }
    }
  }

private:
  // Saturating keeps coordinates far outside the int range from overflowing in the conversion.
  static int Floor(double V) { return SkSaturateToInt(__builtin_floor(V)); }
  static int Round(double V) { return Floor(V + 0.5); }

  // Collects neighbouring pixels of one row into a run, so a flat line costs one blitH instead of
  // one per pixel. A pixel that does not continue the run writes it out and starts a new one.
  void plot(int X, int Y) {
    if (fRunLength > 0 && Y == fRunY && X == fRunX + fRunLength) {
      ++fRunLength;
      return;
    }
    flush();
    fRunX = X;
    fRunY = Y;
    fRunLength = 1;
  }
  void flush() {
    if (fRunLength > 0) {
      fBlitter.blitH(fRunX, fRunY, fRunLength, nullptr);
      fRunLength = 0;
    }
  }

  Blitter &fBlitter;
  SkIRect fClip;
  int fRunX, fRunY, fRunLength;
};

void HairlineDevice(const SkDrawContext &Ctx, const Polygon &Poly, const SkPaint &Paint) {
  if (Poly.failed() || Poly.count() == 0) {
    return;
  }
  if (Paint.isAntiAlias() || HasMaskFilter(Paint)) {
    // An anti-aliased hairline is a one-pixel stroke in device space.
    SkPath Outline;
    SkPaint Pen(Paint);
    Pen.setStrokeJoin(SkPaint::kBevel_Join);
    Pen.setStrokeCap(SkPaint::kButt_Cap);
    if (StrokePolygon(Poly, Pen, 1.0, &Outline)) {
      SkDrawContext Device = Ctx;
      // The outline is already in device pixels, so the identity matrix keeps FlattenPath from
      // mapping it a second time.
      Device.fMatrix.reset();
      Polygon Fill;
      if (FlattenPath(Outline, Device.fMatrix, &Fill)) {
        FillDevice(Device, Fill, Paint, false);
      }
    }
    return;
  }
  Blitter B(Ctx, Paint);
  if (!B.ok()) {
    return;
  }
  Hairliner H(B, Ctx.fClip);
  int Start = 0;
  // Contours lie one after another, each opened by a vertex with fMove. A closed contour gets its
  // closing edge when the next move arrives; the last one has no move after it and is closed below
  // the loop. A contour of one vertex draws nothing.
  for (int I = 0; I < Poly.count(); ++I) {
    const Polygon::Vertex &V = Poly.at(I);
    if (V.fMove) {
      if (I > Start + 1 && Poly.at(Start).fClosed) {
        H.segment(Poly.at(I - 1).fX, Poly.at(I - 1).fY, Poly.at(Start).fX, Poly.at(Start).fY);
      }
      Start = I;
      continue;
    }
    H.segment(Poly.at(I - 1).fX, Poly.at(I - 1).fY, V.fX, V.fY);
  }
  int Last = Poly.count() - 1;
  if (Last > Start && Poly.at(Start).fClosed) {
    H.segment(Poly.at(Last).fX, Poly.at(Last).fY, Poly.at(Start).fX, Poly.at(Start).fY);
  }
}

void StrokeLocalPath(const SkDrawContext &Ctx, const SkPath &Path, const SkPaint &Paint) {
  SkScalar Width = Paint.getStrokeWidth();
  // Width 0 means a line one device pixel wide whatever the matrix, so the path is mapped first
  // and stroked afterwards.
  if (Width == 0) {
    Polygon Poly;
    if (FlattenPath(Path, Ctx.fMatrix, &Poly)) {
      HairlineDevice(Ctx, Poly, Paint);
    }
    return;
  }
  // Strokes are built in local space and then mapped, as a transformed pen would draw.
  SkPoint Unit[2] = {{1, 0}, {0, 1}};
  Ctx.fMatrix.mapVectors(Unit, Unit, 2);
  // The longer of the two mapped unit vectors tells how much the matrix enlarges. At a scale of 10
  // the local curves are flattened for ten device pixels per unit, so that their steps do not show
  // once mapped.
  double Scale = SkTMax(__builtin_sqrt(Unit[0].fX * Unit[0].fX + Unit[0].fY * Unit[0].fY),
                        __builtin_sqrt(Unit[1].fX * Unit[1].fX + Unit[1].fY * Unit[1].fY));
  Polygon Local;
  SkPath Outline;
  if (FlattenPath(Path, SkMatrix::I(), &Local, Scale) &&
      StrokePolygon(Local, Paint, Width, &Outline)) {
    FillLocalPath(Ctx, Outline, Paint);
  }
}

} // namespace

namespace SkDraw {

void DrawMask(const SkDrawContext &Ctx, const SkMask &Mask, const SkPaint &Paint) {
  Blitter B(Ctx, Paint);
  if (B.ok()) {
    B.blitMask(Mask);
  }
}

void DrawPaint(const SkDrawContext &Ctx, const SkPaint &Paint) {
  Blitter B(Ctx, Paint);
  if (B.ok()) {
    B.blitRect(Ctx.fClip);
  }
}

void DrawPath(const SkDrawContext &Ctx, const SkPath &Path, const SkPaint &Paint) {
  SkPaint::Style Style = Paint.getStyle();
  // The two tests overlap on purpose: a style that is neither plain fill nor plain stroke passes
  // both, and its stroke lands on top of its fill.
  if (Style != SkPaint::kStroke_Style) {
    FillLocalPath(Ctx, Path, Paint);
  }
  if (Style != SkPaint::kFill_Style) {
    StrokeLocalPath(Ctx, Path, Paint);
  }
}

void DrawRect(const SkDrawContext &Ctx, const SkRect &Rect, const SkPaint &Paint) {
  SkRect R = Rect;
  R.sort();
  if (Paint.getStyle() == SkPaint::kFill_Style && !Paint.isAntiAlias() && !HasMaskFilter(Paint) &&
      Ctx.fMatrix.rectStaysRect()) {
    // Whole-pixel edges: every pixel whose centre lies inside.
    SkRect Device;
    Ctx.fMatrix.mapRect(&Device, R);
    SkIRect Pixels;
    // Edges at 1.4 and 3.6 round to 1 and 4, which takes pixels 1, 2 and 3 with centres 1.5, 2.5
    // and 3.5.
    Device.round(&Pixels);
    Blitter B(Ctx, Paint);
    if (B.ok()) {
      B.blitRect(Pixels);
    }
    return;
  }
  if (Paint.getStyle() == SkPaint::kStroke_Style && Paint.getStrokeWidth() == 0 &&
      !Paint.isAntiAlias() && !HasMaskFilter(Paint) && Ctx.fMatrix.rectStaysRect()) {
    // A hairline frame closes on the pixel row and column of its far edges,
    // the bottom-right corner included.
    SkRect Device;
    Ctx.fMatrix.mapRect(&Device, R);
    // A rectangle from (10, 10) to (20, 15) gives F = {10, 10, 21, 16}: columns 10 to 20 and rows
    // 10 to 15.
    SkIRect F = {SkScalarFloor(Device.fLeft), SkScalarFloor(Device.fTop),
                 SkScalarFloor(Device.fRight) + 1, SkScalarFloor(Device.fBottom) + 1};
    Blitter B(Ctx, Paint);
    if (B.ok()) {
      B.blitRect({F.fLeft, F.fTop, F.fRight, F.fTop + 1});
      // The side columns leave out the top and bottom rows, and a frame one pixel high or wide
      // skips the repeated side, so no pixel is blended twice.
      if (F.height() > 1) {
        B.blitRect({F.fLeft, F.fBottom - 1, F.fRight, F.fBottom});
        B.blitRect({F.fLeft, F.fTop + 1, F.fLeft + 1, F.fBottom - 1});
        if (F.width() > 1) {
          B.blitRect({F.fRight - 1, F.fTop + 1, F.fRight, F.fBottom - 1});
        }
      }
    }
    return;
  }
  SkPath Path;
  Path.addRect(R);
  DrawPath(Ctx, Path, Paint);
}

void DrawRoundRect(const SkDrawContext &Ctx, const SkRect &Rect, SkScalar Rx, SkScalar Ry,
                   const SkPaint &Paint) {
  SkRect R = Rect;
  R.sort();
  if (Rx <= 0 || Ry <= 0) {
    DrawRect(Ctx, R, Paint);
    return;
  }
  SkPaint::Style Style = Paint.getStyle();
  if (Style != SkPaint::kStroke_Style) {
    SkPath Path;
    Path.addRoundRect(R, Rx, Ry);
    FillLocalPath(Ctx, Path, Paint);
  }
  if (Style == SkPaint::kFill_Style) {
    return;
  }
  SkScalar Half = SkScalarHalf(Paint.getStrokeWidth());
  if (Half == 0) {
    SkPath Path;
    Path.addRoundRect(R, Rx, Ry);
    StrokeLocalPath(Ctx, Path, Paint);
    return;
  }
  // The stroke of a rounded rectangle is the ring between the rounded
  // rectangles grown and shrunk by half the width: exact, no stroker needed.
  SkPath Ring;
  SkRect Outer = R;
  Outer.outset(Half, Half);
  // The two outlines run in opposite directions, so their windings cancel inside the inner one and
  // leave a hole.
  Ring.addRoundRect(Outer, Rx + Half, Ry + Half, SkPath::kCW_Direction);
  SkRect Inner = R;
  Inner.inset(Half, Half);
  // A stroke wide enough to swallow the middle leaves no inner rectangle, and the ring becomes a
  // solid shape.
  if (!Inner.isEmpty()) {
    // With a radius of 3 and a half width of 4 the inner radius would be -1; it stops at 0, a
    // square corner.
    Ring.addRoundRect(Inner, SkTMax(Rx - Half, 0.0f), SkTMax(Ry - Half, 0.0f),
                      SkPath::kCCW_Direction);
  }
  FillLocalPath(Ctx, Ring, Paint);
}

void DrawPoints(const SkDrawContext &Ctx, PointMode Mode, size_t Count, const SkPoint Points[],
                const SkPaint &Paint) {
  if (Points == nullptr || Count == 0) {
    return;
  }
  SkPaint Pen(Paint);
  Pen.setStyle(SkPaint::kStroke_Style);
  SkPath Path;
  switch (Mode) {
  case kPoints: {
    // Points are squares at least one local unit wide, so a width below 1 still draws.
    SkScalar Half = SkTMax(SkScalarHalf(Paint.getStrokeWidth()), 0.5f);
    SkPaint Dot(Paint);
    Dot.setStyle(SkPaint::kFill_Style);
    for (size_t I = 0; I < Count; ++I) {
      if (Paint.getStrokeWidth() == 0 && !Paint.isAntiAlias()) {
        SkPoint D;
        Ctx.fMatrix.mapXY(Points[I].fX, Points[I].fY, &D);
        Blitter B(Ctx, Paint);
        if (B.ok()) {
          B.blitH(SkScalarFloor(D.fX), SkScalarFloor(D.fY), 1, nullptr);
        }
        continue;
      }
      // The squares share one path and one direction, so overlapping points are painted once under
      // the winding rule.
      Path.addRect(SkRect::MakeLTRB(Points[I].fX - Half, Points[I].fY - Half, Points[I].fX + Half,
                                    Points[I].fY + Half));
    }
    if (!Path.isEmpty()) {
      FillLocalPath(Ctx, Path, Dot);
    }
    return;
  }
  case kLines:
    // Points are taken in pairs and an odd one at the end is ignored: five points give two lines.
    for (size_t I = 0; I + 1 < Count; I += 2) {
      Path.moveTo(Points[I]);
      Path.lineTo(Points[I + 1]);
    }
    break;
  case kPolygon:
    Path.addPoly(Points, static_cast<int>(Count), false);
    break;
  }
  StrokeLocalPath(Ctx, Path, Pen);
}

bool RasterizePath(const SkDrawContext &Ctx, const SkPath &Path, bool AntiAlias,
                   const SkIRect &Bounds, SkMask *Mask) {
  Mask->fBounds = Bounds;
  Mask->fFormat = SkMask::kA8_Format;
  if (!Mask->allocImage()) {
    // Empty bounds need no image and count as success, so a true result can come with a mask that
    // has no pixels.
    return Bounds.isEmpty();
  }
  Polygon Poly;
  if (!FlattenPath(Path, Ctx.fMatrix, &Poly) ||
      !FillPolygonToMask(Poly, AntiAlias, Path.getFillType() == SkPath::kEvenOdd_FillType, Mask)) {
    // On failure the image is released here; on success it stays with the mask and the caller has
    // to free it.
    Mask->freeImage();
    return false;
  }
  return true;
}

bool StrokePath(const SkPath &Path, const SkPaint &Paint, SkScalar Width, SkScalar Tolerance,
                SkPath *Out) {
  Polygon Local;
  // The tolerance becomes a step scale by its inverse: 0.25 flattens as if a unit were 4 pixels.
  // Zero or less falls back to 1.
  return FlattenPath(Path, SkMatrix::I(), &Local, Tolerance > 0 ? 1.0 / Tolerance : 1.0) &&
         StrokePolygon(Local, Paint, Width, Out);
}

} // namespace SkDraw

namespace SkDrawInternal {

void FillDeviceWith(const SkDrawContext &Ctx, const Polygon &Poly, const SkPaint &Paint,
                    SkShader *Source) {
  FillDevice(Ctx, Poly, Paint, false, Source);
}

} // namespace SkDrawInternal
