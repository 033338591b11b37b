// The exact distribution of the maximum over short intervals and the bounds
// that fix the column range of ymintable.txt.
#include "largemean/exact_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "largemean/large_mean_grid.hpp"

namespace uplim::tablegen::largemean {
namespace {

TEST(ShortIntervalMax, ZeroLengthIsTheNormalDistribution) {
  for (long double h : {-4.0L, -0.5L, 0.0L, 2.0L, 5.0L}) {
    EXPECT_EQ(ShortIntervalMax(0)(h), normal_cdf(h));
    // The Phi2 route joins it continuously.
    EXPECT_NEAR(static_cast<double>(ShortIntervalMax(1e-16L)(h)),
                static_cast<double>(normal_cdf(h)), 1e-8);
  }
}

TEST(ShortIntervalMax, SmallLengthsFollowTheLocalBrownianCrossing) {
  // Locally Z moves like a Brownian motion of variance rate 2, so
  // Phi(h) - F_T(h) = 2 phi(h) sqrt(T / pi) (1 + O(sqrt T)).
  const long double T = 1e-8L;
  for (long double h : {-1.0L, 0.5L, 2.5L}) {
    const long double lead = 2 * normal_pdf(h) * std::sqrt(T / std::numbers::pi_v<long double>);
    EXPECT_NEAR(static_cast<double>((normal_cdf(h) - ShortIntervalMax(T)(h)) / lead), 1.0, 1e-3);
  }
}

TEST(ShortIntervalMax, DecreasesWithLengthAndQuantileInverts) {
  for (long double h : {-1.0L, 1.0L, 3.0L}) {
    long double last = 2;
    for (long double T : {0.0L, 0.1L, 0.4L, 0.7L, 1.0L}) {
      const long double v = ShortIntervalMax(T)(h);
      EXPECT_LT(v, last);
      last = v;
    }
  }
  const ShortIntervalMax F(0.62L);
  for (long double level : {0.2L, 0.8L, 0.975L, 0.9999L}) {
    const long double h = F.quantile(level);
    EXPECT_NEAR(static_cast<double>(F(h)), static_cast<double>(level), 1e-15);
    // A bracket that does not hold the root falls back to the full search.
    EXPECT_NEAR(static_cast<double>(F.quantile(level, 8, 9)), static_cast<double>(h), 1e-12);
  }
}

TEST(LongIntervalBounds, HoldForTheKnownValuesAtLengthsTwoAndThree) {
  // F_2(2, 3, 4) and F_3(2, 3, 4) from the (T + 1)-dimensional integral.
  struct Case {
    long double T, h, F;
  };
  const Case cases[] = {{2, 2, 0.744845L}, {2, 3, 0.970790L}, {2, 4, 0.9988661L},
                        {3, 2, 0.655423L}, {3, 3, 0.957753L}, {3, 4, 0.9983312L}};
  for (const auto& c : cases) {
    EXPECT_GE(max_below_upper_bound(c.h, c.T), c.F);
    EXPECT_GE(max_above_upper_bound(c.h, c.T), 1 - c.F);
    // The union bound is close where the tail is thin.
    if (c.h == 4) {
      EXPECT_LT(max_above_upper_bound(c.h, c.T), 1.2L * (1 - c.F));
    }
  }
}

TEST(LongIntervalBounds, EveryRowIsSettledOutsideTheColumnRange) {
  for (int i = 1; i <= kRows; ++i) {
    const double f = row_fraction(i);
    const long double T = row_length(i);
    const long double below = -deviation_of(kYLow, f);  // h = -y at Y = ylow
    const long double above = -deviation_of(kYHigh, f);
    EXPECT_LE(max_above_upper_bound(below, T), 1e-6L) << "row " << i;
    EXPECT_LE(max_below_upper_bound(above, T), 1e-6L) << "row " << i;
  }
}

}  // namespace
}  // namespace uplim::tablegen::largemean
