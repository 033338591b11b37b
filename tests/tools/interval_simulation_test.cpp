#include "interval_simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brute_force_intervals.hpp"

namespace uplim::tablegen {
namespace {

SimulationPlan plan_for(double mu, int mmax, std::uint64_t experiments, std::size_t bins = 4096) {
  SimulationPlan plan;
  plan.mu = mu;
  plan.mmax = mmax;
  plan.experiments = experiments;
  plan.bins = bins;
  plan.seed = 12345;
  plan.table = kTest;
  plan.block_size = 1000;
  return plan;
}

// Quantiles of X_m for m = 1..5 from the generator's simulation against a
// plain simulation (sorted uniforms): at each quantile the plain fraction
// below must be the level within four standard errors of both samples.
TEST(IntervalSimulation, QuantilesAgreeWithPlainSimulation) {
  const std::uint64_t n_gen = 100000;
  const int n_plain = 40000;
  for (double mu : {1.6487, 4.0552, 12.18249, 33.11545}) {
    const IntervalHistogram hist = simulate_intervals(plan_for(mu, 5, n_gen), Parallel(4));
    testing::BruteForceIntervals plain(mu, 99 + static_cast<std::uint64_t>(10 * mu));
    std::vector<std::vector<double>> samples;
    for (int e = 0; e < n_plain; ++e) samples.push_back(plain.next(5));
    int checked = 0;
    for (int m = 1; m <= 5; ++m) {
      for (double p : {0.05, 0.2, 0.5, 0.8, 0.9, 0.95, 0.99}) {
        if (p * static_cast<double>(n_gen) >= 0.98 * static_cast<double>(hist.below_mu(m)))
          continue;
        const double x = hist.quantile(m, p);
        int below = 0;
        for (const auto& s : samples) below += s[static_cast<std::size_t>(m)] < x;
        const double sd = std::sqrt(p * (1 - p) * (1.0 / n_gen + 1.0 / n_plain));
        EXPECT_NEAR(below / double(n_plain), p, 4 * sd)
            << "mu " << mu << " m " << m << " level " << p;
        ++checked;
      }
    }
    EXPECT_GT(checked, 3) << "mu " << mu;
  }
}

// The exact level at mu = 2x:
//   C_m(x, 2x) = [1 - F(m; x)]^2 - p(m; x) E[(N - m - 1)^+],  N ~ Poisson(x).
long double exact_level_at_half(int m, long double x) {
  std::vector<long double> p(static_cast<std::size_t>(m) + 1);
  p[0] = std::exp(-x);
  for (int j = 1; j <= m; ++j)
    p[static_cast<std::size_t>(j)] = p[static_cast<std::size_t>(j - 1)] * x / j;
  long double F = 0, excess = x - m - 1;
  for (int j = 0; j <= m; ++j) {
    F += p[static_cast<std::size_t>(j)];
    excess += (m + 1 - j) * p[static_cast<std::size_t>(j)];
  }
  return (1 - F) * (1 - F) - p[static_cast<std::size_t>(m)] * excess;
}

TEST(IntervalSimulation, LevelAtHalfTheMeanMatchesExactIdentity) {
  const std::uint64_t n = 200000;
  for (double mu : {2.0, 6.0, 12.18249, 24.0}) {
    const IntervalHistogram hist = simulate_intervals(plan_for(mu, 5, n), Parallel(4));
    for (int m = 0; m <= 5; ++m) {
      const double exact = static_cast<double>(exact_level_at_half(m, mu / 2));
      const double sd = std::sqrt(std::max(exact * (1 - exact), 1e-6) / n);
      EXPECT_NEAR(hist.cdf(m, mu / 2), exact, 4 * sd) << "mu " << mu << " m " << m;
    }
  }
}

TEST(IntervalSimulation, SameCountsForAnyThreadCountAndBlockSplit) {
  auto plan = plan_for(7.389, 8, 30000, 512);
  const IntervalHistogram one = simulate_intervals(plan, Parallel(1));
  plan.block_size = 777;
  const IntervalHistogram four = simulate_intervals(plan, Parallel(4));
  ASSERT_EQ(one.experiments(), four.experiments());
  for (int m = 0; m <= 8; ++m) {
    EXPECT_EQ(one.below_mu(m), four.below_mu(m));
    for (std::size_t b = 0; b < plan.bins; ++b)
      ASSERT_EQ(one.counts(m)[b], four.counts(m)[b]) << m << " " << b;
  }
}

// Counts for the whole range: the whole range holds at most m events with
// probability P(n <= m), so below_mu / N estimates P(n > m).
TEST(IntervalSimulation, FractionBelowMuIsPoissonTail) {
  const std::uint64_t n = 100000;
  const double mu = 3.0;
  const IntervalHistogram hist = simulate_intervals(plan_for(mu, 6, n), Parallel(2));
  double below = 0, term = std::exp(-mu);
  for (int m = 0; m <= 6; ++m) {
    below += term;
    term *= mu / (m + 1);
    const double above = 1 - below;
    EXPECT_NEAR(hist.below_mu(m) / double(n), above, 4 * std::sqrt(above * (1 - above) / n)) << m;
  }
}

// The binning error of the interpolated quantile: a histogram holding the
// exact expected counts of a smooth, skewed distribution (Gamma(3) scaled
// into [0, mu)) must return quantiles within 1e-6 of the true ones.
TEST(IntervalHistogram, InterpolatedQuantileBinningErrorIsFarBelowPrintedPrecision) {
  const double mu = 54.59815;
  const std::size_t bins = 65536;
  const double scale = 4.0;  // X = scale * G, G ~ Gamma(3)
  auto cdf = [&](double x) {
    const double g = x / scale;
    return 1 - std::exp(-g) * (1 + g + g * g / 2);
  };
  const double total = 4.0e9;  // large counts: the binning error, not rounding, is measured
  std::vector<std::uint32_t> counts(bins);
  const double h = mu / static_cast<double>(bins);
  double assigned = 0;
  for (std::size_t b = 0; b < bins; ++b) {
    const double c = std::round(total * cdf((b + 1) * h)) - std::round(total * cdf(b * h));
    counts[b] = static_cast<std::uint32_t>(c);
    assigned += c;
  }
  IntervalHistogram hist(mu, 0, bins);
  hist.add(counts, static_cast<std::uint64_t>(total));
  for (double p : {0.01, 0.1, 0.5, 0.9, 0.99, 0.999}) {
    // True quantile by bisection on the exact distribution function.
    double lo = 0, hi = mu;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (cdf(mid) < p ? lo : hi) = mid;
    }
    EXPECT_NEAR(hist.quantile(0, p), lo, 1e-6) << p;
    EXPECT_NEAR(hist.cdf(0, lo), p, 1e-7) << p;
  }
  EXPECT_LE(assigned, total);
}

}  // namespace
}  // namespace uplim::tablegen
