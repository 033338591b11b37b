// The core's upper_limit against the faithful UpperLim: the same bits for the
// limit, Iflag and the further roots, over event counts, confidence levels,
// width selectors and backgrounds, on fixture tables and on the shipped ones;
// the deciding interval against the levels computed at the limit from the
// table routines; and the objective against fup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "limit_support.hpp"
#include "table_fixtures.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/uplim.hpp"

namespace {

using uplim::fupcom;
using uplim::upperlimcom;

struct Events {
  std::vector<double> sig, bkg;  // without the end markers
};

// Sorted uniform fractions; a few repeated values and events at 0 and 1, which
// the method must take.
Events make_events(std::int64_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Events e;
  for (std::int64_t i = 0; i < n; ++i) {
    e.sig.push_back(u(rng));
    e.bkg.push_back(u(rng));
  }
  if (n >= 4) {
    e.sig[0] = 0;
    e.sig[1] = e.sig[2];
    e.bkg[3] = 1;
  }
  std::sort(e.sig.begin(), e.sig.end());
  std::sort(e.bkg.begin(), e.bkg.end());
  return e;
}

struct Faithful {
  double limit;
  std::int64_t iflag, mmax, begin, end;
  double extra1, extra2;
};

Faithful faithful(double cl, std::int64_t selector, const Events& e, double mub) {
  const auto n = static_cast<std::int64_t>(e.sig.size());
  std::vector<double> fsig(n + 2), fbkg(n + 2);
  std::copy(e.sig.begin(), e.sig.end(), fsig.begin() + 1);
  std::copy(e.bkg.begin(), e.bkg.end(), fbkg.begin() + 1);
  upperlimcom.ExtraRoots[1] = upperlimcom.ExtraRoots[2] = -77;
  std::int64_t iflag = -1;
  const double limit = uplim::UpperLim(cl, selector, n, fsig.data(), mub, fbkg.data(), iflag);
  return {limit,
          iflag,
          fupcom.mmax,
          upperlimcom.Endpoints[1],
          upperlimcom.Endpoints[2],
          upperlimcom.ExtraRoots[1],
          upperlimcom.ExtraRoots[2]};
}

uplim::LimitRequest request_of(double cl, std::int64_t selector, const Events& e, double mub) {
  uplim::LimitRequest r;
  r.cl = cl;
  r.min_width = uplim::kMinWidths[selector - 1];
  r.fractions = e.sig;
  r.background_mean = mub;
  r.background_fractions = e.bkg;
  return r;
}

// The deciding interval of r, from the table routines at r.total_mean: the
// widest interval of each count (mixed with a background), its level, the
// first count of the largest level, and the lowest of its widest intervals.
void expect_deciding_interval(const uplim::TableSet& tables, double cl, std::int64_t selector,
                              const Events& e, double mub, const uplim::LimitResult& r) {
  const auto n = static_cast<std::int64_t>(e.sig.size());
  const double mu = r.total_mean;
  std::vector<double> sig{0}, bkg{0};
  sig.insert(sig.end(), e.sig.begin(), e.sig.end());
  bkg.insert(bkg.end(), e.bkg.begin(), e.bkg.end());
  sig.push_back(1);
  bkg.push_back(1);
  const double s = mub / mu;
  const auto gap = [&](std::int64_t i, std::int64_t m) {
    const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(i + m + 1);
    return mub != 0 ? (bkg[b] - bkg[a]) * s + (1 - s) * (sig[b] - sig[a]) : sig[b] - sig[a];
  };
  // The smallest widths are single-precision values, as the tables were made.
  const double fmin = static_cast<float>(uplim::kMinWidths[selector - 1]);
  double cmax = 0;
  std::int64_t best = -1;
  for (std::int64_t m = 0; m <= n; ++m) {
    double f = 0;
    for (std::int64_t i = 0; i <= n - m; ++i) f = std::max(f, gap(i, m));
    if (!(f > fmin)) continue;
    const double level =
        mu <= 54.5 ? tables.conf_lev_new(m, f * mu, mu).value
                   : tables.cinf((static_cast<double>(m) - f * mu) / std::sqrt(f * mu), f).value;
    if (level > cmax) {
      cmax = level;
      best = m;
    }
    if (f >= 1) break;
  }
  ASSERT_GE(best, 0);
  std::int64_t begin = 0;
  for (std::int64_t i = 1; i <= n - best; ++i) {
    if (gap(i, best) > gap(begin, best)) begin = i;
  }
  EXPECT_EQ(r.m, best) << "at the total mean " << mu;
  EXPECT_EQ(r.interval_begin, begin);
  EXPECT_EQ(r.interval_end, begin + best + 1);
  EXPECT_EQ(r.lower_fraction, sig[static_cast<std::size_t>(begin)]);
  EXPECT_EQ(r.upper_fraction, sig[static_cast<std::size_t>(begin + best + 1)]);
  EXPECT_EQ(r.width, r.upper_fraction - r.lower_fraction);
  EXPECT_EQ(r.cmax, cmax);
  EXPECT_EQ(r.threshold, tables.cmax_threshold(cl, selector, mu));
}

// Compares one case; the faithful call runs on the tables of the working
// directory, the core on `tables`.
void expect_same(const uplim::TableSet& tables, double cl, std::int64_t selector, const Events& e,
                 double mub, uplim::LimitWorkspace& ws) {
  SCOPED_TRACE("N = " + std::to_string(e.sig.size()) + ", CL = " + std::to_string(cl) +
               ", If = " + std::to_string(selector) + ", mub = " + std::to_string(mub));
  const Faithful f = faithful(cl, selector, e, mub);
  const uplim::LimitResult r = uplim::upper_limit(tables, request_of(cl, selector, e, mub), ws);
  // Bit for bit (or both NaN, which no case gives), unless the core found a
  // larger sign change.
  if (r.limit != f.limit) {
    uplim::testing::expect_a_larger_sign_change(
        uplim::Objective(tables, request_of(cl, selector, e, mub)), f.limit + mub, r.total_mean);
  }
  EXPECT_EQ(r.flags.iflag(), f.iflag);
  if (e.sig.empty()) return;
  // The core's deciding interval is the one at the limit; UpperLim's
  // Endpoints are those of its search's last evaluation.
  if (!r.flags.has(uplim::LimitFlag::ZeroLimit) && r.total_mean > 0) {
    expect_deciding_interval(tables, cl, selector, e, mub, r);
  }
  if (r.flags.has(uplim::LimitFlag::FurtherRoots)) {
    ASSERT_EQ(r.further_roots.size(), 2u);
    EXPECT_EQ(r.further_roots[0], f.extra1);
    EXPECT_EQ(r.further_roots[1], f.extra2);
  } else {
    EXPECT_TRUE(r.further_roots.empty());
    EXPECT_EQ(f.extra1, -77);
  }
  // CMax and its threshold at the total mean found are the objective's there.
  if (!r.flags.has(uplim::LimitFlag::SearchFailed) && r.total_mean > 0) {
    const auto at = uplim::Objective(tables, request_of(cl, selector, e, mub))(r.total_mean);
    EXPECT_EQ(r.cmax, at.cmax);
    EXPECT_EQ(r.threshold, at.threshold);
    EXPECT_EQ(r.total_mean - mub, r.limit);
  }
  // A converged first estimate evaluates no objective; every search does.
  EXPECT_EQ(r.first_estimate, r.evaluations == 0);
  if (r.first_estimate) {
    EXPECT_GE(e.sig.size(), 55u);
  }
}

void compare_over_cases(const uplim::TableSet& tables, const std::vector<std::int64_t>& counts) {
  uplim::LimitWorkspace ws;  // reused: a smaller N after a larger one must not see old events
  std::uint64_t seed = 1;
  for (std::int64_t n : counts) {
    const Events e = make_events(n, seed++);
    for (double cl : {0.8, 0.9, 0.95, 0.995}) {
      for (std::int64_t selector : {1, 3, 7}) {
        for (double mub : {0.0, 0.5, 3.0}) expect_same(tables, cl, selector, e, mub, ws);
      }
    }
  }
}

class CoreAgainstFaithful : public ::testing::Test {
 protected:
  void SetUp() override { uplim::testing::reload_faithful_tables(); }
};

TEST_F(CoreAgainstFaithful, FixtureTables) {
  uplim::testing::TempDir dir;
  uplim::testing::TableSet().write();
  const auto tables = uplim::TableSet::load(dir.path());
  compare_over_cases(tables, {0, 1, 2, 5, 20, 3});
}

TEST_F(CoreAgainstFaithful, ShippedTables) {
  const std::filesystem::path data = UPLIM_DATA_DIR;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(data);
  const auto tables = uplim::TableSet::load(data);
  // 60 and 300 events take the first estimate; 200 with a background does not.
  compare_over_cases(tables, {1, 2, 7, 30, 60, 300, 4});
  std::filesystem::current_path(previous);
}

TEST_F(CoreAgainstFaithful, FewEventsCrowdedAtOneEnd) {
  // A wide empty interval gives limits of a few events, with the scan of
  // small means for further roots, which the core evaluates by sign.
  const std::filesystem::path data = UPLIM_DATA_DIR;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(data);
  const auto tables = uplim::TableSet::load(data);
  uplim::LimitWorkspace ws;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (std::int64_t n = 1; n <= 10; ++n) {
    Events e;
    for (std::int64_t i = 0; i < n; ++i) {
      e.sig.push_back(1 - std::pow(u(rng), 6));
      e.bkg.push_back(u(rng));
    }
    std::sort(e.sig.begin(), e.sig.end());
    std::sort(e.bkg.begin(), e.bkg.end());
    for (double cl : {0.8, 0.9, 0.99}) {
      for (std::int64_t selector : {1, 4, 7}) {
        for (double mub : {0.0, 1.0, 4.0}) expect_same(tables, cl, selector, e, mub, ws);
      }
    }
  }
  std::filesystem::current_path(previous);
}

TEST_F(CoreAgainstFaithful, FurtherRootsAndTheZeroLimit) {
  uplim::testing::TempDir dir;
  // The threshold crosses the flat level 0.95 three times, from above (fup
  // below 0 at the lower end, as the real objective is): the scan finds
  // three roots, the third is the limit.
  const auto crossing = uplim::testing::piecewise_linear(
      {{1.0, 0.96}, {3.9, 0.96}, {4.1, 0.94}, {4.4, 0.94}, {4.6, 0.96}, {4.9, 0.96}, {5.1, 0.94}});
  uplim::testing::flat_level_tables(crossing).write();
  const auto tables = uplim::TableSet::load(dir.path());
  uplim::LimitWorkspace ws;
  const Events e{{0.5}, {0.2}};
  expect_same(tables, 0.9, 1, e, 0.0, ws);
  EXPECT_EQ(upper_limit(tables, request_of(0.9, 1, e, 0.0)).flags.iflag(), 256);
  // With a background and the threshold below the level from the start, the
  // early zero result.
  uplim::testing::reload_faithful_tables();
  uplim::testing::flat_level_tables([](double) { return 0.9; }).write();
  const auto low = uplim::TableSet::load(dir.path());
  expect_same(low, 0.9, 1, e, 0.25, ws);
  const auto r = upper_limit(low, request_of(0.9, 1, e, 0.25));
  EXPECT_EQ(r.flags.iflag(), 192);
  EXPECT_TRUE(r.flags.has(uplim::LimitFlag::ZeroLimit));
  EXPECT_EQ(r.limit, 0);
}

TEST_F(CoreAgainstFaithful, ObjectiveIsFupAfterUpperLim) {
  const std::filesystem::path data = UPLIM_DATA_DIR;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(data);
  const auto tables = uplim::TableSet::load(data);
  for (double mub : {0.0, 1.5}) {
    const Events e = make_events(12, 99);
    faithful(0.9, 2, e, mub);
    const uplim::Objective objective(tables, request_of(0.9, 2, e, mub));
    for (double mu : {2.0, 5.5, 12.0, 30.0, 54.5, 60.0, 200.0}) {
      const double value = uplim::fup(mu, 1);
      const auto p = objective(mu);
      EXPECT_EQ(p.value, value) << mu;
      EXPECT_EQ(p.m, fupcom.mmax) << mu;
      EXPECT_EQ(p.threshold, uplim::CMaxinf(0.9, 2, mu)) << mu;
      EXPECT_EQ(p.cmax - p.threshold, p.value);
    }
  }
  std::filesystem::current_path(previous);
}

TEST(DecidingInterval, IsTheIntervalWhoseLevelIsCMaxAtTheLimit) {
  const auto tables = uplim::TableSet::load(UPLIM_DATA_DIR);
  // The search's last evaluation (a step of the scan of small means, near
  // 5.5) had m = 3 on [0.1, 0.95]; at the limit, 10.109, the interval from
  // the lower end to the last event holds CMax.
  const Events example{{0.1, 0.35, 0.5, 0.8, 0.95}, {}};
  uplim::LimitRequest request = request_of(0.9, 1, example, 0);
  const uplim::LimitResult r = uplim::upper_limit(tables, request);
  EXPECT_EQ(r.m, 4);
  EXPECT_EQ(r.interval_begin, 0);
  EXPECT_EQ(r.interval_end, 5);
  // At the root CMax meets the threshold.
  EXPECT_NEAR(r.cmax, tables.cmax_threshold(0.9, 1, r.total_mean), 2e-5);
  expect_deciding_interval(tables, 0.9, 1, example, 0, r);

  // Random small sets, where the scan often ends elsewhere, and larger ones
  // that take the first estimate or the large-mean levels.
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> u(0, 1);
  const double cls[] = {0.8, 0.85, 0.9, 0.95, 0.99};
  uplim::LimitWorkspace ws;
  for (int k = 0; k < 400; ++k) {
    const std::int64_t n = k < 360 ? 1 + static_cast<std::int64_t>(rng() % 12)
                                   : 40 + static_cast<std::int64_t>(rng() % 60);
    const Events e = make_events(n, 1000 + static_cast<std::uint64_t>(k));
    const double cl = cls[rng() % 5];
    const auto selector = 1 + static_cast<std::int64_t>(rng() % 7);
    const double mub = (k % 4 == 3) ? 0.5 + 2 * u(rng) : 0.0;
    SCOPED_TRACE("case " + std::to_string(k));
    const auto result = uplim::upper_limit(tables, request_of(cl, selector, e, mub), ws);
    if (result.flags.has(uplim::LimitFlag::ZeroLimit) || !(result.total_mean > 0)) continue;
    expect_deciding_interval(tables, cl, selector, e, mub, result);
  }
}

}  // namespace
