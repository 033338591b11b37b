// The upper limit for a single event, computed with the tables shipped in
// data/. Without background the interval widths of one event at fraction x are
// those of one event at 1 - x (the two gaps swap), so the limit must not
// depend on the side; and as the event approaches an end it no longer shortens
// any interval, the widest empty interval covers the whole range, and the
// limit tends to the mean at which the level of an empty range,
// 1 - exp(-mu), reaches the threshold CMaxinf(CL, 1, mu).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/tables.hpp"

namespace uplim {
namespace {

constexpr double kCL = 0.9;

// The table routines read their files from the working folder.
class OneEventLimit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::filesystem::current_path(UPLIM_DATA_DIR); }
};

double one_event_limit(double x, std::int64_t selector = 1) {
  double fsig[3] = {0, x, 1};
  double fbkg[3] = {0, 0, 0};
  std::int64_t iflag = -1;
  const double limit = UpperLim(kCL, selector, 1, fsig, 0.0, fbkg, iflag);
  EXPECT_EQ(iflag & 64, 0) << "root search failed at x = " << x;
  return limit;
}

// Root of 1 - exp(-mu) = CMaxinf(CL, 1, mu) by bisection on a bracket where the
// two sides are checked to change order.
double empty_range_root() {
  auto g = [](double mu) { return 1 - std::exp(-mu) - CMaxinf(kCL, 1, mu); };
  double lo = 1.7, hi = 8;
  EXPECT_LT(g(lo), 0);
  EXPECT_GT(g(hi), 0);
  for (int i = 0; i < 200 && hi - lo > 1e-13 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (g(mid) > 0 ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST_F(OneEventLimit, DoesNotDependOnTheSideOfTheEvent) {
  for (std::int64_t selector : {1, 4, 7}) {
    double previous = 0;
    for (double x : {0.001, 0.02, 0.1, 0.2, 0.35, 0.5}) {
      const double a = one_event_limit(x, selector);
      const double b = one_event_limit(1 - x, selector);
      EXPECT_NEAR(a, b, 1e-6 * a) << "If " << selector << ", x " << x;
      // An event farther from the ends leaves a shorter empty interval: the
      // limit grows toward the middle (up to the search's relative 1e-4),
      // so the pairs above are really different cases.
      EXPECT_GE(a, previous * (1 - 1e-4)) << "If " << selector << ", x " << x;
      previous = a;
    }
  }
  EXPECT_GT(one_event_limit(0.3), 1.5 * one_event_limit(0.001));
}

TEST_F(OneEventLimit, TendsToTheEmptyRangeRootNearAnEnd) {
  const double root = empty_range_root();
  double previous_distance = INFINITY;
  for (double x : {0.05, 0.01, 1e-3, 1e-5, 1e-8}) {
    for (double position : {x, 1 - x}) {
      const double distance = std::fabs(one_event_limit(position) - root);
      EXPECT_LE(distance, previous_distance * (1 + 1e-9)) << "x " << position;
      if (position == x) previous_distance = distance;
    }
  }
  // The search stops at a relative 1e-4.
  EXPECT_LT(previous_distance, 1e-4 * root);
  EXPECT_GT(std::fabs(one_event_limit(0.05) - root), 1e-2 * root);
}

}  // namespace
}  // namespace uplim
