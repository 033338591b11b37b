// The simulation of one grid mean: its quantiles against a sort of the same
// experiments' CMax, independence of the worker count, and the coupling of
// the means through common random numbers.
#include "thresholds/threshold_simulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "job.hpp"
#include "table_fixtures.hpp"
#include "thresholds/threshold_grid.hpp"

namespace {

using namespace uplim::tablegen;
using namespace uplim::tablegen::thresholds;

class ThresholdSimulation : public ::testing::Test {
 protected:
  void SetUp() override { tables_.write(); }
  uplim::testing::TempDir dir_;
  uplim::testing::TableSet tables_;
};

MeanSetup setup_at(double mu, LevelRoutine routine, std::uint64_t n) {
  MeanSetup s;
  s.seed = 11;
  s.table = kTest;
  s.mean = mu;
  s.routine = routine;
  s.experiments = n;
  s.columns = kColumns;
  s.levels = coarse_levels();
  return s;
}

// The printed value at or above c, found from the decimal text as the reader sees it.
std::int64_t reference_round_up(double c) {
  auto k = static_cast<std::int64_t>(std::floor(c * 1e5)) - 2;
  for (;; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%05lld", static_cast<long long>(k / 100000),
                  static_cast<long long>(k % 100000));
    if (c <= std::strtod(text, nullptr)) return k;
  }
}

TEST_F(ThresholdSimulation, QuantilesEqualTheSortedSamples) {
  // At small means whole classes of experiments share one CMax (no event,
  // one event), so the quantiles sit on atoms.
  for (double mu : {1.6, 3.0, 20.0}) {
    const MeanSetup setup = setup_at(mu, LevelRoutine::as_objective, 1500);
    const MeanResult r = simulate_mean(setup, Parallel(2));
    std::vector<std::vector<double>> samples(kColumns);
    CMaxExperiment e;
    for (std::uint64_t j = 0; j < setup.experiments; ++j) {
      Stream stream(experiment_key(setup.seed, setup.table, j));
      e.draw(stream, mu);
      const CMaxColumns c = e.cmax(mu, LevelRoutine::as_objective);  // the plain routines
      for (int col = 0; col < kColumns; ++col) samples[col].push_back(c[col]);
    }
    for (int col = 0; col < kColumns; ++col) {
      std::sort(samples[col].begin(), samples[col].end());
      for (std::size_t k = 0; k < setup.levels.size(); ++k) {
        // The ceil(CL n)-th smallest value is the smallest c with P(CMax <= c) >= CL.
        const auto rank = static_cast<std::size_t>(
            (setup.levels[k].numerator * static_cast<std::int64_t>(setup.experiments) +
             setup.levels[k].denominator - 1) /
            setup.levels[k].denominator);
        EXPECT_EQ(r.thresholds[col][k], reference_round_up(samples[col][rank - 1]))
            << "mu " << mu << " column " << col << " level " << k;
      }
    }
  }
}

TEST_F(ThresholdSimulation, ResultDoesNotDependOnTheWorkerCount) {
  for (const MeanSetup& setup : {setup_at(5.0, LevelRoutine::as_objective, 700),
                                 setup_at(80.0, LevelRoutine::large_mean, 300)}) {
    const std::string one = simulate_mean(setup, Parallel(1)).serialize();
    EXPECT_EQ(simulate_mean(setup, Parallel(3)).serialize(), one) << setup.mean;
    EXPECT_EQ(MeanResult::parse(one).serialize(), one);
  }
}

TEST_F(ThresholdSimulation, EventsOfASmallerMeanAreTheFirstOfALargerMean) {
  for (std::uint64_t j = 0; j < 20; ++j) {
    CMaxExperiment small, large;
    Stream s1(experiment_key(3, kCMaxfLow, j)), s2(experiment_key(3, kCMaxfLow, j));
    small.draw(s1, 3.0);
    large.draw(s2, 5.0);
    ASSERT_LE(small.events(), large.events());
    for (std::int64_t i = 1; i <= small.events(); ++i) {
      EXPECT_NEAR(small.fractions()[i] * 3.0, large.fractions()[i] * 5.0, 1e-12);
    }
    // The next event of the larger mean lies beyond the smaller mean.
    if (large.events() > small.events()) {
      EXPECT_GT(large.fractions()[small.events() + 1] * 5.0, 3.0);
    }
  }
}

}  // namespace
