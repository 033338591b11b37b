#include "max_gap_closed_form.hpp"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>

#include "brute_force_intervals.hpp"

namespace uplim::tablegen {
namespace {

// The same alternating sum in 113-bit arithmetic: shows how much the long
// double evaluation loses to cancellation.
double quad_max_gap_level(double x, double mu) {
  if (x <= 0) return 0;
  if (x > mu) return 1;
  const auto kmax = static_cast<long>(std::floor(mu / x));
  __float128 sum = 1, factorial = 1;
  for (long k = 1; k <= kmax; ++k) {
    factorial *= k;
    const __float128 d = static_cast<__float128>(k) * x - static_cast<__float128>(mu);
    sum += expq(-static_cast<__float128>(k) * x) * powq(d, static_cast<__float128>(k - 1)) *
           (d - k) / factorial;
  }
  return static_cast<double>(sum);
}

TEST(MaxGapLevel, EndsAndTheExactValueAtTwiceTheWindow) {
  for (double mu : {0.5, 1.0, 3.0, 12.18249, 54.59815}) {
    EXPECT_EQ(max_gap_level(0.0L, mu), 0.0L);
    EXPECT_EQ(max_gap_level(-1.0L, mu), 0.0L);
    EXPECT_EQ(max_gap_level(mu * 1.000001L, mu), 1.0L);
    // At x = mu the only window is the whole range: P(n > 0).
    EXPECT_NEAR(static_cast<double>(max_gap_level(mu, mu)), 1 - std::exp(-mu), 1e-15);
    // At mu = 2x: 1 - (1 + x) e^-x.
    const double x = mu / 2;
    EXPECT_NEAR(static_cast<double>(max_gap_level(x, mu)), 1 - (1 + x) * std::exp(-x), 1e-15);
  }
}

TEST(MaxGapLevel, LongDoubleSumKeepsTwelveDigitsAgainstQuadPrecision) {
  for (double mu : {1.0, 7.389056, 20.08554, 54.59815}) {
    for (double level : {1e-6, 0.01, 0.3, 0.9, 0.999}) {
      if (level > 0.99 * (1 - std::exp(-mu))) continue;
      const double x = static_cast<double>(max_gap_quantile(level, mu));
      for (double t : {0.5 * x, x, 1.7 * x}) {
        EXPECT_NEAR(static_cast<double>(max_gap_level(t, mu)), quad_max_gap_level(t, mu), 1e-12)
            << "mu " << mu << " x " << t;
      }
    }
  }
}

TEST(MaxGapLevel, QuantileInvertsTheLevel) {
  for (double mu : {1.0, 2.718282, 54.59815}) {
    for (double level : {0.01, 0.5, 0.6}) {
      const long double x = max_gap_quantile(level, mu);
      EXPECT_GT(x, 0);
      EXPECT_LT(x, mu);
      EXPECT_NEAR(static_cast<double>(max_gap_level(x, mu)), level, 1e-13);
    }
  }
}

TEST(PoissonAbove, AgreesWithDirectSums) {
  for (double mu : {0.3, 1.0, 12.18, 54.6}) {
    for (int m : {0, 1, 5, 20, 50, 80}) {
      double below = 0, term = std::exp(-mu);
      for (int j = 0; j <= m; ++j) {
        below += term;
        term *= mu / (j + 1);
      }
      double above = 0;
      term = std::exp(-mu);
      for (int j = 0; j < 400; ++j) {
        if (j > m) above += term;
        term *= mu / (j + 1);
      }
      EXPECT_NEAR(static_cast<double>(poisson_above(m, mu)), above, 1e-14) << mu << " " << m;
      EXPECT_NEAR(static_cast<double>(poisson_above(m, mu)), 1 - below, 1e-14) << mu << " " << m;
    }
  }
}

// The closed form against a plain simulation, at the top of the grid where
// the sum cancels most: the fraction of experiments whose largest gap is below
// the closed-form quantile must be the level within four standard errors.
TEST(MaxGapLevel, AgreesWithPlainSimulation) {
  for (double mu : {1.0, 12.18249, 54.59815}) {
    testing::BruteForceIntervals sim(mu, 777 + static_cast<std::uint64_t>(mu));
    const int n = 40000;
    const double levels[] = {0.05, 0.3, 0.5, 0.6};
    int below[4] = {0, 0, 0, 0};
    double x[4];
    for (int k = 0; k < 4; ++k) x[k] = static_cast<double>(max_gap_quantile(levels[k], mu));
    for (int e = 0; e < n; ++e) {
      const double x0 = sim.next(0)[0];
      for (int k = 0; k < 4; ++k) below[k] += x0 < x[k];
    }
    for (int k = 0; k < 4; ++k) {
      const double p = levels[k];
      EXPECT_NEAR(below[k] / double(n), p, 4 * std::sqrt(p * (1 - p) / n))
          << "mu " << mu << " level " << p;
    }
  }
}

}  // namespace
}  // namespace uplim::tablegen
