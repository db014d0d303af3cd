/*
 * Shades a radial gradient by table lookup. CreateRadial checks its arguments, then the
 * constructor copies the stops and buildCache turns them into 256 premultiplied colours. After
 * that shadeSpan only maps each pixel back through the inverse matrix, measures its distance from
 * the centre and picks an entry, so changing a stop later would need the table rebuilt.
 */
#include "gfx/SkGradientShader.h"

namespace {

constexpr int kMaxStops = 8;
constexpr int kCacheSize = 256;

class SkRadialGradient : public SkShader {
public:
  SkRadialGradient(const SkPoint &Center, SkScalar Radius, const SkColor Colors[],
                   const SkScalar Pos[], int Count)
      : fCenter(Center), fRadius(Radius), fOpaque(true) {
    for (int I = 0; I < Count; ++I) {
      fColors[I] = Colors[I];
      // Count - 1 cannot be zero because CreateRadial demands two colours; three colours without
      // positions land at 0, 0.5 and 1.
      fPos[I] = Pos != nullptr ? SkTPin(Pos[I], 0.0f, 1.0f) : SkIntToScalar(I) / (Count - 1);
      fOpaque &= SkColorGetA(Colors[I]) == 255;
    }
    fCount = Count;
    buildCache();
  }

  bool setContext(const SkBitmap &Device, const SkPaint &Paint, const SkMatrix &Matrix) override {
    return SkShader::setContext(Device, Paint, Matrix);
  }

  void shadeSpan(int X, int Y, SkPMColor Dst[], int Count) override {
    const SkMatrix &M = getTotalInverse();
    // Sampling is at pixel centres, hence the half.
    double Px = X + 0.5, Py = Y + 0.5;
    double U = M[SkMatrix::kMScaleX] * Px + M[SkMatrix::kMSkewX] * Py + M[SkMatrix::kMTransX];
    double V = M[SkMatrix::kMSkewY] * Px + M[SkMatrix::kMScaleY] * Py + M[SkMatrix::kMTransY];
    double Du = M[SkMatrix::kMScaleX], Dv = M[SkMatrix::kMSkewY];
    double Inv = 1.0 / fRadius;
    for (int I = 0; I < Count; ++I) {
      double Dx = U - fCenter.fX, Dy = V - fCenter.fY;
      // T is the distance as a fraction of the radius; 0.5 gives 127.5 + 0.5, so entry 128.
      double T = __builtin_sqrt(Dx * Dx + Dy * Dy) * Inv;
      // The table's last entry is the last stop itself: clamping reaches it.
      int Index = !(T < 1.0) ? kCacheSize - 1 : static_cast<int>(T * (kCacheSize - 1) + 0.5);
      Dst[I] = fCache[Index];
      U += Du;
      V += Dv;
    }
  }

  bool isOpaque() const override { return fOpaque; }

private:
  void buildCache() {
    for (int I = 0; I < kCacheSize; ++I) {
      SkScalar T = SkIntToScalar(I) / (kCacheSize - 1);
      int Stop = 0;
      // Stopping at fCount - 2 keeps Stop + 1 a valid stop, even for T = 1.
      while (Stop + 2 < fCount && T > fPos[Stop + 1]) {
        ++Stop;
      }
      SkScalar Span = fPos[Stop + 1] - fPos[Stop];
      // Two stops at one position make a hard edge: F becomes 0 or 1 instead of dividing by zero.
      SkScalar F = Span > 0 ? SkTPin((T - fPos[Stop]) / Span, 0.0f, 1.0f) : (T >= fPos[Stop + 1]);
      SkColor A = fColors[Stop], B = fColors[Stop + 1];
      // The difference is taken in floating point because Q may be below P: 200 to 100 at F = 0.25
      // gives 175, where unsigned subtraction would wrap.
      auto Mix = [F](unsigned P, unsigned Q) {
        return static_cast<unsigned>(SkScalarRound(P + (SkIntToScalar(Q) - SkIntToScalar(P)) * F));
      };
      fCache[I] = SkPremultiplyARGBInline(
          Mix(SkColorGetA(A), SkColorGetA(B)), Mix(SkColorGetR(A), SkColorGetR(B)),
          Mix(SkColorGetG(A), SkColorGetG(B)), Mix(SkColorGetB(A), SkColorGetB(B)));
    }
  }

  SkPoint fCenter;
  SkScalar fRadius;
  SkColor fColors[kMaxStops];
  SkScalar fPos[kMaxStops];
  int fCount;
  bool fOpaque;
  SkPMColor fCache[kCacheSize];
};

} // namespace

SkShader *SkGradientShader::CreateRadial(const SkPoint &Center, SkScalar Radius,
                                         const SkColor Colors[], const SkScalar Pos[], int Count,
                                         SkShader::TileMode Mode) {
  // Written as a negation so that a NaN radius is refused too; the upper limit on Count protects
  // the fixed stop arrays.
  if (!(Radius > 0) || Colors == nullptr || Count < 2 || Count > kMaxStops ||
      Mode != SkShader::kClamp_TileMode) {
    return nullptr;
  }
  return SkNew<SkRadialGradient>(Center, Radius, Colors, Pos, Count);
}
