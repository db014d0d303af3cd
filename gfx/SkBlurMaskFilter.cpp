#include "gfx/SkBlurMaskFilter.h"

#include "gfx/SkColor.h"

namespace {

// Three passes of a box of radius r approximate a Gaussian; radius / sqrt(3)
// per pass gives a reach of about the radius times sqrt(3), Skia's high quality.
// Beyond 128 pixels a box blur gains nothing a caller could see.
constexpr int kMaxBoxRadius = 128;

int BoxRadiusFor(SkScalar Radius) {
  int Box = SkScalarRound(Radius * 0.57735f);
  return SkTPin(Box, 1, kMaxBoxRadius);
}

// The same box down every column at once, row by row, so that memory is
// walked in order. Sums holds one running total per column.
void BoxPassColumns(const uint8_t *Src, uint8_t *Dst, int W, int H, int R, uint32_t *Sums) {
  uint32_t Scale = (1u << 24) / static_cast<uint32_t>(2 * R + 1);
  for (int X = 0; X < W; ++X) {
    Sums[X] = 0;
  }
  for (int Y = 0; Y < R && Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      Sums[X] += Src[Y * W + X];
    }
  }
  for (int Y = 0; Y < H; ++Y) {
    int In = Y + R, Out = Y - R - 1;
    // One walk per row: the row entering the box, the row leaving it, the result.
    const uint8_t *Entering = In < H ? Src + In * W : nullptr;
    const uint8_t *Leaving = Out >= 0 ? Src + Out * W : nullptr;
    uint8_t *D = Dst + Y * W;
    for (int X = 0; X < W; ++X) {
      uint32_t Sum = Sums[X];
      if (Entering != nullptr) {
        Sum += Entering[X];
      }
      if (Leaving != nullptr) {
        Sum -= Leaving[X];
      }
      Sums[X] = Sum;
      D[X] = static_cast<uint8_t>((Sum * Scale + (1u << 23)) >> 24);
    }
  }
}

// Dst (H x W) = Src (W x H) transposed, in small tiles to stay in cache.
void Transpose(const uint8_t *Src, uint8_t *Dst, int W, int H) {
  const int Tile = 16;
  for (int Y0 = 0; Y0 < H; Y0 += Tile) {
    for (int X0 = 0; X0 < W; X0 += Tile) {
      int Y1 = SkTMin(Y0 + Tile, H), X1 = SkTMin(X0 + Tile, W);
      for (int Y = Y0; Y < Y1; ++Y) {
        for (int X = X0; X < X1; ++X) {
          Dst[X * H + Y] = Src[Y * W + X];
        }
      }
    }
  }
}

class SkBlurMaskFilterImpl : public SkMaskFilter {
public:
  SkBlurMaskFilterImpl(SkScalar Radius, SkBlurMaskFilter::BlurStyle Style, uint32_t Flags)
      : fRadius(Radius), fStyle(Style), fFlags(Flags) {}

  bool filterMask(SkMask *Dst, const SkMask &Src, const SkMatrix &Matrix,
                  SkIPoint *Margin) override {
    int Box = BoxRadiusFor(deviceRadius(Matrix));
    if (Margin != nullptr) {
      Margin->set(3 * Box, 3 * Box);
    }
    return SkBlurMask_Blur(Dst, Src, Box, fStyle);
  }

  SkIPoint getMargin(const SkMatrix &Matrix) override {
    int Reach = 3 * BoxRadiusFor(deviceRadius(Matrix));
    return {Reach, Reach};
  }

private:
  SkScalar deviceRadius(const SkMatrix &Matrix) const {
    if (fFlags & SkBlurMaskFilter::kIgnoreTransform_BlurFlag) {
      return fRadius;
    }
    SkPoint V[2] = {{fRadius, 0}, {0, fRadius}};
    Matrix.mapVectors(V, V, 2);
    SkScalar A = SkScalarSqrt(V[0].fX * V[0].fX + V[0].fY * V[0].fY);
    SkScalar B = SkScalarSqrt(V[1].fX * V[1].fX + V[1].fY * V[1].fY);
    return SkScalarHalf(A + B);
  }

  SkScalar fRadius;
  SkBlurMaskFilter::BlurStyle fStyle;
  uint32_t fFlags;
};

} // namespace

bool SkBlurMask_Blur(SkMask *Dst, const SkMask &Src, int R, SkBlurMaskFilter::BlurStyle Style) {
  int Pad = 3 * R;
  Dst->fFormat = SkMask::kA8_Format;
  Dst->fBounds = Src.fBounds;
  Dst->fBounds.outset(Pad, Pad);
  Dst->fImage = nullptr;
  int W = Dst->fBounds.width(), H = Dst->fBounds.height();
  if (Src.fImage == nullptr || Src.fBounds.isEmpty() || W <= 0 || H <= 0) {
    return false;
  }
  size_t Size = sk_safe_mul(static_cast<size_t>(W), static_cast<size_t>(H), 0x7FFFFFFF);
  uint8_t *Scratch = Size != 0 ? static_cast<uint8_t *>(sk_calloc(Size)) : nullptr;
  uint32_t *Sums = static_cast<uint32_t *>(sk_malloc(sizeof(uint32_t) * SkTMax(W, H)));
  if (Scratch == nullptr || Sums == nullptr || !Dst->allocImage()) {
    sk_free(Scratch);
    sk_free(Sums);
    return false;
  }
  uint8_t *A = Dst->fImage, *B = Scratch;
  for (int Y = 0; Y < Src.fBounds.height(); ++Y) {
    sk_memcpy(A + (Y + Pad) * W + Pad, Src.fImage + Y * Src.fRowBytes, Src.fBounds.width());
  }
  // The row passes run as column passes over the transposed mask: all
  // columns then advance together, which the compiler vectorises.
  Transpose(A, B, W, H);
  BoxPassColumns(B, A, H, W, R, Sums);
  BoxPassColumns(A, B, H, W, R, Sums);
  BoxPassColumns(B, A, H, W, R, Sums);
  Transpose(A, B, H, W);
  BoxPassColumns(B, A, W, H, R, Sums);
  BoxPassColumns(A, B, W, H, R, Sums);
  BoxPassColumns(B, A, W, H, R, Sums);
  sk_free(Sums);
  sk_free(Scratch);
  if (Style == SkBlurMaskFilter::kNormal_BlurStyle) {
    return true;
  }
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      int Sx = X - Pad, Sy = Y - Pad;
      unsigned S = (Sx >= 0 && Sy >= 0 && Sx < Src.fBounds.width() && Sy < Src.fBounds.height())
                       ? Src.fImage[Sy * Src.fRowBytes + Sx]
                       : 0;
      uint8_t &D = A[Y * W + X];
      switch (Style) {
      case SkBlurMaskFilter::kSolid_BlurStyle:
        D = static_cast<uint8_t>(S + SkMulDiv255Round(D, 255 - S));
        break;
      case SkBlurMaskFilter::kOuter_BlurStyle:
        D = static_cast<uint8_t>(SkMulDiv255Round(D, 255 - S));
        break;
      case SkBlurMaskFilter::kInner_BlurStyle:
        D = static_cast<uint8_t>(SkMulDiv255Round(D, S));
        break;
      default:
        break;
      }
    }
  }
  return true;
}

SkMaskFilter *SkBlurMaskFilter::Create(SkScalar Radius, BlurStyle Style, uint32_t Flags) {
  if (!(Radius > 0) || Style < kNormal_BlurStyle || Style >= kBlurStyleCount) {
    return nullptr;
  }
  return SkNew<SkBlurMaskFilterImpl>(Radius, Style, Flags);
}
