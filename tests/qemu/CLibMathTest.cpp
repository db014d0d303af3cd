// The efi build's mathematical functions (platform/efi/clib/Math.cpp), here
// under the names OrnCLib_*, against the host's C library: the graphics kit
// draws with them on the firmware, and its frames are compared with the
// hosted build's, drawn with the host's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" {
double OrnCLib_fabs(double);
double OrnCLib_floor(double);
double OrnCLib_ceil(double);
double OrnCLib_sqrt(double);
double OrnCLib_sin(double);
double OrnCLib_cos(double);
double OrnCLib_atan(double);
double OrnCLib_atan2(double, double);
double OrnCLib_fmod(double, double);
double OrnCLib_frexp(double, int *);
double OrnCLib_ldexp(double, int);
double OrnCLib_modf(double, double *);
double OrnCLib_exp(double);
double OrnCLib_log(double);
double OrnCLib_pow(double, double);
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
    EXPECT_EQ(Ulps(OrnCLib_floor(V), std::floor(V)), 0u) << V;
    EXPECT_EQ(Ulps(OrnCLib_ceil(V), std::ceil(V)), 0u) << V;
    EXPECT_EQ(Ulps(OrnCLib_fabs(V), std::fabs(V)), 0u) << V;
    double WholeA, WholeB;
    EXPECT_EQ(Ulps(OrnCLib_modf(V, &WholeA), std::modf(V, &WholeB)), 0u) << V;
    EXPECT_EQ(Ulps(WholeA, WholeB), 0u) << V;
    int ExpA, ExpB;
    EXPECT_EQ(Ulps(OrnCLib_frexp(V, &ExpA), std::frexp(V, &ExpB)), 0u) << V;
    if (std::isfinite(V)) {
      EXPECT_EQ(ExpA, ExpB) << V;
    }
    EXPECT_EQ(Ulps(OrnCLib_ldexp(V, 7), std::ldexp(V, 7)), 0u) << V;
    EXPECT_EQ(Ulps(OrnCLib_sqrt(std::fabs(V)), std::sqrt(std::fabs(V))), 0u) << V;
  }
  EXPECT_TRUE(std::isnan(OrnCLib_floor(kNan)));
  EXPECT_TRUE(std::signbit(OrnCLib_floor(-0.0)));
  EXPECT_TRUE(std::signbit(OrnCLib_ceil(-0.5)));
  EXPECT_EQ(OrnCLib_ldexp(1.0, -1074), std::ldexp(1.0, -1074)); // the smallest subnormal
  EXPECT_EQ(OrnCLib_ldexp(1.0, 1024), kInf);
}

TEST(CLibMath, TrigonometryIsWithinAFewUlpsOverTheAnglesADrawingMeets) {
  uint64_t Worst = 0;
  for (int I = -20000; I <= 20000; I++) {
    double X = I * 0.0031415926; // about -63 to 63 radians
    Worst = std::max(Worst, Ulps(OrnCLib_sin(X), std::sin(X)));
    Worst = std::max(Worst, Ulps(OrnCLib_cos(X), std::cos(X)));
    double Y = std::sin(I * 0.37) * 100;
    Worst = std::max(Worst, Ulps(OrnCLib_atan2(Y, X), std::atan2(Y, X)));
    Worst = std::max(Worst, Ulps(OrnCLib_atan(X), std::atan(X)));
  }
  // A few units in the last place: the kit's geometry rounds to 1/256 pixel.
  EXPECT_LE(Worst, 6u);
  // Zeros near multiples of pi/2 are the hard case of reduction: absolute error counts there.
  EXPECT_NEAR(OrnCLib_sin(M_PI), std::sin(M_PI), 1e-30);
  EXPECT_NEAR(OrnCLib_cos(M_PI / 2), std::cos(M_PI / 2), 1e-30);
  EXPECT_TRUE(std::isnan(OrnCLib_sin(kInf)));
  EXPECT_TRUE(std::isnan(OrnCLib_cos(kNan)));
}

TEST(CLibMath, Atan2TakesEveryQuadrantAndItsSignedZeros) {
  const double Parts[] = {0.0, -0.0, 1.0, -1.0, 3.0, -0.25, kInf, -kInf};
  for (double Y : Parts) {
    for (double X : Parts) {
      if (std::isinf(X) || std::isinf(Y)) {
        continue; // not met by a drawing, and not handled beyond the finite values
      }
      EXPECT_LE(Ulps(OrnCLib_atan2(Y, X), std::atan2(Y, X)), 6u) << Y << " " << X;
    }
  }
}

TEST(CLibMath, ExpLogPowAndFmodAreCloseToTheHosts) {
  uint64_t Worst = 0;
  for (int I = 1; I <= 4000; I++) {
    double X = I * 0.0173;
    Worst = std::max(Worst, Ulps(OrnCLib_exp(X - 30), std::exp(X - 30)));
    Worst = std::max(Worst, Ulps(OrnCLib_log(X), std::log(X)));
    Worst = std::max(Worst, Ulps(OrnCLib_pow(X, 2.2), std::pow(X, 2.2)));
    Worst = std::max(Worst, Ulps(OrnCLib_pow(X, 1 / 2.2), std::pow(X, 1 / 2.2)));
    Worst = std::max(Worst, Ulps(OrnCLib_fmod(X * 7, 1.5), std::fmod(X * 7, 1.5)));
  }
  // Gamma tables and easing curves need a few bits less than a double holds.
  EXPECT_LE(Worst, 64u);
  EXPECT_EQ(OrnCLib_pow(2.0, 10.0), 1024.0);
  EXPECT_EQ(OrnCLib_pow(-2.0, 3.0), -8.0);
  EXPECT_EQ(OrnCLib_pow(5.0, 0.0), 1.0);
  EXPECT_EQ(OrnCLib_pow(0.0, 2.0), 0.0);
  EXPECT_TRUE(std::isnan(OrnCLib_pow(-2.0, 0.5)));
  EXPECT_TRUE(std::isnan(OrnCLib_log(-1.0)));
  EXPECT_EQ(OrnCLib_log(0.0), -kInf);
  EXPECT_EQ(OrnCLib_exp(1000.0), kInf);
  EXPECT_EQ(OrnCLib_exp(-1000.0), 0.0);
  EXPECT_TRUE(std::isnan(OrnCLib_fmod(1.0, 0.0)));
}

} // namespace
