// The core's limit is the largest sign change of the objective up to the
// mean cut: a dense scan of the objective, independent of the search, finds
// no mean above the limit (beyond the root finder's accuracy) at which the
// objective is <= 0 with a mean above it where it is > 0, on random sets and
// on sets made to sit on the places where the objective turns back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/table_data_impl.hpp"
#include "limit/sign_change_walk.hpp"
#include "uplim/core.hpp"

namespace {

struct Case {
  double cl;
  std::int64_t selector;
  std::vector<double> events;
  double background_mean = 0;
};

std::string describe(const Case& c) {
  std::string s = "CL " + std::to_string(c.cl) + ", If " + std::to_string(c.selector) + ", mub " +
                  std::to_string(c.background_mean) + ", events";
  for (double x : c.events) s += " " + std::to_string(x);
  return s;
}

// The largest mean of the scan at which the objective is <= 0 while a later
// mean of the scan has it > 0 (-1 if none): the lower end of the largest sign
// change the scan sees.
double largest_sign_change(const uplim::Objective& objective, double from, double to, double step) {
  double last_at_or_below = -1;
  bool above_since = false;
  for (std::int64_t k = 0;; ++k) {
    const double mu = from + static_cast<double>(k) * step;
    if (mu > to) break;
    if (objective(mu).value <= 0) {
      last_at_or_below = mu;
      above_since = false;
    } else {
      above_since = true;
    }
  }
  return above_since ? last_at_or_below : -1;
}

void expect_largest_root(const uplim::TableSet& tables, const Case& c, double step) {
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
  const uplim::LimitResult r = uplim::upper_limit(tables, request);
  if (r.flags.has(uplim::LimitFlag::ZeroLimit) || r.flags.has(uplim::LimitFlag::SearchFailed)) {
    return;
  }
  const auto n = static_cast<double>(c.events.size());
  const double lower = std::max(std::log(1 / (1 - c.cl)), c.background_mean);
  const double top = std::min(std::sqrt(n) * 4 + n + 5, 54.5);
  const uplim::Objective objective(tables, request);
  const double change = largest_sign_change(objective, lower, top, step);
  // The root finder's accuracy, as the search asks it.
  const double accuracy = 1e-4 * (r.total_mean + 1);
  EXPECT_LE(change, r.total_mean + accuracy) << "limit " << r.total_mean;
}

class LargestRoot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables_ = new uplim::TableSet(uplim::TableSet::load(UPLIM_DATA_DIR));
  }
  static void TearDownTestSuite() { delete tables_; }
  static uplim::TableSet* tables_;
};
uplim::TableSet* LargestRoot::tables_ = nullptr;

TEST_F(LargestRoot, SetsWhereTheSearchFindsALowerSignChange) {
  // Whole-range levels that sit on the threshold's atom between two nodes
  // (N = 1, and 13 events below a node at 19.8), and the jumps of a level as
  // x = f mu passes a node of its table or its cell (the last two).
  const std::vector<Case> cases = {
      {0.8, 1, {0.5}},
      {0.95, 5, {0.736792}},
      {0.85,
       7,
       {0.049703, 0.151158, 0.156365, 0.186669, 0.266037, 0.385599, 0.425827, 0.589951, 0.629383,
        0.662853, 0.680080, 0.725127, 0.938653}},
      {0.95, 6, {0.005520, 0.046663, 0.051565, 0.080117, 0.172807, 0.174739, 0.194849,
                 0.223740, 0.256850, 0.282013, 0.326280, 0.384453, 0.387023, 0.420900,
                 0.433909, 0.445469, 0.535749, 0.536192, 0.537344, 0.557154, 0.614623,
                 0.646725, 0.677072, 0.752220, 0.774935, 0.859648, 0.901686}},
      {0.99,
       5,
       {0.005428, 0.005801, 0.061695, 0.083952, 0.282926, 0.339621, 0.380872, 0.387916, 0.392623,
        0.560975, 0.597226, 0.603371, 0.854947, 0.886401, 0.942980}},
  };
  for (const Case& c : cases) expect_largest_root(*tables_, c, 0.0005);
}

TEST_F(LargestRoot, AdversarialSets) {
  // Ties, events at the ends of the range, equal spacing, crowding at one
  // end, each at every CL step shown, a small and a large width, with and
  // without a background.
  std::vector<std::vector<double>> sets;
  for (std::int64_t n : {1, 2, 3, 5, 8, 13, 21}) {
    sets.push_back(std::vector<double>(static_cast<std::size_t>(n), 0.5));
    std::vector<double> spaced, crowded, ends;
    for (std::int64_t i = 1; i <= n; ++i) {
      spaced.push_back(static_cast<double>(i) / static_cast<double>(n + 1));
      crowded.push_back(std::pow(static_cast<double>(i) / static_cast<double>(n + 1), 4));
      ends.push_back(i % 2 == 0 ? 0.0 : 1.0);
    }
    std::sort(ends.begin(), ends.end());
    sets.push_back(spaced);
    sets.push_back(crowded);
    sets.push_back(ends);
  }
  for (const auto& events : sets) {
    for (double cl : {0.8, 0.9, 0.99}) {
      for (std::int64_t selector : {1, 7}) {
        expect_largest_root(*tables_, {cl, selector, events}, 0.002);
      }
      expect_largest_root(*tables_, {cl, 1, events, 1.5}, 0.01);
    }
  }
}

TEST_F(LargestRoot, RandomSets) {
  std::mt19937_64 rng(22);
  std::uniform_real_distribution<double> u(0, 1);
  const double cls[] = {0.8, 0.85, 0.9, 0.95, 0.99};
  for (int k = 0; k < 160; ++k) {
    std::vector<double> events(1 + rng() % 30);
    for (double& x : events) x = u(rng);
    std::sort(events.begin(), events.end());
    const double cl = cls[rng() % 5];
    const auto selector = 1 + static_cast<std::int64_t>(rng() % 7);
    const double mub = k % 8 == 7 ? 0.5 + 3 * u(rng) : 0.0;
    expect_largest_root(*tables_, {cl, selector, events, mub}, mub != 0 ? 0.01 : 0.002);
  }
}

TEST_F(LargestRoot, LevelFloorsHoldOverTheirStretches) {
  // The walk's lower bound of one count's level over a stretch of means,
  // against the level routine at 200 means of the stretch: never above, and
  // proven (not -1) for a fair share of stretches, short and long.
  std::mt19937_64 rng(26);
  std::uniform_real_distribution<double> u(0, 1);
  int proven = 0, tried = 0;
  for (int k = 0; k < 3000; ++k) {
    const auto m = static_cast<std::int64_t>(rng() % 25);
    const double f = 0.05 + 0.94 * u(rng);
    const double p = 1.6 + 52.8 * u(rng);
    const double widths[] = {0.001, 0.01, 0.1, 0.5};
    const double q = std::min(p + widths[rng() % 4], 54.5);
    // With a background x = Ds mu + mub (Db - Ds): a shift of either sign.
    const double shift = k % 2 == 0 ? 0.0 : 4 * (u(rng) - 0.5);
    const double floor = uplim::detail::count_level_floor(tables_->data(), m, f, shift, p, q);
    ++tried;
    if (floor < 0) continue;
    ++proven;
    for (int i = 0; i <= 200; ++i) {
      const double mu = p + (q - p) * i / 200;
      const double level = tables_->conf_lev_new(m, f * mu + shift, mu).value;
      ASSERT_GE(level, floor) << "m " << m << ", f " << f << ", [" << p << ", " << q << "], mu "
                              << mu;
    }
  }
  EXPECT_GT(proven, tried / 4);
}

}  // namespace
