// Expected bands on the shipped tables: the same limits for any number of
// threads and any split into shards, and the median of the band against an
// independent simulation of the same experiments.
#include "uplim/analysis/expected.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "uplim/core.hpp"

namespace uplim::analysis {
namespace {

const TableSet& tables() {
  // Loaded on first use and then shared by the tests of this file, so the tables are read once.
  static const TableSet t = TableSet::load(UPLIM_TEST_DATA_DIR);
  return t;
}

Spectrum falling(double e0) {
  std::vector<double> e, r;
  for (int i = 0; i <= 40; ++i) {
    e.push_back(i);
    r.push_back(std::exp(-i / e0));
  }
  return Spectrum(e, r);
}

// A valid baseline with first and count left at their defaults; tests change single fields to pick
// a shard or provoke a refusal.
ExpectedSettings study(std::uint64_t experiments) {
  ExpectedSettings s;
  s.window = {1, 30};
  s.background = falling(8.0);
  s.background_mean = 6;
  s.seed = 99;
  s.experiments = experiments;
  return s;
}

TEST(ExpectedLimits, SameForAnyThreadsAndShards) {
  const std::vector<Model> models = {
      {"a", 1, falling(3.0)},
      {"b", 2, falling(15.0)},
      {"none", 3, Spectrum(std::vector<double>{40, 50}, std::vector<double>{1, 1})}};
  ExpectedSettings s = study(300);
  s.outside_table = OutsideTable::zero;  // model "none" lies beyond the window
  s.threads = 1;
  const ExpectedLimits one = simulate_expected_limits(tables(), models, s);
  // Far more threads than blocks of experiments (70000 would exhaust the
  // machine): the run takes what it can use.
  for (unsigned threads : {5u, 70000u}) {
    s.threads = threads;
    const ExpectedLimits many = simulate_expected_limits(tables(), models, s);
    EXPECT_EQ(one.limits, many.limits) << threads;
    EXPECT_EQ(one.total_events, many.total_events) << threads;
  }
  EXPECT_TRUE(one.limits[2].empty()) << "a model with mu_ref = 0 gets no limits";
  std::vector<ExpectedLimits> parts;
  for (std::uint64_t k = 0; k < 3; ++k) {
    const auto [first, count] = shard_range(s.experiments, k, 3);
    s.first = first;
    s.count = count;
    s.threads = 2;
    parts.push_back(simulate_expected_limits(tables(), models, s));
  }
  const ExpectedLimits merged = merge_expected_limits(parts);
  EXPECT_EQ(merged.limits, one.limits);
  EXPECT_EQ(merged.failed, one.failed);
  EXPECT_EQ(merged.total_events, one.total_events);
  // Each experiment's limits are those of its own events.
  const WindowedSpectrum bkg(s.background, s.window), sig(models[1].spectrum, s.window);
  for (std::uint64_t j : {0ull, 17ull, 299ull}) {
    const auto energies = background_experiment(bkg, s.background_mean, s.seed, j);
    std::vector<double> f(energies.size());
    event_fractions(sig, energies, f);
    LimitRequest request;
    request.fractions = f;
    EXPECT_EQ(one.limits[1][j], upper_limit(tables(), request).limit) << j;
  }
}

TEST(ExpectedLimits, MedianMatchesAnIndependentSimulation) {
  // With the signal spectrum equal to the background's, the background
  // events' signal fractions are uniform: the band is that of n ~ Poisson(mu_b)
  // uniform events, simulated here with another generator.
  const Spectrum shape = falling(8.0);
  const std::vector<Model> models = {{"same", 1, shape}};
  ExpectedSettings s = study(3000);
  s.threads = 6;
  const ExpectedLimits limits = simulate_expected_limits(tables(), models, s);
  const auto band = band_quantiles(limits.limits[0]);

  std::mt19937_64 rng(2024);
  std::poisson_distribution<int> count(s.background_mean);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<double> independent;
  for (int j = 0; j < 3000; ++j) {
    std::vector<double> f(static_cast<std::size_t>(count(rng)));
    for (double& x : f) x = uniform(rng);
    std::sort(f.begin(), f.end());
    LimitRequest request;
    request.fractions = f;
    independent.push_back(upper_limit(tables(), request).limit);
  }
  const auto reference = band_quantiles(independent);
  auto half = [](const QuantileEstimate& q) { return 0.5 * (q.upper - q.lower); };
  for (std::size_t k : {1u, 2u, 3u}) {
    const double error = std::hypot(half(band[k]), half(reference[k]));
    EXPECT_NEAR(band[k].value, reference[k].value, 3 * error + 1e-9) << k;
  }
  EXPECT_GT(band[2].error, 0);
}

TEST(ExpectedLimits, KnownBackgroundAnalysesEachExperimentWithItsBackgroundFractions) {
  // A background rising as E on 1..30: G(E) = (E^2 - 1) / (900 - 1) in
  // closed form. Each experiment's limit must be the known-background limit
  // of its own events; a zero limit (the background alone excludes every
  // signal) is a result, not a failed search.
  const std::vector<double> e = {0, 40};
  const Spectrum rising(e, e);
  const std::vector<Model> models = {{"a", 1, falling(3.0)}};
  ExpectedSettings s = study(200);
  s.background = rising;
  s.background_mean = 8;
  s.known_background = true;
  s.threads = 3;
  const ExpectedLimits known = simulate_expected_limits(tables(), models, s);
  s.known_background = false;
  const ExpectedLimits unknown = simulate_expected_limits(tables(), models, s);
  EXPECT_EQ(known.total_events, unknown.total_events) << "the same experiments";
  const WindowedSpectrum bkg(s.background, s.window), sig(models[0].spectrum, s.window);
  std::size_t zero = 0, differ = 0;
  for (std::uint64_t j = 0; j < s.experiments; ++j) {
    const auto energies = background_experiment(bkg, s.background_mean, s.seed, j);
    std::vector<double> f(energies.size()), g;
    event_fractions(sig, energies, f);
    for (double x : energies) g.push_back((x * x - 1) / 899);
    LimitRequest request;
    request.fractions = f;
    request.background_mean = s.background_mean;
    request.background_fractions = g;
    const double direct = upper_limit(tables(), request).limit;
    EXPECT_NEAR(known.limits[0][j], direct, 1e-9 * direct + 1e-12) << j;
    zero += known.limits[0][j] == 0;
    differ += known.limits[0][j] != unknown.limits[0][j];
  }
  EXPECT_GT(zero, 0u) << "the study should hold experiments with a zero limit";
  EXPECT_EQ(known.failed[0], 0u);
  EXPECT_GT(differ, s.experiments / 2) << "the background was not used";
}

TEST(ExpectedLimits, RefusesBadStudies) {
  const std::vector<Model> models = {{"a", 1, falling(3.0)}};
  ExpectedSettings s = study(10);
  s.background_mean = -1;
  EXPECT_THROW(simulate_expected_limits(tables(), models, s), InvalidBackground);
  s = study(10);
  s.first = 5;
  s.count = 6;
  EXPECT_THROW(simulate_expected_limits(tables(), models, s), InvalidArgument);
  // Experiments beyond the most events a limit takes.
  s = study(10);
  s.background_mean = 4.29e9;
  EXPECT_THROW(simulate_expected_limits(tables(), models, s), InvalidBackground);
  EXPECT_GT(max_background_mean() + 10 * std::sqrt(max_background_mean()), 149998.9);
  EXPECT_LT(max_background_mean() + 10 * std::sqrt(max_background_mean()), 149999.1);
  s = study(10);
  s.cl = 0.5;
  EXPECT_THROW(simulate_expected_limits(tables(), models, s), InvalidConfidenceLevel);
  s = study(10);
  s.background = Spectrum(std::vector<double>{40, 50}, std::vector<double>{1, 1});
  EXPECT_THROW(simulate_expected_limits(tables(), models, s), SpectrumError);
  // A band in reference units that would overflow is refused before any
  // experiment runs, as the curve refuses it.
  s = study(10);
  s.reference = 1e300;
  const std::vector<Model> faint = {
      {"faint", 1, Spectrum(std::vector<double>{0, 60}, std::vector<double>{1e-300, 1e-300})}};
  EXPECT_THROW(simulate_expected_limits(tables(), faint, s), SpectrumError);
}

TEST(ExpectedLimits, AnExceptionOfProgressCancelsTheRun) {
  // A study far longer than the test: the workers must stop and be joined
  // before the exception leaves (a thread left running would end the test).
  const std::vector<Model> models = {{"a", 1, falling(3.0)}};
  ExpectedSettings s = study(1'000'000);
  s.threads = 3;
  struct Cancelled {};
  std::uint64_t calls = 0, last_done = 0;
  EXPECT_THROW(simulate_expected_limits(tables(), models, s,
                                        [&](std::uint64_t done, std::uint64_t) {
                                          last_done = done;
                                          if (++calls == 3) throw Cancelled{};
                                        }),
               Cancelled);
  EXPECT_EQ(calls, 3u);
  EXPECT_LT(last_done, s.experiments);
}

}  // namespace
}  // namespace uplim::analysis
