// The window-minimum simulation: exact values reproduced within the error,
// the discretisation bias removed, the tail method validated against plain
// sampling, and results independent of the thread count.
#include "largemean/window_min_simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "largemean/exact_level.hpp"
#include "largemean/large_mean_rows.hpp"
#include "largemean/survival_estimate.hpp"

namespace uplim::tablegen::largemean {
namespace {

// A setup in plain y (Y = y), bins of 0.5 on [-6, 4], so that y = -4, -3.5,
// ..., 3.5 are edges: edge e is y = -6 + e / 2.
WindowMinSetup setup_for(double T, std::int64_t window_steps, std::uint64_t experiments,
                         std::uint32_t blocks, double plain_share, std::uint32_t point) {
  WindowMinSetup s;
  s.window_steps = window_steps;
  s.total_steps = std::llround((T + 1) * static_cast<double>(window_steps));
  s.bin_low = -6;
  s.bin_width = 0.5;
  s.bin_count = 20;
  s.plain_share = plain_share;
  if (plain_share < 1) s.tail_levels = forcing_levels(T, RowSettings{}.tail_probabilities);
  s.experiments = experiments;
  s.blocks = blocks;
  s.key = StreamKey{77, kTest, point, 0};
  return s;
}

int edge_of(double y) {
  return static_cast<int>(std::lround((y + 6) * 2));
}

SurvivalEstimate run(const WindowMinSetup& s, unsigned threads = 4) {
  return estimate_survival(simulate_blocks(s, Parallel(threads)));
}

// P(min Z > y) = F_T(-y).
void expect_levels(const SurvivalEstimate& est,
                   const std::vector<std::pair<double, double>>& y_level) {
  for (const auto& [y, level] : y_level) {
    const int e = edge_of(y);
    SCOPED_TRACE(::testing::Message() << "y " << y << " sd " << est.sd[e]);
    EXPECT_NEAR(est.survival[e], level, 4 * est.sd[e] + 2e-6);
    EXPECT_LT(est.sd[e], 0.01 * (1 - level) + 2e-3);  // the check has teeth
  }
}

TEST(WindowMinSimulation, ReproducesTheClosedFormForShortIntervals) {
  for (double T : {0.5, 1.0}) {
    const auto est = run(setup_for(T, 32, 20000, 20, 0.7, 1));
    std::vector<std::pair<double, double>> cases;
    for (double y : {-4.0, -3.0, -2.0, -1.0, 0.5})
      cases.emplace_back(y, static_cast<double>(max_below_short(-y, T)));
    SCOPED_TRACE(::testing::Message() << "T " << T);
    expect_levels(est, cases);
  }
}

TEST(WindowMinSimulation, ReproducesTheKnownValuesAtLengthsTwoAndThree) {
  // F_2(2, 3, 4) and F_3(2, 3, 4) from the (T + 1)-dimensional integral.
  const auto t2 = run(setup_for(2, 32, 10000, 20, 0.7, 2));
  expect_levels(t2, {{-2, 0.744845}, {-3, 0.970790}, {-4, 0.9988661}});
  const auto t3 = run(setup_for(3, 32, 10000, 20, 0.7, 3));
  expect_levels(t3, {{-2, 0.655423}, {-3, 0.957753}, {-4, 0.9983312}});
}

TEST(WindowMinSimulation, BiasLeftByTheCorrectionIsLinearInTheStepAndExtrapolatesAway) {
  // Plain sampling at T = 1 with 16 and 64 steps per window. After the
  // sqrt(step) correction the difference between two resolutions falls
  // like the step (a factor 4 here; 2 if a sqrt(step) term were left).
  const double y = -1;
  const double exact = static_cast<double>(max_below_short(1, 1));
  const auto coarse = run(setup_for(1, 16, 20000, 20, 1, 4));
  const auto fine = run(setup_for(1, 64, 20000, 20, 1, 4));
  const int e = edge_of(y);
  const double step_coarse = coarse.by_resolution[0][e] - coarse.by_resolution[1][e];
  const double step_fine = fine.by_resolution[0][e] - fine.by_resolution[1][e];
  EXPECT_GT(step_coarse / step_fine, 3.0);
  EXPECT_LT(step_coarse / step_fine, 5.5);
  // Uncorrected for the linear term, 16 steps per window miss by several sd;
  // the extrapolation does not.
  EXPECT_GT(std::fabs(coarse.by_resolution[0][e] - exact), 4 * coarse.sd[e]);
  EXPECT_NEAR(coarse.survival[e], exact, 4 * coarse.sd[e]);
  EXPECT_NEAR(fine.survival[e], exact, 4 * fine.sd[e]);
  // What the extrapolation leaves, seen one resolution coarser, is lost in
  // the noise of this run.
  for (std::size_t edge = 0; edge < fine.extrapolation_residual.size(); ++edge)
    EXPECT_LE(std::fabs(fine.extrapolation_residual[edge]),
              4 * fine.extrapolation_residual_sd[edge] + 1e-5)
        << "edge " << edge;
}

TEST(WindowMinSimulation, TailMethodAgreesWithPlainSamplingAndCutsTheVariance) {
  const double T = 9;
  const auto plain = run(setup_for(T, 16, 20000, 20, 1, 5));
  const auto forced = run(setup_for(T, 16, 20000, 20, 0.7, 6));
  for (double y : {-3.5, -4.0}) {
    const int e = edge_of(y);
    SCOPED_TRACE(::testing::Message() << "y " << y);
    EXPECT_NEAR(forced.survival[e], plain.survival[e], 4 * std::hypot(plain.sd[e], forced.sd[e]));
  }
  // Deeper in the tail plain sampling has a variance of about p / n; the
  // tail method's is far smaller: 300 times at p = 7e-5, 1000 times at 5e-6.
  struct Tail {
    double y, p_low, p_high, gain;
  };
  for (const Tail& t : {Tail{-5.0, 2e-5, 3e-4, 150}, Tail{-5.5, 1e-6, 2e-5, 1000}}) {
    const int e = edge_of(t.y);
    const double p = 1 - forced.survival[e];
    ASSERT_GT(p, t.p_low);
    ASSERT_LT(p, t.p_high);
    const double plain_variance = p / static_cast<double>(forced.experiments);
    EXPECT_GT(plain_variance / (forced.sd[e] * forced.sd[e]), t.gain) << "y " << t.y;
  }
}

TEST(WindowMinSimulation, IndependentOfThreadCountAndOfOtherBlocks) {
  const auto s = setup_for(4, 16, 300, 6, 0.7, 7);
  const auto one = simulate_blocks(s, Parallel(1));
  const auto three = simulate_blocks(s, Parallel(3));
  ASSERT_EQ(one.size(), three.size());
  for (std::size_t b = 0; b < one.size(); ++b) {
    EXPECT_EQ(one[b].total_weight, three[b].total_weight);
    for (int r = 0; r < kResolutions; ++r) EXPECT_EQ(one[b].weight[r], three[b].weight[r]);
  }
  const auto alone = simulate_block(s, 4);
  EXPECT_EQ(alone.weight[0], one[4].weight[0]);
  EXPECT_NE(one[3].weight[0], one[4].weight[0]);
}

TEST(WindowMinSimulation, RejectsGridsThatBreakTheResolutions) {
  auto s = setup_for(1, 16, 10, 2, 1, 8);
  s.window_steps = 18;  // not a multiple of 4
  EXPECT_THROW(simulate_block(s, 0), std::invalid_argument);
  s = setup_for(1, 16, 10, 2, 0.5, 8);
  std::swap(s.tail_levels[0], s.tail_levels[1]);
  EXPECT_THROW(simulate_block(s, 0), std::invalid_argument);
}

}  // namespace
}  // namespace uplim::tablegen::largemean
