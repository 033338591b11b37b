// The threshold rule: the smallest printed value c with P(CMax <= c) >= CL,
// never below the exact quantile, with atoms and exact level arithmetic.
#include "thresholds/threshold_quantile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using namespace uplim::tablegen::thresholds;

// What the reader holds for a printed value k / 100000: the decimal text
// converted by strtod, independent of the division used by the code.
double as_read(std::int64_t k) {
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%05lld", k < 0 ? "-" : "", std::llabs(k) / 100000,
                std::llabs(k) % 100000);
  return std::strtod(text, nullptr);
}

TEST(RoundUpToGrid, IsTheSmallestPrintedValueAtOrAbove) {
  const double cases[] = {0.0,
                          0.9,
                          std::nextafter(0.9, 1.0),
                          std::nextafter(0.9, 0.0),
                          1 - std::exp(-1.6),  // the no-event atom at the lowest mean
                          1 - std::exp(-3.0),
                          0.999995,
                          0.123455,
                          1.0,
                          std::nextafter(1.0, 2.0),
                          -0.123456,
                          -1e-20,
                          0.0000049999};
  for (double c : cases) {
    const std::int64_t k = round_up_to_grid(c);
    EXPECT_LE(c, as_read(k)) << c;
    EXPECT_GT(c, as_read(k - 1)) << c;
  }
  EXPECT_EQ(round_up_to_grid(0.9), 90000);
  EXPECT_EQ(round_up_to_grid(std::nextafter(0.9, 1.0)), 90001);
  EXPECT_EQ(round_up_to_grid(-0.123456), -12345);
  EXPECT_THROW(round_up_to_grid(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

TEST(GridHistogram, QuantileOnAtoms) {
  // 7 experiments on an atom at k = 10, 3 at k = 20.
  GridHistogram h(30);
  for (int i = 0; i < 7; ++i) h.add(10);
  for (int i = 0; i < 3; ++i) h.add(20);
  EXPECT_EQ(h.quantile({7, 10}), 10);      // P(CMax <= atom) = 0.7 exactly meets 0.7
  EXPECT_EQ(h.quantile({701, 1000}), 20);  // just above: the next value
  EXPECT_EQ(h.quantile({1, 10}), 10);
  EXPECT_EQ(h.quantile({1, 1}), 20);
}

TEST(GridHistogram, LevelConditionIsExactInIntegers) {
  // 0.8025 * 2e6 = 1605000: a floating-point product may land on either side.
  const std::uint64_t total = 2'000'000;
  for (std::uint64_t below : {1'604'999ull, 1'605'000ull}) {
    GridHistogram h(2);
    for (std::uint64_t i = 0; i < below; ++i) h.add(1);
    for (std::uint64_t i = below; i < total; ++i) h.add(2);
    EXPECT_EQ(h.quantile({8025, 10000}), below == 1'605'000 ? 1 : 2) << below;
  }
}

TEST(GridHistogram, MergeAddsCountsAndRejectsOtherSizes) {
  GridHistogram a(5), b(5), c(6);
  a.add(1);
  b.add(4);
  b.add(4);
  a.merge(b);
  EXPECT_EQ(a.total(), 3u);
  EXPECT_EQ(a.count(4), 2u);
  EXPECT_EQ(a.quantile({1, 2}), 4);
  EXPECT_THROW(a.merge(c), std::invalid_argument);
  EXPECT_THROW(GridHistogram(3).quantile({1, 2}), std::logic_error);
}

TEST(QuantileError, FollowsTheBinomialBand) {
  // Uniform grid values 0..9999 (one each): the quantile's sd is about
  // sqrt(p (1 - p) / n) * n steps.
  GridHistogram h(9999);
  for (int k = 0; k <= 9999; ++k) h.add(k);
  const double expected = std::sqrt(0.9 * 0.1 / 10000.0) * 10000.0;
  EXPECT_NEAR(quantile_error_steps(h, 0.9), expected, 1.0);
}

}  // namespace
