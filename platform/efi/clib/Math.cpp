// The mathematical functions of the firmware image's C library. The graphics
// kit's builtins (sin, cos, atan2, floor ...) become calls of these on the
// efi target, so they are accurate to the last bit or two of a double: the
// frames the image draws are compared with the hosted build's, drawn with
// the host's C library.
#include "platform/efi/clib/CLib.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.57079632679489661923;
// pi/2 in three parts, the first two with zeros at the end of their
// mantissas, so that x - k * pi/2 loses nothing for the k a frame meets.
constexpr double kHalfPi1 = 1.5707963267341256e+00;
constexpr double kHalfPi2 = 6.07710050630396597660e-11;
constexpr double kHalfPi3 = 2.02226624879595063154e-21;
constexpr double kLn2 = 0.69314718055994530942;

union DOUBLE_BITS {
  double Value;
  UINT64 Bits;
};

UINT64 BitsOf(double X) {
  DOUBLE_BITS U;
  U.Value = X;
  return U.Bits;
}

double FromBits(UINT64 Bits) {
  DOUBLE_BITS U;
  U.Bits = Bits;
  return U.Value;
}

bool IsNanOrInfinite(double X) {
  return ((BitsOf(X) >> 52) & 0x7FF) == 0x7FF;
}

// Taylor series on [-pi/4, pi/4], where the terms left out are below a
// double's resolution.
double SinKernel(double X) {
  double X2 = X * X;
  double Term = X;
  double Sum = X;
  for (int N = 2; N <= 18; N += 2) {
    Term *= -X2 / (double)(N * (N + 1));
    Sum += Term;
  }
  return Sum;
}

double CosKernel(double X) {
  double X2 = X * X;
  double Term = 1.0;
  double Sum = 1.0;
  for (int N = 1; N <= 19; N += 2) {
    Term *= -X2 / (double)(N * (N + 1));
    Sum += Term;
  }
  return Sum;
}

/// X reduced to [-pi/4, pi/4]; *Quadrant: how many quarter turns were taken off (mod 4).
double Reduce(double X, int *Quadrant) {
  double K = floor(X / kHalfPi + 0.5);
  *Quadrant = (int)((INT64)K & 3);
  return ((X - K * kHalfPi1) - K * kHalfPi2) - K * kHalfPi3;
}

/// sin(X + Turns * pi/2), reduced once: the quadrant picks the kernel and its sign.
double SineOfQuarterTurns(double X, int Turns) {
  if (IsNanOrInfinite(X)) {
    return X - X;
  }
  int Quadrant;
  double R = Reduce(X, &Quadrant);
  switch ((Quadrant + Turns) & 3) {
  case 0:
    return SinKernel(R);
  case 1:
    return CosKernel(R);
  case 2:
    return -SinKernel(R);
  default:
    return -CosKernel(R);
  }
}

// atan on [-1, 1]: two halvings (atan x = 2 atan(x / (1 + sqrt(1 + x^2))))
// bring |x| under 0.2, where the series converges fast.
double AtanKernel(double X) {
  X = X / (1.0 + sqrt(1.0 + X * X));
  X = X / (1.0 + sqrt(1.0 + X * X));
  double X2 = X * X;
  double Power = X;
  double Sum = X;
  for (int N = 3; N <= 31; N += 2) {
    Power *= -X2;
    Sum += Power / (double)N;
  }
  return 4.0 * Sum;
}

} // namespace

extern "C" {

double fabs(double X) {
  return FromBits(BitsOf(X) & ~(1ULL << 63));
}

float fabsf(float X) {
  return X < 0.0f ? -X : (X == 0.0f ? 0.0f : X);
}

double floor(double X) {
  // Beyond 2^52 every double is whole; NaN and the infinities stay themselves.
  if (!(fabs(X) < 4503599627370496.0)) {
    return X;
  }
  double Whole = (double)(INT64)X;
  if (Whole > X) {
    Whole -= 1.0;
  }
  // floor(-0.5) is -1, floor(-0.0) is -0.0.
  return Whole == 0.0 ? FromBits(BitsOf(X) & (1ULL << 63)) : Whole;
}

double ceil(double X) {
  return -floor(-X);
}

float floorf(float X) {
  return (float)floor(X);
}

float ceilf(float X) {
  return (float)ceil(X);
}

double sqrt(double X) {
  double Root;
  __asm__("sqrtsd %1, %0" : "=x"(Root) : "x"(X));
  return Root;
}

float sqrtf(float X) {
  float Root;
  __asm__("sqrtss %1, %0" : "=x"(Root) : "x"(X));
  return Root;
}

double sin(double X) {
  return SineOfQuarterTurns(X, 0);
}

double cos(double X) {
  return SineOfQuarterTurns(X, 1); // cos x = sin(x + pi/2)
}

float sinf(float X) {
  return (float)sin(X);
}

float cosf(float X) {
  return (float)cos(X);
}

double atan(double X) {
  if (X != X) {
    return X;
  }
  if (fabs(X) <= 1.0) {
    return AtanKernel(X);
  }
  return (X > 0 ? kHalfPi : -kHalfPi) - AtanKernel(1.0 / X);
}

double atan2(double Y, double X) {
  if (X != X || Y != Y) {
    return X + Y;
  }
  bool YNegative = (BitsOf(Y) >> 63) != 0;
  if (X == 0.0) {
    if (Y == 0.0) {
      // atan2(+-0, +0) is +-0, atan2(+-0, -0) is +-pi.
      double Angle = (BitsOf(X) >> 63) != 0 ? kPi : 0.0;
      return YNegative ? -Angle : Angle;
    }
    return YNegative ? -kHalfPi : kHalfPi;
  }
  double Angle;
  if (fabs(Y) <= fabs(X)) {
    Angle = AtanKernel(Y / X);
    if (X < 0) {
      Angle += YNegative ? -kPi : kPi;
    }
  } else {
    Angle = (YNegative ? -kHalfPi : kHalfPi) - AtanKernel(X / Y);
  }
  return Angle;
}

float atan2f(float Y, float X) {
  return (float)atan2(Y, X);
}

double frexp(double X, int *Exponent) {
  UINT64 Bits = BitsOf(X);
  int Biased = (int)((Bits >> 52) & 0x7FF);
  if (X == 0.0 || Biased == 0x7FF) {
    *Exponent = 0;
    return X;
  }
  if (Biased == 0) { // subnormal: scale into the normal range first
    double Scaled = frexp(X * 18014398509481984.0, Exponent); // 2^54
    *Exponent -= 54;
    return Scaled;
  }
  *Exponent = Biased - 1022;
  return FromBits((Bits & ~(0x7FFULL << 52)) | (1022ULL << 52));
}

double ldexp(double X, int Exponent) {
  // In steps a double's exponent can take, so nothing is lost on the way.
  while (Exponent > 1000) {
    X *= FromBits((1023ULL + 1000) << 52);
    Exponent -= 1000;
  }
  while (Exponent < -1000) {
    X *= FromBits((1023ULL - 1000) << 52);
    Exponent += 1000;
  }
  return X * FromBits((UINT64)(1023 + Exponent) << 52);
}

double modf(double X, double *Whole) {
  double W = X < 0 ? ceil(X) : floor(X);
  *Whole = W;
  return IsNanOrInfinite(X) && X == X ? FromBits(BitsOf(X) & (1ULL << 63)) : X - W;
}

double fmod(double X, double Y) {
  if (Y == 0.0 || IsNanOrInfinite(X) || Y != Y) {
    return (X * Y) / (X * Y);
  }
  double Quotient = X / Y;
  double Whole = Quotient < 0 ? ceil(Quotient) : floor(Quotient);
  return X - Whole * Y;
}

double exp(double X) {
  if (X != X) {
    return X;
  }
  if (X > 709.8) {
    return HUGE_VAL;
  }
  if (X < -745.2) {
    return 0.0;
  }
  // e^x = 2^k e^r with |r| <= ln2 / 2.
  double K = floor(X / kLn2 + 0.5);
  double R = X - K * kLn2;
  double Term = 1.0;
  double Sum = 1.0;
  for (int N = 1; N <= 20; N++) {
    Term *= R / (double)N;
    Sum += Term;
  }
  return ldexp(Sum, (int)K);
}

double log(double X) {
  if (X != X || X < 0.0) {
    return (X - X) / (X - X);
  }
  if (X == 0.0) {
    return -HUGE_VAL;
  }
  if (IsNanOrInfinite(X)) {
    return X;
  }
  int Exponent;
  double M = frexp(X, &Exponent); // [0.5, 1)
  if (M < 0.70710678118654752440) {
    M *= 2.0;
    Exponent--;
  }
  // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
  double S = (M - 1.0) / (M + 1.0);
  double S2 = S * S;
  double Power = S;
  double Sum = 0.0;
  for (int N = 1; N <= 41; N += 2) {
    Sum += Power / (double)N;
    Power *= S2;
  }
  return 2.0 * Sum + (double)Exponent * kLn2;
}

double pow(double X, double Y) {
  if (Y == 0.0) {
    return 1.0;
  }
  if (X == 1.0) {
    return 1.0;
  }
  double WholeY;
  bool Integral = modf(Y, &WholeY) == 0.0;
  if (Integral && fabs(Y) <= 64.0) {
    double Result = 1.0;
    double Base = Y < 0 ? 1.0 / X : X;
    for (int N = (int)fabs(Y); N > 0; N >>= 1) {
      if (N & 1) {
        Result *= Base;
      }
      Base *= Base;
    }
    return Result;
  }
  if (X < 0.0) {
    if (!Integral) {
      return (X - X) / (X - X);
    }
    double Magnitude = exp(Y * log(-X));
    return fmod(WholeY, 2.0) != 0.0 ? -Magnitude : Magnitude;
  }
  if (X == 0.0) {
    return Y > 0 ? 0.0 : HUGE_VAL;
  }
  return exp(Y * log(X));
}

} // extern "C"
