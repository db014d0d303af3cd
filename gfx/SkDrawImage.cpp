// Bitmaps and glyphs: both are sampled through the inverse of the total
// matrix, with fast paths for the unscaled, unrotated case.
#include "gfx/SkBlitRow.h"
#include "gfx/SkColorFilter.h"
#include "gfx/SkDrawInternal.h"
#include "gfx/SkGlyphCache.h"
#include "gfx/SkMaskFilter.h"
#include "gfx/SkShader.h"
#include "gfx/SkUtils.h"

using namespace SkDrawInternal;

// Defaults of the effect interfaces.
void SkShader::setLocalMatrix(const SkMatrix &Matrix) {
  fLocalMatrix = Matrix;
  // An identity matrix counts as none: getLocalMatrix() then returns false, and setContext() skips
  // the extra concatenation.
  fHasLocalMatrix = !Matrix.isIdentity();
}
bool SkShader::getLocalMatrix(SkMatrix *Matrix) const {
  if (Matrix != nullptr) {
    *Matrix = fLocalMatrix;
  }
  return fHasLocalMatrix;
}
void SkShader::resetLocalMatrix() {
  fLocalMatrix.reset();
  fHasLocalMatrix = false;
}
bool SkShader::setContext(const SkBitmap &, const SkPaint &, const SkMatrix &Matrix) {
  SkMatrix Total = Matrix;
  if (fHasLocalMatrix) {
    // The local matrix goes in first, so a point passes through it and then through Matrix. The
    // inverse takes device pixels back to the shader's own space, and a total that can't be
    // inverted makes the call return false.
    Total.preConcat(fLocalMatrix);
  }
  return Total.invert(&fTotalInverse);
}
void SkShader::shadeSpan(int, int, SkPMColor Dst[], int Count) {
  sk_memset32(Dst, 0, Count);
}
const SkPMColor *SkShader::shadeDirect(int, int, int) {
  return nullptr;
}

void SkColorFilter::filterSpan(const SkPMColor Src[], int Count, SkPMColor Result[]) {
  // A caller may filter in place by passing the same array twice, and the copy is then skipped.
  if (Result != Src) {
    sk_memcpy(Result, Src, sizeof(SkPMColor) * Count);
  }
}

bool SkMaskFilter::filterMask(SkMask *, const SkMask &, const SkMatrix &, SkIPoint *) {
  // DrawGlyphMask() takes false to mean that there is nothing to draw, so a filter that keeps this
  // default makes the glyph vanish rather than appear unfiltered.
  return false;
}
SkIPoint SkMaskFilter::getMargin(const SkMatrix &) {
  return {0, 0};
}

namespace {

// Nearest-neighbour samples of a source rectangle of a 32-bit bitmap.
class BitmapSampler : public SkShader {
public:
  // Bitmap is kept by reference and must outlive the sampler. Src must be non-empty and inside the
  // bitmap, and Dst non-empty, since setContext() divides by its width and height.
  // DrawBitmapRect() checks these before it builds one.
  BitmapSampler(const SkBitmap &Bitmap, const SkIRect &Src, const SkRect &Dst)
      : fBitmap(Bitmap), fSrc(Src), fDst(Dst), fDirect(false), fFilter(false), fDx(0), fDy(0) {}

  bool setContext(const SkBitmap &, const SkPaint &Paint, const SkMatrix &Matrix) override {
    fFilter = Paint.isFilterBitmap();
    SkMatrix Inverse;
    if (!Matrix.invert(&Inverse)) {
      return false;
    }
    // Source pixels per local unit. With a source of 10..30 and a destination of 100..140, Sx is
    // 20 / 40 = 0.5 and the offset is 10 - 100 x 0.5 = -40, so local 100 lands on 10 and local 140
    // on 30.
    SkScalar Sx = fSrc.width() / fDst.width();
    SkScalar Sy = fSrc.height() / fDst.height();
    SkMatrix SrcFromLocal;
    SrcFromLocal.setAll(Sx, 0, fSrc.fLeft - fDst.fLeft * Sx, 0, Sy, fSrc.fTop - fDst.fTop * Sy);
    // Device to local by Inverse, then local to source, so the shading methods need one matrix for
    // each pixel.
    fMap.setConcat(SrcFromLocal, Inverse);
    double Tx = fMap[SkMatrix::kMTransX], Ty = fMap[SkMatrix::kMTransY];
    // Rows can be handed out straight from the bitmap when one device pixel steps exactly one
    // source pixel and the offset is whole; a fractional offset or any scale or skew needs
    // shadeSpan().
    fDirect = !fFilter && fMap[SkMatrix::kMScaleX] == 1 && fMap[SkMatrix::kMScaleY] == 1 &&
              fMap[SkMatrix::kMSkewX] == 0 && fMap[SkMatrix::kMSkewY] == 0 &&
              Tx == __builtin_floor(Tx) && Ty == __builtin_floor(Ty);
    fDx = static_cast<int>(Tx);
    fDy = static_cast<int>(Ty);
    return true;
  }

  const SkPMColor *shadeDirect(int X, int Y, int Count) override {
    if (!fDirect) {
      return nullptr;
    }
    int U = X + fDx, V = Y + fDy;
    // The whole run has to lie in the source rectangle, as a returned pointer has no way to repeat
    // edge pixels. A run that sticks out gets NULL here, while shadeSpan() clamps it.
    if (V < fSrc.fTop || V >= fSrc.fBottom || U < fSrc.fLeft || U + Count > fSrc.fRight) {
      return nullptr;
    }
    return fBitmap.getAddr32(U, V);
  }

  void shadeSpan(int X, int Y, SkPMColor Dst[], int Count) override {
    // Samples are taken at pixel centres, hence the 0.5. With scale 0.5 and offset -40, X = 101
    // gives 50.75 - 40 = 10.75, which reads source column 10.
    double U = fMap[SkMatrix::kMScaleX] * (X + 0.5) + fMap[SkMatrix::kMSkewX] * (Y + 0.5) +
               fMap[SkMatrix::kMTransX];
    double V = fMap[SkMatrix::kMSkewY] * (X + 0.5) + fMap[SkMatrix::kMScaleY] * (Y + 0.5) +
               fMap[SkMatrix::kMTransY];
    // Y is fixed along a span, so a step of one pixel in X adds just the matrix's first column.
    double Du = fMap[SkMatrix::kMScaleX], Dv = fMap[SkMatrix::kMSkewY];
    if (fFilter) {
      for (int I = 0; I < Count; ++I, U += Du, V += Dv) {
        // Source pixel centres lie at halves; taking 0.5 off puts them on whole numbers, so the
        // fraction becomes the weight. 10.75 turns into 10.25: columns 10 and 11, with weight 64
        // of 256 on column 11.
        Dst[I] = bilinear(U - 0.5, V - 0.5);
      }
      return;
    }
    for (int I = 0; I < Count; ++I) {
      int Iu = Clamp(U, fSrc.fLeft, fSrc.fRight - 1);
      int Iv = Clamp(V, fSrc.fTop, fSrc.fBottom - 1);
      Dst[I] = *fBitmap.getAddr32(Iu, Iv);
      U += Du;
      V += Dv;
    }
  }

  bool isOpaque() const override { return fBitmap.isOpaque(); }

private:
  // P + (Q - P) x W / 256 per channel, rounded; equal inputs come out unchanged.
  static SkPMColor Lerp(SkPMColor P, SkPMColor Q, unsigned W) {
    // Two channels are worked on at once, 16 bits apart. The largest sum is 255 x 256 + 128 =
    // 65408, which fits in 16 bits, so nothing carries into the neighbouring channel.
    const uint32_t M = 0x00FF00FF;
    uint32_t Rb = (((P & M) * (256 - W) + (Q & M) * W + 0x00800080) >> 8) & M;
    // Alpha and green were shifted down before the multiplication, so their results already stand
    // in the high bytes and are masked without another shift.
    uint32_t Ag = ((((P >> 8) & M) * (256 - W) + ((Q >> 8) & M) * W + 0x00800080)) & ~M;
    return Rb | Ag;
  }

  // The four pixels around (U, V), edges repeated, weighted in 1/256ths.
  SkPMColor bilinear(double U, double V) const {
    double Fu = __builtin_floor(U), Fv = __builtin_floor(V);
    unsigned Wu = static_cast<unsigned>((U - Fu) * 256), Wv = static_cast<unsigned>((V - Fv) * 256);
    if (!(U == U) || !(V == V)) {
      Wu = Wv = 0;
    }
    // Each neighbour is clamped by itself. At an edge both become the same pixel, which Lerp()
    // returns unchanged, and pixels outside the source rectangle never bleed in.
    int X0 = Clamp(Fu, fSrc.fLeft, fSrc.fRight - 1),
        X1 = Clamp(Fu + 1, fSrc.fLeft, fSrc.fRight - 1);
    int Y0 = Clamp(Fv, fSrc.fTop, fSrc.fBottom - 1),
        Y1 = Clamp(Fv + 1, fSrc.fTop, fSrc.fBottom - 1);
    SkPMColor A = *fBitmap.getAddr32(X0, Y0), B = *fBitmap.getAddr32(X1, Y0);
    SkPMColor C = *fBitmap.getAddr32(X0, Y1), D = *fBitmap.getAddr32(X1, Y1);
    return Lerp(Lerp(A, B, Wu), Lerp(C, D, Wu), Wv);
  }

  static int Clamp(double V, int Lo, int Hi) {
    double F = __builtin_floor(V);
    // Written as a negated test so that NaN, which fails every comparison, also ends at Lo. Both
    // limits are tested before the cast, which therefore sees values from Lo to Hi.
    if (!(F >= Lo)) {
      return Lo;
    }
    if (F > Hi) {
      return Hi;
    }
    return static_cast<int>(F);
  }

  const SkBitmap &fBitmap;
  SkIRect fSrc;
  SkRect fDst;
  SkMatrix fMap;
  bool fDirect;
  bool fFilter;
  int fDx, fDy;
};

void AddQuad(Polygon *Poly, const SkMatrix &M, const SkRect &R) {
  SkPoint P[4] = {
      {R.fLeft, R.fTop}, {R.fRight, R.fTop}, {R.fRight, R.fBottom}, {R.fLeft, R.fBottom}};
  // The corners are mapped one by one, not as a rectangle, to keep rotation and skew. They run
  // around the edge in order, so the outline doesn't cross itself.
  M.mapPoints(P, 4);
  Poly->moveTo(P[0].fX, P[0].fY);
  for (int I = 1; I < 4; ++I) {
    Poly->lineTo(P[I].fX, P[I].fY);
  }
  Poly->close();
}

bool IsTranslateOnly(const SkMatrix &M) {
  // Identity passes too, since it has no type bits set.
  return (M.getType() & ~static_cast<unsigned>(SkMatrix::kTranslate_Mask)) == 0;
}

// A glyph (or any A8 mask in local coordinates) under a general matrix:
// coverage of the mapped rectangle times a bilinear sample of the mask.
struct TransformedMask {
  Blitter *fBlitter;
  const SkMask *fMask; ///< bounds in local pixels
  SkMatrix fInverse;   ///< device to local
  // Scratch of 256 bytes owned by DrawMaskTransformed(); Span() must not write more than that at a
  // time.
  uint8_t *fCover;

  uint8_t sample(double U, double V) const {
    U -= 0.5;
    V -= 0.5;
    double Fu = __builtin_floor(U), Fv = __builtin_floor(V);
    int X = SkSaturateToInt(Fu), Y = SkSaturateToInt(Fv);
    double Au = U - Fu, Av = V - Fv;
    double A = fMask->getAlpha(X, Y), B = fMask->getAlpha(X + 1, Y);
    double C = fMask->getAlpha(X, Y + 1), D = fMask->getAlpha(X + 1, Y + 1);
    double Top = A + (B - A) * Au, Bottom = C + (D - C) * Au;
    // The weights are fractions that sum to one, so the result stays within 0..255; the 0.5 makes
    // the truncating cast round.
    return static_cast<uint8_t>(Top + (Bottom - Top) * Av + 0.5);
  }

  static void Span(void *Context, int X, int Y, int Count, const uint8_t *Covers) {
    TransformedMask *Self = static_cast<TransformedMask *>(Context);
    const SkMatrix &M = Self->fInverse;
    int Done = 0;
    while (Done < Count) {
      // Long spans are cut to fit fCover: a Count of 600 goes out as 256, 256 and 88. Covers is
      // indexed from the span's start, fCover from the piece's start.
      int N = SkTMin(Count - Done, 256);
      for (int I = 0; I < N; ++I) {
        double Px = X + Done + I + 0.5, Py = Y + 0.5;
        double U = M[SkMatrix::kMScaleX] * Px + M[SkMatrix::kMSkewX] * Py + M[SkMatrix::kMTransX];
        double V = M[SkMatrix::kMSkewY] * Px + M[SkMatrix::kMScaleY] * Py + M[SkMatrix::kMTransY];
        // Edge coverage of the quad times the mask's own coverage: 128 and 128 give 64.
        Self->fCover[I] =
            static_cast<uint8_t>(SkMulDiv255Round(Self->sample(U, V), Covers[Done + I]));
      }
      Self->fBlitter->blitH(X + Done, Y, N, Self->fCover);
      Done += N;
    }
  }
};

void DrawMaskTransformed(const SkDrawContext &Ctx, const SkMask &Mask, const SkPaint &Paint) {
  TransformedMask T = {nullptr, &Mask, SkMatrix(), nullptr};
  if (!Ctx.fMatrix.invert(&T.fInverse)) {
    return;
  }
  uint8_t Cover[256];
  T.fCover = Cover;
  Blitter B(Ctx, Paint);
  if (!B.ok()) {
    return;
  }
  T.fBlitter = &B;
  SkRect Local = SkRect::Make(Mask.fBounds);
  // A bilinear sample still picks up an edge pixel half a pixel outside the mask's bounds. The
  // wider quad leaves room for that soft edge, which would otherwise be cut off.
  Local.outset(1, 1);
  Polygon Poly;
  AddQuad(&Poly, Ctx.fMatrix, Local);
  if (!Poly.failed()) {
    FillPolygonCoverage(Poly, Ctx.fClip, true, TransformedMask::Span, &T);
  }
}

// The glyph's mask, through the paint's mask filter when it has one.
void DrawGlyphMask(const SkDrawContext &Ctx, const SkMask &Glyph, const SkPaint &Paint,
                   bool Device) {
  SkMask Filtered = {nullptr, SkIRect::MakeEmpty(), 0, SkMask::kA8_Format};
  const SkMask *Use = &Glyph;
  SkIPoint Margin;
  SkMaskFilter *Filter = Paint.getMaskFilter();
  if (Filter != nullptr) {
    if (!Filter->filterMask(&Filtered, Glyph, Ctx.fMatrix, &Margin)) {
      return;
    }
    Use = &Filtered;
  }
  SkPaint Plain(Paint);
  // The filter has already been applied to the mask, so the copy of the paint drops it to keep the
  // draw below from applying it again.
  Plain.setMaskFilter(nullptr);
  // The mask's bounds are device pixels when Device is set, and local ones that still need the
  // matrix when it is not.
  if (Device) {
    SkDraw::DrawMask(Ctx, *Use, Plain);
  } else {
    DrawMaskTransformed(Ctx, *Use, Plain);
  }
  Filtered.freeImage();
}

} // namespace

namespace SkDraw {

void DrawBitmapRect(const SkDrawContext &Ctx, const SkBitmap &Bitmap, const SkIRect *Src,
                    const SkRect &Dst, const SkPaint *Paint) {
  // The sampler reads pixels through getAddr32(), so other configurations are turned away.
  if (Bitmap.config() != SkBitmap::kARGB_8888_Config || Bitmap.isNull() || Dst.isEmpty()) {
    return;
  }
  SkIRect From;
  Bitmap.getBounds(&From);
  // Src is cut to the bitmap but Dst is not cut to match: for a bitmap 10 wide, a Src of 5..15
  // becomes 5..10, stretched over all of Dst.
  if (Src != nullptr && !From.intersect(*Src)) {
    return;
  }
  SkPaint Default;
  const SkPaint &Use = Paint != nullptr ? *Paint : Default;
  SkPaint Plain(Use);
  // The sampler supplies the colours in place of the paint's shader, and the fill style keeps a
  // stroke paint from outlining Dst.
  Plain.setShader(nullptr);
  Plain.setMaskFilter(nullptr);
  Plain.setStyle(SkPaint::kFill_Style);
  BitmapSampler Sampler(Bitmap, From, Dst);
  if (Ctx.fMatrix.rectStaysRect()) {
    SkRect Device;
    Ctx.fMatrix.mapRect(&Device, Dst);
    SkIRect Pixels;
    Device.round(&Pixels);
    // A rectangle with whole edges has no partly covered pixels, so even an anti-aliased paint can
    // take the plain blit. An edge at 10.25 is rounded to 10 without anti-aliasing, and goes to
    // the polygon fill with it.
    bool Whole = Device == SkRect::Make(Pixels);
    if (!Use.isAntiAlias() || Whole) {
      Blitter B(Ctx, Plain, &Sampler);
      if (B.ok()) {
        B.blitRect(Pixels);
      }
      return;
    }
  }
  Polygon Poly;
  AddQuad(&Poly, Ctx.fMatrix, Dst);
  FillDeviceWith(Ctx, Poly, Plain, &Sampler);
}

// The blitter's own choices for such a bitmap, made once for the rectangle: an
// opaque one at full alpha is copied, anything else blended after scaling the
// source by the alpha, and the one colour scaled once gives the same pixels.
bool DrawSolidBitmapRect(const SkDrawContext &Ctx, const SkIRect &Dst, SkPMColor Color, bool Opaque,
                         unsigned Alpha) {
  if (!Ctx.fMatrix.isIdentity() || Ctx.fClipMask != nullptr) {
    return false;
  }
  SkIRect R = Dst;
  // An empty intersection still returns true: the draw is complete, and the caller has nothing to
  // fall back for.
  if (!R.intersect(Ctx.fClip)) {
    return true;
  }
  SkPMColor Source = Alpha >= 255 ? Color : SkAlphaMulQ(Color, SkAlpha255To256(Alpha));
  for (int Y = R.fTop; Y < R.fBottom; ++Y) {
    // R was cut to fClip, which lies within the device, so the row's R.width() pixels do too.
    SkPMColor *Row = Ctx.fDevice->getAddr32(R.fLeft, Y);
    if (Opaque && Alpha >= 255) {
      SkBlitRow::Fill32(Row, Source, R.width());
    } else {
      SkBlitRow::Color32(Row, Source, R.width());
    }
  }
  return true;
}

void DrawText(const SkDrawContext &Ctx, const void *Text, size_t ByteLength, SkScalar X, SkScalar Y,
              const SkPaint &Paint) {
  if (Text == nullptr || ByteLength == 0) {
    return;
  }
  // Auto holds the cache until the function returns. The batched masks point into glyph images of
  // that cache, so the last batch has to go out before then.
  SkAutoGlyphCache Auto(Paint, &Ctx.fMatrix);
  SkGlyphCache *Cache = Auto.getCache();
  if (Cache == nullptr) {
    return;
  }
  if (Paint.getTextAlign() != SkPaint::kLeft_Align) {
    SkScalar Width = Paint.measureText(Text, ByteLength);
    // Alignment moves the start of the run in local units, before the matrix: at X = 100 and a
    // width of 80, centred text starts at 60 and right-aligned text at 20.
    X -= Paint.getTextAlign() == SkPaint::kCenter_Align ? SkScalarHalf(Width) : Width;
  }
  bool Device = IsTranslateOnly(Ctx.fMatrix);
  SkPaint Fill(Paint);
  Fill.setStyle(SkPaint::kFill_Style);
  // Plain glyphs on whole pixels share one blitter: the paint is the same for
  // every glyph of the run, and the glyph's mask is all a draw needs.
  bool Direct = Device && Fill.getMaskFilter() == nullptr;
  Blitter Shared(Ctx, Fill);
  // Shared matters just for the direct route; the other one goes through DrawGlyphMask(), which
  // doesn't use it.
  if (Direct && !Shared.ok()) {
    return;
  }
  SkMask Batch[Blitter::kMaskBatch];
  int Batched = 0;
  SkTextIter Iter(Text, ByteLength, Paint.getTextEncoding());
  // The pen keeps its fraction, and rounding is done on a copy for each glyph, so errors don't add
  // up: from 0, advances of 10.4 place glyphs at 0, 10 and 21.
  SkFixed Pen = 0;
  SkUnichar Char;
  while (Iter.next(&Char)) {
    const SkGlyph &Glyph = Paint.getTextEncoding() == SkPaint::kGlyphID_TextEncoding
                               ? Cache->getGlyphIDMetrics(static_cast<SkGlyphID>(Char))
                               : Cache->getUnicharMetrics(Char);
    // A glyph without width, or one whose image can't be had, draws nothing but still moves the
    // pen below.
    const void *Image = Glyph.fWidth > 0 ? Cache->findImage(Glyph) : nullptr;
    if (Image != nullptr) {
      SkMask Mask = {static_cast<uint8_t *>(const_cast<void *>(Image)), SkIRect::MakeEmpty(),
                     Glyph.fRowBytes, SkMask::kA8_Format};
      if (Device) {
        // Glyphs sit on whole pixels: the pen position rounded, as hinting assumes.
        SkPoint Origin;
        Ctx.fMatrix.mapXY(X + SkFixedToScalar(Pen), Y, &Origin);
        int Ox = SkScalarFloor(Origin.fX + 0.5f), Oy = SkScalarFloor(Origin.fY + 0.5f);
        Mask.fBounds.setXYWH(Ox + Glyph.fLeft, Oy + Glyph.fTop, Glyph.fWidth, Glyph.fHeight);
      } else {
        // Rounded in local units here, as the matrix is applied later, when DrawMaskTransformed()
        // maps the mask.
        int Ox = SkScalarFloor(X + SkFixedToScalar(Pen) + 0.5f), Oy = SkScalarFloor(Y + 0.5f);
        Mask.fBounds.setXYWH(Ox + Glyph.fLeft, Oy + Glyph.fTop, Glyph.fWidth, Glyph.fHeight);
      }
      if (Direct) {
        // Glyph images stay put while the cache is held, so a run goes out
        // in batches.
        Batch[Batched++] = Mask;
        // Sent as soon as it is full, so the next glyph has room at index 0.
        if (Batched == Blitter::kMaskBatch) {
          Shared.blitMasks(Batch, Batched);
          Batched = 0;
        }
      } else {
        DrawGlyphMask(Ctx, Mask, Fill, Device);
      }
    }
    Pen += Glyph.fAdvanceX;
  }
  // Sends the rest of a run whose glyph count isn't a multiple of kMaskBatch.
  if (Batched > 0) {
    Shared.blitMasks(Batch, Batched);
  }
}

} // namespace SkDraw
