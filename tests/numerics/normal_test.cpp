// DFREQ and DGAUSN against the long-double complementary error function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "capture_stdout.hpp"
#include "uplim/faithful/numerics.hpp"

namespace {

using uplim::DFREQ;
using uplim::DGAUSN;

constexpr double kUlp = 2.220446049250313e-16;

// Phi(x) = erfc(-x / sqrt 2) / 2, which keeps relative precision in the lower tail.
long double normal_cdf(long double x) {
  return 0.5L * std::erfc(-x / std::numbers::sqrt2_v<long double>);
}

long double normal_density(long double x) {
  return std::exp(-0.5L * x * x) / std::sqrt(2 * std::numbers::pi_v<long double>);
}

// Quantile by Newton's method on ln Phi(x) = ln q for the lower tail q =
// min(p, 1 - p) (1 - p is exact in long double), which converges from the
// asymptotic start -sqrt(-2 ln q) even far out in the tail.
long double normal_quantile(long double p) {
  const long double q = p < 0.5L ? p : 1 - p;
  long double x = std::min(-std::sqrt(-2 * std::log(q)), -1.0L);
  for (int i = 0; i < 100; ++i) {
    const long double cdf = normal_cdf(x);
    const long double step = (std::log(cdf) - std::log(q)) * cdf / normal_density(x);
    x -= step;
    if (std::abs(step) < 1e-19L * (1 + std::abs(x))) break;
  }
  return p < 0.5L ? x : -x;
}

// Relative error bound of DFREQ in the lower tail, in units of the last
// place: the short erf table is good to 2.3e-15 relative near |X|/sqrt 2 =
// 0.5 (the result measured 11.3 units off there), and exp(-X^2/2) turns the
// rounding of |X|/sqrt 2 into a relative error growing like X^2 (measured
// 1200 units at X = -36.8).
double dfreq_tolerance_ulps(double x) {
  return 13 + 1.5 * x * x;
}

TEST(NormalDistribution, MatchesLongDoubleErfcOverAllThreeRanges) {
  // |X|/sqrt 2 below 0.5, from 0.5 to 4 and above: X up to about 0.71, 5.66
  // and beyond. For X <= 0 relative to the value (the lower tail keeps its
  // precision); for X > 0 relative to the upper tail 1 - Phi, plus the
  // rounding of 0.5 ERF + 0.5.
  for (double x = -37; x <= 9; x += 0.00731) {
    const long double reference = normal_cdf(x);
    const double value = DFREQ(x);
    const double tolerance = dfreq_tolerance_ulps(x) * kUlp;
    if (x <= 0) {
      EXPECT_LT(std::abs((value - reference) / reference), tolerance) << "X = " << x;
    } else {
      EXPECT_LT(std::abs(value - reference), 2 * kUlp + tolerance * (1 - reference)) << "X = " << x;
    }
  }
}

TEST(NormalDistribution, ExactValuesAndTails) {
  EXPECT_EQ(DFREQ(0.0), 0.5);
  EXPECT_NEAR(DFREQ(1.0), static_cast<double>(normal_cdf(1)), 2e-16);
  EXPECT_NEAR(DFREQ(-1.0), static_cast<double>(normal_cdf(-1)), 2e-16);
  const long double at_minus_6 = normal_cdf(-6);
  EXPECT_LT(std::abs((DFREQ(-6.0) - at_minus_6) / at_minus_6), dfreq_tolerance_ulps(-6) * kUlp);
  EXPECT_EQ(DFREQ(-40.0), 0.0);
  EXPECT_EQ(DFREQ(38.5), 1.0);
  // The range boundaries |X| / sqrt 2 = 0.5 and 4 on either side.
  for (double x : {0.7071067811865475, 0.7071067811865477, 5.65685424949238, 5.656854249492381}) {
    for (double signed_x : {x, -x}) {
      const long double reference = normal_cdf(signed_x);
      EXPECT_LT(std::abs((DFREQ(signed_x) - reference) / reference),
                dfreq_tolerance_ulps(signed_x) * kUlp)
          << signed_x;
    }
  }
}

TEST(NormalQuantile, MatchesTheLongDoubleInverse) {
  // One fourth-order step from the rational starting value leaves rounding
  // only: measured at most 12 units of the last place relative in the lower
  // half. In the upper half DFREQ(X) is near 1 and its absolute rounding,
  // divided by the density, limits the step: about one unit of 1 over phi(X).
  for (double lp = -300; lp < -0.302; lp += 0.37) {
    for (bool upper : {false, true}) {
      const double p = upper ? 1 - std::pow(10.0, lp) : std::pow(10.0, lp);
      if (p == 1) continue;
      std::int64_t ifail = -1;
      const double x = DGAUSN(p, ifail);
      const long double reference = normal_quantile(p);
      EXPECT_EQ(ifail, 0);
      const double tolerance =
          upper ? static_cast<double>(16 * kUlp *
                                      (std::abs(reference) + 1 / normal_density(reference)))
                : static_cast<double>(16 * kUlp * std::abs(reference));
      EXPECT_LT(std::abs(x - reference), tolerance) << "P = " << p;
    }
  }
}

TEST(NormalQuantile, KnownQuantilesToAFewUnitsInTheLastPlace) {
  for (double p : {0.975, 0.025, 0.9, 1e-10, 0.8413447460685429}) {
    std::int64_t ifail = -1;
    const double x = DGAUSN(p, ifail);
    const long double reference = normal_quantile(p);
    EXPECT_EQ(ifail, 0);
    EXPECT_LT(std::abs((x - reference) / reference), 4 * kUlp) << "P = " << p;
  }
  std::int64_t ifail = -1;
  EXPECT_NEAR(DGAUSN(DFREQ(1.0), ifail), 1.0, kUlp);
}

TEST(NormalQuantile, HalfIsExactlyZeroWithoutMessage) {
  std::int64_t ifail = -1;
  double x = 1;
  EXPECT_EQ(captured_stdout([&] { x = DGAUSN(0.5, ifail); }), "");
  EXPECT_EQ(x, 0.0);
  EXPECT_FALSE(std::signbit(x));
  EXPECT_EQ(ifail, 0);
}

TEST(NormalQuantile, ArgumentOutOfRangePrintsOneLine) {
  struct Case {
    double p;
    const char* line;
  };
  for (const Case& c : {Case{1.5, "ARGUMENT P = 1.50000000D+00 NOT IN RANGE\n"},
                        Case{0.0, "ARGUMENT P = 0.00000000D+00 NOT IN RANGE\n"},
                        Case{1.0, "ARGUMENT P = 1.00000000D+00 NOT IN RANGE\n"},
                        Case{-0.2, "ARGUMENT P =-2.00000000D-01 NOT IN RANGE\n"}}) {
    std::int64_t ifail = 0;
    double x = 1;
    EXPECT_EQ(captured_stdout([&] { x = DGAUSN(c.p, ifail); }), c.line);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(ifail, 1);
  }
}

TEST(NormalQuantile, NotANumberIsRefusedRatherThanReportedAsSuccess) {
  std::int64_t ifail = 0;
  double x = 1;
  const std::string out = captured_stdout([&] { x = DGAUSN(NAN, ifail); });
  EXPECT_EQ(out.rfind("ARGUMENT P =", 0), 0u) << out;
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(ifail, 1);
}

}  // namespace
