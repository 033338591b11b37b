// The core's scan of small means passes over the steps whose sign a bound
// proves: every field of its result but the count of evaluations equals the
// step-by-step scan's, and the bounds it relies on hold against the level
// and threshold routines themselves. A first estimate's deciding interval
// comes from what the estimate computed, with the evaluation's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/table_data_impl.hpp"
#include "core/workspace.hpp"
#include "limit/sign_change_walk.hpp"
#include "uplim/core.hpp"

namespace {

using uplim::detail::SmallMeanScan;

struct Case {
  double cl;
  std::int64_t selector;
  std::vector<double> events;
  double background_mean = 0;  // with background fractions the square roots of the events'
};

std::string describe(const Case& c) {
  std::string s = "CL " + std::to_string(c.cl) + ", If " + std::to_string(c.selector) + ", mub " +
                  std::to_string(c.background_mean) + ", events";
  for (double x : c.events) s += " " + std::to_string(x);
  return s;
}

// Every field, bit for bit (the further roots by value and count).
void expect_same_result(const uplim::LimitResult& a, const uplim::LimitResult& b) {
  EXPECT_EQ(a.limit, b.limit);
  EXPECT_EQ(a.total_mean, b.total_mean);
  EXPECT_EQ(a.flags.iflag(), b.flags.iflag());
  EXPECT_EQ(a.m, b.m);
  EXPECT_EQ(a.interval_begin, b.interval_begin);
  EXPECT_EQ(a.interval_end, b.interval_end);
  EXPECT_EQ(a.lower_fraction, b.lower_fraction);
  EXPECT_EQ(a.upper_fraction, b.upper_fraction);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.cmax, b.cmax);
  EXPECT_EQ(a.threshold, b.threshold);
  EXPECT_EQ(a.further_roots, b.further_roots);
  EXPECT_EQ(a.first_estimate, b.first_estimate);
}

class ScanBounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables_ = new uplim::TableSet(uplim::TableSet::load(UPLIM_DATA_DIR));
    uplim::TableOptions coarse;
    coarse.fine_levels = false;
    coarse.fine_thresholds = false;
    coarse_tables_ = new uplim::TableSet(uplim::TableSet::load(UPLIM_DATA_DIR, coarse));
  }
  static void TearDownTestSuite() {
    delete tables_;
    delete coarse_tables_;
  }
  // Returns whether the bounded scan made fewer evaluations.
  static bool expect_same(const uplim::TableSet& tables, const Case& c) {
    SCOPED_TRACE(describe(c));
    uplim::LimitRequest request;
    request.cl = c.cl;
    request.min_width = uplim::kMinWidths[c.selector - 1];
    request.fractions = c.events;
    std::vector<double> background(c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) background[i] = std::sqrt(c.events[i]);
    if (c.background_mean != 0) {
      request.background_mean = c.background_mean;
      request.background_fractions = background;
    }
    uplim::LimitWorkspace workspace;
    const uplim::LimitResult bounded =
        uplim::detail::upper_limit_with(tables, request, workspace, SmallMeanScan::bounded);
    const uplim::LimitResult stepwise =
        uplim::detail::upper_limit_with(tables, request, workspace, SmallMeanScan::stepwise);
    expect_same_result(bounded, stepwise);
    EXPECT_LE(bounded.evaluations, stepwise.evaluations);
    return bounded.evaluations < stepwise.evaluations;
  }
  static uplim::TableSet* tables_;
  static uplim::TableSet* coarse_tables_;
};
uplim::TableSet* ScanBounds::tables_ = nullptr;
uplim::TableSet* ScanBounds::coarse_tables_ = nullptr;

TEST_F(ScanBounds, RandomSetsGiveTheStepwiseResult) {
  // Few events, whose limits fall in the scan's range (2.5 to 12, and to
  // 13.4 at the highest CL), at every CL step and width, a quarter with a
  // background, on the shipped tables and with the fine tables off.
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(0, 1);
  int fewer = 0;
  const int sets = 3000;
  for (int k = 0; k < sets; ++k) {
    std::vector<double> events(1 + rng() % 12);
    for (double& x : events) x = u(rng);
    std::sort(events.begin(), events.end());
    const double cl = static_cast<double>(320 + rng() % 79) / 400;
    const auto selector = 1 + static_cast<std::int64_t>(rng() % 7);
    const double mub = k % 4 == 3 ? 0.2 + 4 * u(rng) : 0.0;
    fewer += expect_same(k % 10 == 9 ? *coarse_tables_ : *tables_, {cl, selector, events, mub});
    if (HasFailure()) return;
  }
  // The bounds do pass over steps (else this test shows nothing).
  EXPECT_GT(fewer, sets / 4);
}

TEST_F(ScanBounds, AdversarialSetsGiveTheStepwiseResult) {
  // Ties, events at the ends of the range (an empty interval or a whole
  // range that covers everything at once), equal spacing, crowding at one
  // end, and limits near the end of the scan (a few events spread out), at
  // the edges of CL and width.
  std::vector<std::vector<double>> sets = {{0.0},           {1.0},      {0.0, 1.0},
                                           {0.0, 0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5, 0.5, 0.5}};
  for (std::int64_t n : {1, 2, 3, 4, 5, 6, 8}) {
    std::vector<double> spaced, crowded, ends, tied;
    for (std::int64_t i = 1; i <= n; ++i) {
      spaced.push_back(static_cast<double>(i) / static_cast<double>(n + 1));
      crowded.push_back(std::pow(static_cast<double>(i) / static_cast<double>(n + 1), 6));
      ends.push_back(i % 2 == 0 ? 0.0 : 1.0);
      tied.push_back(i <= n / 2 ? 0.25 : 0.75);
    }
    std::sort(ends.begin(), ends.end());
    for (auto* s : {&spaced, &crowded, &ends, &tied}) sets.push_back(*s);
  }
  for (const auto& events : sets) {
    for (double cl : {0.8, 0.8025, 0.9, 0.95, 0.99, 0.995}) {
      for (std::int64_t selector : {1, 4, 7}) {
        expect_same(*tables_, {cl, selector, events});
        expect_same(*coarse_tables_, {cl, selector, events});
      }
      expect_same(*tables_, {cl, 1, events, 1.5});
    }
  }
}

TEST_F(ScanBounds, LevelBoundsHoldOverTheirStretches) {
  // A count's level at x = f mu over stretches of the scan's means, against
  // the level routine at 200 means of each: within the bounds, which are
  // proven (lo above -1) for a fair share of the stretches; with both
  // tables and their cells (1 to 12: fine up to 5 events, coarse above).
  std::mt19937_64 rng(27);
  std::uniform_real_distribution<double> u(0, 1);
  for (const uplim::TableSet* tables : {tables_, coarse_tables_}) {
    int proven = 0;
    const int tried = 3000;
    for (int k = 0; k < tried; ++k) {
      const auto m = static_cast<std::int64_t>(rng() % 12);
      const double f = k % 10 == 0 ? 1.0 : 0.02 + 0.97 * u(rng);
      const double p = 0.8 + 11 * u(rng);
      const double lengths[] = {0.001, 0.01, 0.05, 0.15};
      const double q = std::min(p + lengths[rng() % 4], 12.0);
      // With a background x = Ds mu + mub (Db - Ds): a shift of either sign.
      const double shift = k % 3 == 0 ? 2 * (u(rng) - 0.5) : 0.0;
      // A mixed width is at most 1: x <= mu.
      if (f * p + shift > p || f * q + shift > q) continue;
      const uplim::detail::ScanLevelBounds b =
          uplim::detail::scan_level_bounds(tables->data(), m, f, shift, p, q);
      ASSERT_LE(b.lo, b.hi);
      proven += b.lo > -1;
      for (int i = 0; i <= 200; ++i) {
        const double mu = p + (q - p) * i / 200;
        const double level = tables->conf_lev_new(m, f * mu + shift, mu).value;
        ASSERT_GE(level, b.lo) << "m " << m << ", f " << f << ", [" << p << ", " << q << "], mu "
                               << mu;
        ASSERT_LE(level, b.hi) << "m " << m << ", f " << f << ", [" << p << ", " << q << "], mu "
                               << mu;
      }
    }
    EXPECT_GT(proven, tried / 3);
  }
}

TEST_F(ScanBounds, ThresholdBoundsHoldOverTheirStretches) {
  // The threshold over stretches below 12 (from the fine table's rows) and
  // across and above it (from the routine at its nodes), at 200 means each.
  std::mt19937_64 rng(28);
  std::uniform_real_distribution<double> u(0, 1);
  for (const uplim::TableSet* tables : {tables_, coarse_tables_}) {
    for (int k = 0; k < 2000; ++k) {
      const double cl = 0.8 + 0.195 * u(rng);
      const auto selector = 1 + static_cast<std::int64_t>(rng() % 7);
      const double p = 1.0 + 13 * u(rng);
      const double q = p + 0.6 * u(rng);
      const uplim::detail::ThresholdRange r =
          uplim::detail::threshold_range(tables->data(), cl, selector, p, q);
      for (int i = 0; i <= 200; ++i) {
        const double mu = p + (q - p) * i / 200;
        const double t = tables->cmax_threshold(cl, selector, mu);
        ASSERT_GE(t, r.lo) << "CL " << cl << ", [" << p << ", " << q << "], mu " << mu;
        ASSERT_LE(t, r.hi) << "CL " << cl << ", [" << p << ", " << q << "], mu " << mu;
      }
    }
  }
}

TEST_F(ScanBounds, FirstEstimateResultsHaveTheEvaluationsInterval) {
  // CMax, its threshold and count at a first estimate's limit against a full
  // evaluation of the objective there, for sets of 55 to 2000 events of
  // several shapes, every width.
  std::mt19937_64 rng(29);
  std::uniform_real_distribution<double> u(0, 1);
  int estimates = 0;
  for (int k = 0; k < 120; ++k) {
    std::vector<double> events(55 + rng() % (k % 6 == 0 ? 2000 : 200));
    for (double& x : events) x = u(rng);
    if (k % 4 == 1) {
      for (double& x : events) x = x * x;  // crowded towards 0
    } else if (k % 4 == 2) {
      for (double& x : events) x = std::round(x * 16) / 16;  // ties
    }
    std::sort(events.begin(), events.end());
    uplim::LimitRequest request;
    request.fractions = events;
    request.cl = static_cast<double>(320 + rng() % 79) / 400;
    request.min_width = uplim::kMinWidths[rng() % 7];
    const uplim::LimitResult r = uplim::upper_limit(*tables_, request);
    if (!r.first_estimate) continue;
    ++estimates;
    const uplim::Objective::Point at = uplim::Objective(*tables_, request)(r.total_mean);
    EXPECT_EQ(r.cmax, at.cmax) << k;
    EXPECT_EQ(r.threshold, at.threshold) << k;
    EXPECT_EQ(r.m, at.m) << k;
  }
  EXPECT_GT(estimates, 60);
}

}  // namespace
