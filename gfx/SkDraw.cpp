// Scan conversion: geometry goes through AGG's rasteriser (half-open clip box
// in pixel coordinates) and the resulting coverage spans through our own
// blitter, which owns every pixel write.
#include "gfx/SkDraw.h"

#include <agg_basics.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_p.h>

#include "gfx/SkBlitRow.h"
#include "gfx/SkColorFilter.h"
#include "gfx/SkMaskFilter.h"
#include "gfx/SkShader.h"
#include "gfx/SkDrawInternal.h"

bool SkMask::allocImage() {
  fRowBytes = static_cast<uint32_t>(fBounds.width() > 0 ? fBounds.width() : 0);
  size_t Size = computeImageSize();
  fImage = Size > 0 ? static_cast<uint8_t *>(sk_calloc(Size)) : nullptr;
  return fImage != nullptr;
}

void SkMask::freeImage() {
  sk_free(fImage);
  fImage = nullptr;
}

namespace SkDrawInternal {

// ---------------------------------------------------------------- blitter

Blitter::Blitter(const SkDrawContext &Ctx, const SkPaint &Paint, SkShader *Source)
    : fCtx(Ctx), fShader(Source), fFilter(Paint.getColorFilter()), fMode(Paint.getXfermodeMode()),
      fAlpha(Paint.getAlpha()), fPMColor(0), fSourceOpaque(false), fOk(false) {
  if (fShader == nullptr) {
    fShader = Paint.getShader();
  }
  if (Ctx.fDevice == nullptr || Ctx.fDevice->config() != SkBitmap::kARGB_8888_Config ||
      Ctx.fDevice->isNull()) {
    return;
  }
  if (fShader != nullptr) {
    if (!fShader->setContext(*Ctx.fDevice, Paint, Ctx.fMatrix)) {
      return;
    }
    fSourceOpaque = fShader->isOpaque() && fFilter == nullptr;
  } else {
    fPMColor = SkPreMultiplyColor(Paint.getColor());
    if (fFilter != nullptr) {
      fFilter->filterSpan(&fPMColor, 1, &fPMColor);
      fFilter = nullptr;
    }
  }
  if (fMode == SkXfermode::kClear_Mode) {
    fShader = nullptr;
    fFilter = nullptr;
    fPMColor = 0;
    fMode = SkXfermode::kSrc_Mode;
  }
  fOk = true;
}

Blitter::~Blitter() {}

void Blitter::blitH(int X, int Y, int Count, const uint8_t *Coverage) {
  const SkIRect &Clip = fCtx.fClip;
  if (!fOk || Y < Clip.fTop || Y >= Clip.fBottom || fMode == SkXfermode::kDst_Mode) {
    return;
  }
  int X0 = SkTMax(X, Clip.fLeft);
  int X1 = SkTMin(X + Count, Clip.fRight);
  if (X0 >= X1) {
    return;
  }
  const uint8_t *Cover = Coverage != nullptr ? Coverage + (X0 - X) : nullptr;
  // Solid colours without a clip mask need no buffers: whole spans at once.
  if (fShader == nullptr && fCtx.fClipMask == nullptr &&
      (fMode == SkXfermode::kSrcOver_Mode || Cover == nullptr)) {
    blitSolid(fCtx.fDevice->getAddr32(X0, Y), X1 - X0, Cover);
    return;
  }
  // An unscaled bitmap under full coverage: straight from its rows.
  if (fShader != nullptr && fCtx.fClipMask == nullptr && fFilter == nullptr && fAlpha == 255 &&
      Cover == nullptr) {
    const SkPMColor *Src = fShader->shadeDirect(X0, Y, X1 - X0);
    if (Src != nullptr) {
      SkPMColor *Dst = fCtx.fDevice->getAddr32(X0, Y);
      if (fMode == SkXfermode::kSrc_Mode || fSourceOpaque) {
        SkBlitRow::Copy32(Dst, Src, X1 - X0);
      } else {
        SkBlitRow::SrcOver32(Dst, Src, X1 - X0);
      }
      return;
    }
  }
  for (int At = X0; At < X1; At += kChunk) {
    int N = SkTMin(X1 - At, kChunk);
    blitChunk(At, Y, N, Cover != nullptr ? Cover + (At - X0) : nullptr);
  }
}

void Blitter::blitChunk(int X0, int Y, int N, const uint8_t *Cover) {
  if (fCtx.fClipMask != nullptr) {
    const SkMask &M = *fCtx.fClipMask;
    bool Any = false;
    for (int I = 0; I < N; ++I) {
      unsigned A = M.getAlpha(X0 + I, Y);
      if (Cover != nullptr) {
        A = SkMulDiv255Round(A, Cover[I]);
      }
      fCover[I] = static_cast<uint8_t>(A);
      Any |= A != 0;
    }
    if (!Any) {
      return;
    }
    Cover = fCover;
  }
  SkPMColor *Dst = fCtx.fDevice->getAddr32(X0, Y);
  if (fShader == nullptr) {
    blitSolid(Dst, N, Cover);
    return;
  }
  const SkPMColor *Src = fShader->shadeDirect(X0, Y, N);
  if (Src == nullptr) {
    fShader->shadeSpan(X0, Y, fSpan, N);
    Src = fSpan;
  }
  if (fFilter != nullptr) {
    fFilter->filterSpan(Src, N, fSpan);
    Src = fSpan;
  }
  if (fAlpha != 255) {
    if (Cover == nullptr) {
      if (fMode == SkXfermode::kSrcOver_Mode) {
        SkBlitRow::SrcOver32Alpha(Dst, Src, N, fAlpha);
        return;
      }
      for (int I = 0; I < N; ++I) {
        fCover[I] = fAlpha;
      }
    } else {
      for (int I = 0; I < N; ++I) {
        fCover[I] = static_cast<uint8_t>(SkMulDiv255Round(Cover[I], fAlpha));
      }
    }
    Cover = fCover;
  }
  if (fMode == SkXfermode::kSrcOver_Mode) {
    if (Cover != nullptr) {
      SkBlitRow::SrcOverMask32(Dst, Src, Cover, N);
    } else if (fSourceOpaque) {
      SkBlitRow::Copy32(Dst, Src, N);
    } else {
      SkBlitRow::SrcOver32(Dst, Src, N);
    }
  } else if (Cover != nullptr) {
    SkBlitRow::SrcMask32(Dst, Src, Cover, N);
  } else {
    SkBlitRow::Copy32(Dst, Src, N);
  }
}

void Blitter::blitSolid(SkPMColor *Dst, int N, const uint8_t *Cover) {
  if (fMode == SkXfermode::kSrcOver_Mode) {
    if (Cover == nullptr) {
      SkBlitRow::Color32(Dst, fPMColor, N);
    } else {
      SkBlitRow::ColorMask32(Dst, Cover, fPMColor, N);
    }
    return;
  }
  if (Cover == nullptr) {
    SkBlitRow::Fill32(Dst, fPMColor, N);
    return;
  }
  sk_memset32(fSpan, fPMColor, N);
  SkBlitRow::SrcMask32(Dst, fSpan, Cover, N);
}

void Blitter::blitRect(const SkIRect &Rect) {
  SkIRect R = Rect;
  if (!R.intersect(fCtx.fClip)) {
    return;
  }
  if (static_cast<int64_t>(R.width()) * R.height() * 4 >= kBulkBytes && blitBulk(R)) {
    return;
  }
  for (int Y = R.fTop; Y < R.fBottom; ++Y) {
    blitH(R.fLeft, Y, R.width(), nullptr);
  }
}

// A large rectangle whose pixels are only replaced (the choices blitH makes,
// made once): a solid fill, or an opaque or source-mode copy of a bitmap's
// rows. False when the draw does something else.
bool Blitter::blitBulk(const SkIRect &R) {
  if (!fOk || fCtx.fClipMask != nullptr || fMode == SkXfermode::kDst_Mode) {
    return false;
  }
  const SkBitmap &Device = *fCtx.fDevice;
  if (fShader == nullptr) {
    if (fMode == SkXfermode::kSrcOver_Mode && SkGetPackedA32(fPMColor) != 255) {
      return false;
    }
    // Whole rows of a bitmap without padding are one run.
    if (R.width() == Device.width() && Device.rowBytes() == static_cast<int64_t>(R.width()) * 4) {
      SkBlitRow::BulkFill32(Device.getAddr32(R.fLeft, R.fTop), fPMColor,
                            static_cast<size_t>(R.width()) * static_cast<size_t>(R.height()));
      return true;
    }
    for (int Y = R.fTop; Y < R.fBottom; ++Y) {
      SkBlitRow::BulkFill32(Device.getAddr32(R.fLeft, Y), fPMColor, static_cast<size_t>(R.width()));
    }
    return true;
  }
  if (fFilter != nullptr || fAlpha != 255 || (fMode != SkXfermode::kSrc_Mode && !fSourceOpaque)) {
    return false;
  }
  for (int Y = R.fTop; Y < R.fBottom; ++Y) {
    if (const SkPMColor *Src = fShader->shadeDirect(R.fLeft, Y, R.width())) {
      SkBlitRow::BulkCopy32(Device.getAddr32(R.fLeft, Y), Src, R.width());
    } else {
      blitH(R.fLeft, Y, R.width(), nullptr);
    }
  }
  SkBlitRow::BulkDone();
  return true;
}

void Blitter::blitMask(const SkMask &Mask) {
  blitMasks(&Mask, 1);
}

void Blitter::blitMasks(const SkMask *Masks, int Count) {
  // Row by row across all the masks: the glyphs of a run share the device's
  // rows, which are then walked in memory order instead of one glyph's column
  // at a time. Where masks overlap, each pixel still sees them in order.
  for (; Count > kMaskBatch; Count -= kMaskBatch, Masks += kMaskBatch) {
    blitMasks(Masks, kMaskBatch);
  }
  SkIRect Clipped[kMaskBatch];
  int Top = fCtx.fClip.fBottom, Bottom = fCtx.fClip.fTop;
  for (int I = 0; I < Count; ++I) {
    Clipped[I] = Masks[I].fBounds;
    if (Masks[I].fImage == nullptr || !Clipped[I].intersect(fCtx.fClip)) {
      Clipped[I].setEmpty();
      continue;
    }
    Top = SkTMin(Top, Clipped[I].fTop);
    Bottom = SkTMax(Bottom, Clipped[I].fBottom);
  }
  // A solid colour over the masks (every glyph of plain text): blitH's checks
  // hold for every row, so the rows go straight to the row loop.
  bool Direct =
      fOk && fShader == nullptr && fCtx.fClipMask == nullptr && fMode == SkXfermode::kSrcOver_Mode;
  for (int Y = Top; Y < Bottom; ++Y) {
    for (int I = 0; I < Count; ++I) {
      const SkIRect &R = Clipped[I];
      if (Y < R.fTop || Y >= R.fBottom) {
        continue;
      }
      const SkMask &M = Masks[I];
      const uint8_t *Row =
          M.fImage + (Y - M.fBounds.fTop) * M.fRowBytes + (R.fLeft - M.fBounds.fLeft);
      if (Direct) {
        SkBlitRow::ColorMask32(fCtx.fDevice->getAddr32(R.fLeft, Y), Row, fPMColor, R.width());
      } else {
        blitH(R.fLeft, Y, R.width(), Row);
      }
    }
  }
}

// ---------------------------------------------------------------- polygons

bool Polygon::push(double X, double Y, bool Move) {
  if (fCount == fCapacity) {
    int Capacity = fCapacity == 0 ? 64 : fCapacity * 2;
    void *Grown = sk_realloc(fPoints, sizeof(Vertex) * fCount, sizeof(Vertex) * Capacity);
    if (Grown == nullptr) {
      fFailed = true;
      return false;
    }
    fPoints = static_cast<Vertex *>(Grown);
    fCapacity = Capacity;
  }
  if (Move || fContourStart < 0) {
    fContourStart = fCount;
    Move = true;
  }
  fPoints[fCount++] = {X, Y, Move, false};
  return true;
}

void Polygon::moveTo(double X, double Y) {
  push(X, Y, true);
}
void Polygon::lineTo(double X, double Y) {
  push(X, Y, false);
}
void Polygon::close() {
  if (fContourStart >= 0) {
    fPoints[fContourStart].fClosed = true;
  }
}

namespace {

double ControlLength(const SkPoint P[4], const SkMatrix &M) {
  SkPoint D[4];
  M.mapPoints(D, P, 4);
  double Length = 0;
  for (int I = 0; I < 3; ++I) {
    double Dx = D[I + 1].fX - D[I].fX, Dy = D[I + 1].fY - D[I].fY;
    Length += __builtin_sqrt(Dx * Dx + Dy * Dy);
  }
  return Length;
}

} // namespace

bool FlattenPath(const SkPath &Path, const SkMatrix &Matrix, Polygon *Out, double StepScale) {
  if (!Path.isValid()) {
    return false;
  }
  int PointIndex = 0;
  SkPoint Last = {0, 0};
  SkPoint Device;
  for (int V = 0; V < Path.countVerbs(); ++V) {
    switch (Path.getVerb(V)) {
    case SkPath::kMove_Verb:
      Last = Path.getPoint(PointIndex++);
      Matrix.mapXY(Last.fX, Last.fY, &Device);
      Out->moveTo(Device.fX, Device.fY);
      break;
    case SkPath::kLine_Verb:
      Last = Path.getPoint(PointIndex++);
      Matrix.mapXY(Last.fX, Last.fY, &Device);
      Out->lineTo(Device.fX, Device.fY);
      break;
    case SkPath::kCubic_Verb: {
      SkPoint P[4] = {Last, Path.getPoint(PointIndex), Path.getPoint(PointIndex + 1),
                      Path.getPoint(PointIndex + 2)};
      PointIndex += 3;
      // About one segment per two device pixels of curve keeps the error
      // far below a pixel for the radii the interface uses.
      int Steps = SkTPin(SkSaturateToInt(ControlLength(P, Matrix) * StepScale / 2.0) + 2, 2, 128);
      for (int S = 1; S <= Steps; ++S) {
        double T = static_cast<double>(S) / Steps, U = 1 - T;
        double A = U * U * U, B = 3 * U * U * T, C = 3 * U * T * T, D = T * T * T;
        double X = A * P[0].fX + B * P[1].fX + C * P[2].fX + D * P[3].fX;
        double Y = A * P[0].fY + B * P[1].fY + C * P[2].fY + D * P[3].fY;
        Matrix.mapXY(static_cast<SkScalar>(X), static_cast<SkScalar>(Y), &Device);
        Out->lineTo(Device.fX, Device.fY);
      }
      Last = P[3];
      break;
    }
    case SkPath::kClose_Verb:
      Out->close();
      break;
    default:
      break;
    }
  }
  return !Out->failed();
}

// ---------------------------------------------------------------- AGG glue

namespace {

// Clipping in double precision: geometry far outside the device is cut to
// the clip box before AGG turns it into fixed point.
typedef agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> Rasterizer;

bool Finite(double V) {
  return V - V == 0;
}

// A run of one coverage value, handed out in pieces of a fixed buffer.
template <class Sink> void SolidRun(Sink &Out, int X, int Y, int Count, uint8_t Cover) {
  uint8_t Run[256];
  sk_memset32(reinterpret_cast<uint32_t *>(Run), 0x01010101u * Cover, 64);
  while (Count > 0) {
    int N = SkTMin(Count, 256);
    Out.span(X, Y, N, Run);
    X += N;
    Count -= N;
  }
}

struct BlitSink {
  Blitter *fBlitter;
  void span(int X, int Y, int Count, const uint8_t *Covers) {
    fBlitter->blitH(X, Y, Count, Covers);
  }
  void solid(int X, int Y, int Count, uint8_t Cover) {
    if (Cover == 255) {
      fBlitter->blitH(X, Y, Count, nullptr);
    } else {
      SolidRun(*this, X, Y, Count, Cover);
    }
  }
};

struct MaskSink {
  SkMask *fMask;
  // The part of a span inside the mask, as a pointer into its row.
  uint8_t *clip(int &X, int Y, int &Count, int &Skip) const {
    const SkIRect &B = fMask->fBounds;
    Skip = 0;
    if (Y < B.fTop || Y >= B.fBottom) {
      return nullptr;
    }
    int X0 = SkTMax(X, B.fLeft), X1 = SkTMin(X + Count, B.fRight);
    if (X0 >= X1) {
      return nullptr;
    }
    Skip = X0 - X;
    X = X0;
    Count = X1 - X0;
    return fMask->fImage + (Y - B.fTop) * fMask->fRowBytes + (X0 - B.fLeft);
  }
  void span(int X, int Y, int Count, const uint8_t *Covers) {
    int Skip;
    if (uint8_t *Row = clip(X, Y, Count, Skip)) {
      sk_memcpy(Row, Covers + Skip, static_cast<size_t>(Count));
    }
  }
  void solid(int X, int Y, int Count, uint8_t Cover) {
    int Skip;
    if (uint8_t *Row = clip(X, Y, Count, Skip)) {
      for (int I = 0; I < Count; ++I) {
        Row[I] = Cover;
      }
    }
  }
};

struct CoverSink {
  CoverageFn fFn;
  void *fContext;
  void span(int X, int Y, int Count, const uint8_t *Covers) { fFn(fContext, X, Y, Count, Covers); }
  void solid(int X, int Y, int Count, uint8_t Cover) { SolidRun(*this, X, Y, Count, Cover); }
};

bool Feed(Rasterizer &Ras, const Polygon &Poly, double Shift) {
  for (int I = 0; I < Poly.count(); ++I) {
    if (!Finite(Poly.at(I).fX) || !Finite(Poly.at(I).fY)) {
      return false; // a draw with NaN or infinite coordinates draws nothing
    }
  }
  for (int I = 0; I < Poly.count(); ++I) {
    const Polygon::Vertex &V = Poly.at(I);
    if (V.fMove) {
      Ras.move_to_d(V.fX - Shift, V.fY - Shift);
    } else {
      Ras.line_to_d(V.fX - Shift, V.fY - Shift);
    }
  }
  return true;
}

template <class Sink>
bool Sweep(const Polygon &Poly, const SkIRect &Clip, bool AntiAlias, bool EvenOdd, Sink &Out) {
  if (Clip.isEmpty() || Poly.count() == 0) {
    return true;
  }
  bool Ok = true;
  {
    Rasterizer Ras;
    // Packed scanlines give runs of one coverage (the inside of a shape) as
    // one span, which the blitter fills with its row loops.
    agg::scanline_p8 Line;
    // A half-open box in pixel coordinates: AGG clips the geometry itself
    // here, so pixel Clip.fRight is never touched.
    Ras.clip_box(Clip.fLeft, Clip.fTop, Clip.fRight, Clip.fBottom);
    Ras.filling_rule(EvenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    // Without anti-aliasing a pixel is in when its centre is: coverage of at
    // least a half, with the geometry nudged up and left so that an edge
    // through a centre counts for the pixel below and right of it only.
    if (!AntiAlias) {
      Ras.gamma(agg::gamma_threshold(0.5));
    }
    if (Feed(Ras, Poly, AntiAlias ? 0.0 : 1.0 / 128) && Ras.rewind_scanlines()) {
      Line.reset(Ras.min_x(), Ras.max_x());
      // Every allocation of the draw has happened by now.
      if (SkAggTakeFailure()) {
        Ok = false;
      } else {
        while (Ras.sweep_scanline(Line)) {
          int Y = Line.y();
          unsigned Spans = Line.num_spans();
          agg::scanline_p8::const_iterator Span = Line.begin();
          for (; Spans > 0; --Spans, ++Span) {
            if (Span->len < 0) {
              Out.solid(Span->x, Y, -Span->len, *Span->covers);
            } else {
              Out.span(Span->x, Y, Span->len, Span->covers);
            }
          }
        }
      }
    }
  }
  if (SkAggTakeFailure()) {
    Ok = false;
  }
  return Ok;
}

} // namespace

bool FillPolygon(const Polygon &Poly, const SkIRect &Clip, bool AntiAlias, bool EvenOdd,
                 Blitter &Out) {
  BlitSink Sink = {&Out};
  return Sweep(Poly, Clip, AntiAlias, EvenOdd, Sink);
}

bool FillPolygonToMask(const Polygon &Poly, bool AntiAlias, bool EvenOdd, SkMask *Mask) {
  MaskSink Sink = {Mask};
  return Sweep(Poly, Mask->fBounds, AntiAlias, EvenOdd, Sink);
}

bool FillPolygonCoverage(const Polygon &Poly, const SkIRect &Clip, bool AntiAlias, CoverageFn Fn,
                         void *Context) {
  CoverSink Sink = {Fn, Context};
  return Sweep(Poly, Clip, AntiAlias, false, Sink);
}

bool PolygonBounds(const Polygon &Poly, SkIRect *Bounds) {
  if (Poly.count() == 0) {
    return false;
  }
  double L = Poly.at(0).fX, R = L, T = Poly.at(0).fY, B = T;
  // NaN compares false everywhere; SkSaturateToInt below turns it into 0.
  for (int I = 1; I < Poly.count(); ++I) {
    L = SkTMin(L, Poly.at(I).fX);
    R = SkTMax(R, Poly.at(I).fX);
    T = SkTMin(T, Poly.at(I).fY);
    B = SkTMax(B, Poly.at(I).fY);
  }
  // Far-off geometry is clipped anyway; keep the integers sane.
  const double Limit = 1 << 28;
  L = SkTPin(L, -Limit, Limit);
  R = SkTPin(R, -Limit, Limit);
  T = SkTPin(T, -Limit, Limit);
  B = SkTPin(B, -Limit, Limit);
  Bounds->set(SkSaturateToInt(__builtin_floor(L)), SkSaturateToInt(__builtin_floor(T)),
              SkSaturateToInt(__builtin_ceil(R)) + 1, SkSaturateToInt(__builtin_ceil(B)) + 1);
  return true;
}

} // namespace SkDrawInternal
