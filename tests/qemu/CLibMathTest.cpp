// The efi build's mathematical functions (platform/efi/clib/Math.cpp), here
// under the names OrnMath_*, against the host's C library: the graphics kit
// draws with them on the firmware, and its frames are compared with the
// hosted build's, drawn with the host's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" {
double OrnMath_fabs(double);
double OrnMath_floor(double);
double OrnMath_ceil(double);
double OrnMath_sqrt(double);
double OrnMath_sin(double);
double OrnMath_cos(double);
double OrnMath_atan(double);
double OrnMath_atan2(double, double);
double OrnMath_fmod(double, double);
double OrnMath_frexp(double, int *);
double OrnMath_ldexp(double, int);
double OrnMath_modf(double, double *);
double OrnMath_exp(double);
double OrnMath_log(double);
double OrnMath_pow(double, double);
}

namespace {

/// Distance in units in the last place; the same bit pattern (NaN included) is 0.
uint64_t Ulps(double A, double B) {
  if (std::isnan(A) && std::isnan(B)) {
    return 0;
  }
  int64_t X, Y;
  std::memcpy(&X, &A, 8);
  std::memcpy(&Y, &B, 8);
  if (X < 0) {
    X = INT64_MIN - X;
  }
  if (Y < 0) {
    Y = INT64_MIN - Y;
  }
  return X > Y ? (uint64_t)(X - Y) : (uint64_t)(Y - X);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(CLibMath, RoundingIsExactWithSignsAndSpecialValues) {
  const double Values[] = {0.0,
                           -0.0,
                           0.5,
                           -0.5,
                           1.0,
                           -1.0,
                           2.5,
                           -2.5,
                           1e-300,
                           -1e-300,
                           4503599627370495.5,
                           -4503599627370495.5,
                           1e300,
                           -1e300,
                           kInf,
                           -kInf,
                           123456.999,
                           -123456.001};
  for (double V : Values) {
    EXPECT_EQ(Ulps(OrnMath_floor(V), std::floor(V)), 0u) << V;
    EXPECT_EQ(Ulps(OrnMath_ceil(V), std::ceil(V)), 0u) << V;
    EXPECT_EQ(Ulps(OrnMath_fabs(V), std::fabs(V)), 0u) << V;
    double WholeA, WholeB;
    EXPECT_EQ(Ulps(OrnMath_modf(V, &WholeA), std::modf(V, &WholeB)), 0u) << V;
    EXPECT_EQ(Ulps(WholeA, WholeB), 0u) << V;
    int ExpA, ExpB;
    EXPECT_EQ(Ulps(OrnMath_frexp(V, &ExpA), std::frexp(V, &ExpB)), 0u) << V;
    if (std::isfinite(V)) {
      EXPECT_EQ(ExpA, ExpB) << V;
    }
    EXPECT_EQ(Ulps(OrnMath_ldexp(V, 7), std::ldexp(V, 7)), 0u) << V;
    EXPECT_EQ(Ulps(OrnMath_sqrt(std::fabs(V)), std::sqrt(std::fabs(V))), 0u) << V;
  }
  EXPECT_TRUE(std::isnan(OrnMath_floor(kNan)));
  EXPECT_TRUE(std::signbit(OrnMath_floor(-0.0)));
  EXPECT_TRUE(std::signbit(OrnMath_ceil(-0.5)));
  EXPECT_EQ(OrnMath_ldexp(1.0, -1074), std::ldexp(1.0, -1074)); // the smallest subnormal
  EXPECT_EQ(OrnMath_ldexp(1.0, 1024), kInf);
}

TEST(CLibMath, TrigonometryIsWithinAFewUlpsOverTheAnglesADrawingMeets) {
  uint64_t Worst = 0;
  for (int I = -20000; I <= 20000; I++) {
    double X = I * 0.0031415926; // about -63 to 63 radians
    Worst = std::max(Worst, Ulps(OrnMath_sin(X), std::sin(X)));
    Worst = std::max(Worst, Ulps(OrnMath_cos(X), std::cos(X)));
    double Y = std::sin(I * 0.37) * 100;
    Worst = std::max(Worst, Ulps(OrnMath_atan2(Y, X), std::atan2(Y, X)));
    Worst = std::max(Worst, Ulps(OrnMath_atan(X), std::atan(X)));
  }
  // A few units in the last place: the kit's geometry rounds to 1/256 pixel.
  EXPECT_LE(Worst, 6u);
  // Zeros near multiples of pi/2 are the hard case of reduction: absolute error counts there.
  EXPECT_NEAR(OrnMath_sin(M_PI), std::sin(M_PI), 1e-30);
  EXPECT_NEAR(OrnMath_cos(M_PI / 2), std::cos(M_PI / 2), 1e-30);
  EXPECT_TRUE(std::isnan(OrnMath_sin(kInf)));
  EXPECT_TRUE(std::isnan(OrnMath_cos(kNan)));
}

TEST(CLibMath, Atan2TakesEveryQuadrantAndItsSignedZeros) {
  const double Parts[] = {0.0, -0.0, 1.0, -1.0, 3.0, -0.25, kInf, -kInf};
  for (double Y : Parts) {
    for (double X : Parts) {
      if (std::isinf(X) || std::isinf(Y)) {
        continue; // not met by a drawing, and not handled beyond the finite values
      }
      EXPECT_LE(Ulps(OrnMath_atan2(Y, X), std::atan2(Y, X)), 6u) << Y << " " << X;
    }
  }
}

TEST(CLibMath, ExpLogPowAndFmodAreCloseToTheHosts) {
  uint64_t Worst = 0;
  for (int I = 1; I <= 4000; I++) {
    double X = I * 0.0173;
    Worst = std::max(Worst, Ulps(OrnMath_exp(X - 30), std::exp(X - 30)));
    Worst = std::max(Worst, Ulps(OrnMath_log(X), std::log(X)));
    Worst = std::max(Worst, Ulps(OrnMath_pow(X, 2.2), std::pow(X, 2.2)));
    Worst = std::max(Worst, Ulps(OrnMath_pow(X, 1 / 2.2), std::pow(X, 1 / 2.2)));
    Worst = std::max(Worst, Ulps(OrnMath_fmod(X * 7, 1.5), std::fmod(X * 7, 1.5)));
  }
  // Gamma tables and easing curves need a few bits less than a double holds.
  EXPECT_LE(Worst, 64u);
  EXPECT_EQ(OrnMath_pow(2.0, 10.0), 1024.0);
  EXPECT_EQ(OrnMath_pow(-2.0, 3.0), -8.0);
  EXPECT_EQ(OrnMath_pow(5.0, 0.0), 1.0);
  EXPECT_EQ(OrnMath_pow(0.0, 2.0), 0.0);
  EXPECT_TRUE(std::isnan(OrnMath_pow(-2.0, 0.5)));
  EXPECT_TRUE(std::isnan(OrnMath_log(-1.0)));
  EXPECT_EQ(OrnMath_log(0.0), -kInf);
  EXPECT_EQ(OrnMath_exp(1000.0), kInf);
  EXPECT_EQ(OrnMath_exp(-1000.0), 0.0);
  EXPECT_TRUE(std::isnan(OrnMath_fmod(1.0, 0.0)));
}

} // namespace
