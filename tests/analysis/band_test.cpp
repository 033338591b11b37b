// The pieces of the expected band that need no tables: quantiles with their
// order-statistic intervals, the split into shards, the background experiments,
// the merging of shards and the power constraint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "uplim/analysis/expected.hpp"
#include "uplim/analysis/power_constraint.hpp"
#include "uplim/core/errors.hpp"

namespace uplim::analysis {
namespace {

// Ranks of the order-statistic intervals, from exact rational arithmetic
// (Python's fractions: the binomial CDF of the double p summed exactly, lower
// the largest rank with P(B <= lower - 1) <= (1 - level) / 2, upper the
// smallest with P(B >= upper) <= (1 - level) / 2; 0 and T + 1 for none).
TEST(OrderStatisticRanks, MatchExactBinomialTails) {
  struct Case {
    std::uint64_t t;
    double p;
    RankInterval one, three;  // at 0.6827 and 0.9973
  };
  const Case cases[] = {
      {1, 0.5, {0, 2}, {0, 2}},
      {10, 0.975, {9, 11}, {7, 11}},
      {10, 0.025, {0, 2}, {0, 4}},
      {50, 0.025, {0, 3}, {0, 7}},
      {73, 0.025, {1, 4}, {0, 8}},
      {100, 0.5, {45, 56}, {35, 66}},
      {137, 0.84, {111, 120}, {101, 128}},
      {200, 0.16, {27, 38}, {17, 49}},
      {2000, 0.025, {43, 58}, {30, 73}},
      {2000, 0.5, {978, 1023}, {933, 1068}},
      {2000, 0.84, {1664, 1697}, {1630, 1729}},
      {2000, 0.975, {1943, 1958}, {1928, 1971}},
  };
  for (const Case& c : cases) {
    const auto one = order_statistic_ranks(c.t, c.p, kQuantileIntervalLevel);
    const auto three = order_statistic_ranks(c.t, c.p, 0.9973002039367398);
    EXPECT_EQ(one.lower, c.one.lower) << c.t << " " << c.p;
    EXPECT_EQ(one.upper, c.one.upper) << c.t << " " << c.p;
    EXPECT_EQ(three.lower, c.three.lower) << c.t << " " << c.p;
    EXPECT_EQ(three.upper, c.three.upper) << c.t << " " << c.p;
  }
  EXPECT_THROW(order_statistic_ranks(0, 0.5, 0.68), InvalidArgument);
  EXPECT_THROW(order_statistic_ranks(10, 1.0, 0.68), InvalidArgument);
}

// At a large T the ranks agree with the normal approximation of the
// binomial, T p -/+ z sqrt(T p (1 - p)), to a rank or two.
TEST(OrderStatisticRanks, ApproachTheNormalRanksForLargeSamples) {
  const std::uint64_t t = 100000000;
  for (double p : kBandProbabilities) {
    const double centre = static_cast<double>(t) * p, sd = std::sqrt(centre * (1 - p));
    const auto r = order_statistic_ranks(t, p, kQuantileIntervalLevel);
    EXPECT_NEAR(static_cast<double>(r.lower), centre - sd, 2) << p;
    EXPECT_NEAR(static_cast<double>(r.upper), centre + sd, 2) << p;
  }
}

TEST(QuantileEstimate, IntervalAndAnErrorOnlyWhereItMeansOne) {
  std::vector<double> v(100);
  std::iota(v.begin(), v.end(), 1.0);  // 1..100
  const auto median = quantile_estimate(v, 0.5);
  EXPECT_EQ(median.value, 50);  // the 50th value: half the values are <= it
  EXPECT_EQ(median.lower, 45);
  EXPECT_EQ(median.upper, 56);
  EXPECT_EQ(median.error, 5.5);  // evenly spaced: the 99.73 % ranks 35, 66 are within 4.5 errors
  // Too few values for a bound: the interval is open, and there is no error.
  const std::vector<double> one = {3.0};
  const auto q = quantile_estimate(one, 0.975);
  EXPECT_EQ(q.value, 3);
  EXPECT_EQ(q.lower, 3);  // P(B <= 0) = 0.025 is below the tail
  EXPECT_EQ(q.upper, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(q.error));
  // A cluster of nearly equal values holding the 68 % interval but not the
  // 99.73 % one: the interval stands, the half-width is no error.
  std::vector<double> clustered(v);
  for (std::size_t i = 40; i < 60; ++i) clustered[i] = 50 + 1e-9 * static_cast<double>(i);
  const auto c = quantile_estimate(clustered, 0.5);
  EXPECT_EQ(c.lower, clustered[44]);
  EXPECT_EQ(c.upper, clustered[55]);
  EXPECT_TRUE(std::isnan(c.error));
  EXPECT_THROW(quantile_estimate({}, 0.5), InvalidArgument);
  // band_quantiles sorts for itself.
  std::vector<double> shuffled = {5, 1, 4, 2, 3};
  const auto band = band_quantiles(shuffled);
  EXPECT_EQ(band[2].value, 3);
  EXPECT_EQ(band[0].value, 1);
  EXPECT_EQ(band[4].value, 5);
}

// Each shard must start where the previous one ended, and the last must end at t, which rules out
// gaps and overlaps. Totals smaller than n force empty shards, and the largest 64-bit total
// catches arithmetic that overflows, such as a plain k * t.
TEST(ShardRange, ShardsCoverEveryExperimentOnce) {
  for (std::uint64_t t : {0ull, 1ull, 7ull, 1000ull, 18446744073709551615ull}) {
    for (std::uint64_t n : {1ull, 3ull, 7ull, 64ull}) {
      std::uint64_t next = 0;
      for (std::uint64_t k = 0; k < n; ++k) {
        const auto [first, count] = shard_range(t, k, n);
        EXPECT_EQ(first, next) << t << " " << k << "/" << n;
        next = first + count;
      }
      EXPECT_EQ(next, t) << t << " " << n;
    }
  }
  // Shards are numbered from 0, so k = 3 of 3 is already past the end.
  EXPECT_THROW(shard_range(10, 3, 3), InvalidArgument);
  EXPECT_THROW(shard_range(10, 0, 0), InvalidArgument);
}

TEST(BackgroundExperiment, PoissonCountsFromTheSpectrumReproducibly) {
  // Rate 1 on [0, 1], 3 on [1, 2]: a quarter of the events below 1.
  const std::vector<double> e = {0, 1, 1.000001, 2}, r = {1, 1, 3, 3};
  const WindowedSpectrum bkg(Spectrum(e, r), {0, 2});
  const double mean = 4.5;
  const int t = 20000;
  double count = 0, count2 = 0, below = 0;
  for (int j = 0; j < t; ++j) {
    const auto events = background_experiment(bkg, mean, 7, j);
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end()));
    count += events.size();
    count2 += static_cast<double>(events.size() * events.size());
    for (double x : events) below += x < 1;
  }
  const double m = count / t, var = count2 / t - m * m;
  // Four standard errors of the mean: sqrt(4.5 / 20000) is 0.015, so the tolerance is 0.06. The
  // seed is fixed, so the outcome does not vary from run to run.
  EXPECT_NEAR(m, mean, 4 * std::sqrt(mean / t));
  // A Poisson count has a variance equal to its mean; a generator that drew a fixed number of
  // events could pass the mean test but not this one.
  EXPECT_NEAR(var, mean, 0.1 * mean);
  const double share = 1.0 / 4.000001 * 1.0;
  // The binomial error of the share: with about 90000 events it is sqrt(0.25 * 0.75 / 90000),
  // about 0.0014, and four of them are allowed.
  EXPECT_NEAR(below / count, share, 4 * std::sqrt(share * (1 - share) / count));
  // The stream depends on (seed, experiment) only.
  EXPECT_EQ(background_experiment(bkg, mean, 7, 123), background_experiment(bkg, mean, 7, 123));
  EXPECT_NE(background_experiment(bkg, mean, 7, 123), background_experiment(bkg, mean, 8, 123));
  EXPECT_NE(background_experiment(bkg, mean, 7, 123), background_experiment(bkg, mean, 7, 124));
  EXPECT_TRUE(background_experiment(bkg, 0, 7, 1).empty());
}

TEST(MergeExpectedLimits, JoinsAdjacentPartsAndRefusesGapsAndOverlaps) {
  // Each limit equals its experiment's number in the whole study, so a merged vector of 0 to 9
  // proves that every value landed in its place. The second model has mu_ref 0 and therefore no
  // limits.
  auto part = [](std::uint64_t first, std::uint64_t count) {
    ExpectedLimits p;
    p.first = first;
    p.count = count;
    p.mu_ref = {2.0, 0.0};
    p.limits = {std::vector<double>(count), {}};
    for (std::uint64_t i = 0; i < count; ++i) p.limits[0][i] = static_cast<double>(first + i);
    p.failed = {first, 0};
    p.total_events = count;
    return p;
  };
  // The parts are passed out of order on purpose: the merge has to order them by first.
  const ExpectedLimits merged = merge_expected_limits({part(5, 3), part(0, 5), part(8, 2)});
  EXPECT_EQ(merged.first, 0u);
  EXPECT_EQ(merged.count, 10u);
  std::vector<double> expected(10);
  std::iota(expected.begin(), expected.end(), 0.0);
  EXPECT_EQ(merged.limits[0], expected);
  EXPECT_TRUE(merged.limits[1].empty());
  EXPECT_EQ(merged.failed[0], 0u + 5u + 8u);
  EXPECT_EQ(merged.total_events, 10u);
  // Experiment 4 is in both parts here; in the next case experiment 5 is in neither.
  EXPECT_THROW(merge_expected_limits({part(0, 5), part(4, 3)}), InvalidArgument);
  EXPECT_THROW(merge_expected_limits({part(0, 5), part(6, 3)}), InvalidArgument);
  ExpectedLimits other = part(5, 5);
  // The ranges 0..4 and 5..9 join properly, so the differing mu_ref is the only ground for
  // refusal.
  other.mu_ref[0] = 3;
  EXPECT_THROW(merge_expected_limits({part(0, 5), other}), InvalidArgument);
}

TEST(PowerConstrainedLimit, NeverBelowTheChosenQuantileOfTheBandAndSaysSo) {
  // Ten expected limits 1..10 in any order: the p-quantile is the
  // ceil(10 p)-th smallest, so 0.16 gives 2, 0.5 gives 5, 0.025 gives 1.
  const std::vector<double> band = {7, 2, 9, 4, 1, 10, 3, 6, 8, 5};
  struct Case {
    double observed, probability, constraint, limit;
    bool constrained;
  };
  const Case cases[] = {
      {0.0, 0.16, 2, 2, true},   // a zero observed limit is lifted to the line
      {1.5, 0.16, 2, 2, true},   //
      {2.0, 0.16, 2, 2, false},  // on the line: the observed limit stands
      {3.7, 0.16, 2, 3.7, false}, {3.7, 0.5, 5, 5, true}, {0.5, 0.025, 1, 1, true},
  };
  for (const Case& c : cases) {
    const PowerConstrainedLimit pcl = power_constrained_limit(c.observed, band, c.probability);
    EXPECT_EQ(pcl.observed, c.observed);
    EXPECT_EQ(pcl.probability, c.probability);
    EXPECT_EQ(pcl.constraint.value, c.constraint) << c.observed << " " << c.probability;
    EXPECT_EQ(pcl.limit, c.limit) << c.observed << " " << c.probability;
    EXPECT_EQ(pcl.constrained, c.constrained) << c.observed << " " << c.probability;
  }
  EXPECT_EQ(power_constrained_limit(1.5, band).probability, kPowerConstraintProbability);
  const QuantileEstimate line = power_constrained_limit(1.5, band).constraint;
  EXPECT_TRUE(line.lower <= line.value && line.value <= line.upper) << "with its interval";
  EXPECT_THROW(power_constrained_limit(1.0, std::vector<double>{}), InvalidArgument);
  EXPECT_THROW(power_constrained_limit(-1.0, band), InvalidArgument);
  EXPECT_THROW(power_constrained_limit(std::nan(""), band), InvalidArgument);
  EXPECT_THROW(power_constrained_limit(HUGE_VAL, band), InvalidArgument);
  EXPECT_THROW(power_constrained_limit(1.0, band, 0.0), InvalidArgument);
  EXPECT_THROW(power_constrained_limit(1.0, band, 1.0), InvalidArgument);
}

}  // namespace
}  // namespace uplim::analysis
