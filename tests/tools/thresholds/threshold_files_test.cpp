// The three threshold files, made by the jobs of a quick run against small
// level tables, load in CMaxinf without complaint and give back, at grid
// nodes, exactly the thresholds the simulation computed, with the columns,
// levels and means in the places the reader expects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "table_fixtures.hpp"
#include "thresholds/threshold_grid.hpp"
#include "thresholds/threshold_jobs.hpp"
#include "thresholds/threshold_simulation.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

using namespace uplim::tablegen;
using namespace uplim::tablegen::thresholds;

struct QuickRun {
  std::vector<std::vector<MeanResult>> results;  // per job, per unit
  std::vector<JobReport> reports;
};

QuickRun run_threshold_jobs() {
  GenConfig config;
  config.profile = Profile::quick;
  config.scale = 0.1;
  config.seed = 5;
  const Parallel parallel(2);
  QuickRun run;
  for (const auto& job : make_threshold_jobs(config)) {
    std::vector<std::string> units;
    run.results.emplace_back();
    for (std::size_t u = 0; u < job->unit_count(); ++u) {
      units.push_back(job->compute_unit(u, parallel));
      run.results.back().push_back(MeanResult::parse(units.back()));
    }
    run.reports.emplace_back();
    job->assemble(units, ".", run.reports.back());
  }
  return run;
}

TEST(ThresholdFiles, LoadInCMaxinfAndHoldTheSimulatedThresholds) {
  uplim::testing::TempDir dir;
  uplim::testing::TableSet().write();  // level tables (and placeholder threshold files)
  const QuickRun run = run_threshold_jobs();
  ASSERT_EQ(run.results.size(), 3u);
  const auto& fine = run.results[0];
  const auto& low = run.results[1];
  const auto& large = run.results[2];
  const double cl = 0.9;  // a node of both level grids: index 41 of 80, 21 of 40

  // Fine table, row 273 (mu = 5): the threshold at level 41, or CL where lower.
  ASSERT_EQ(fine.size(), 840u);
  EXPECT_EQ(fine[272].mean, 5.0);
  EXPECT_EQ(uplim::CMaxinf(cl, 1, 5.0), std::max(cl, grid_value(fine[272].thresholds[0][40])));

  // Low table, block 477 (mu = 30), every selector.
  ASSERT_EQ(low.size(), 730u);
  EXPECT_EQ(low[476].mean, 30.0);
  for (std::int64_t j = 1; j <= kColumns; ++j) {
    EXPECT_EQ(uplim::CMaxinf(cl, j, 30.0), std::max(cl, grid_value(low[476].thresholds[j - 1][20])))
        << j;
  }

  // Large table: a tabulated mean above 54.5, and the large-mean form
  // beyond the last block (the last unit is the check, not a block).
  const LargeMeanGrid grid = large_mean_grid(GenConfig{5, Profile::quick, 0.1, 2});
  ASSERT_EQ(large.size(), grid.means.size() + 1);
  const MeanResult& block = large[2];
  for (std::int64_t j = 1; j <= kColumns; ++j) {
    EXPECT_NEAR(uplim::CMaxinf(cl, j, block.mean),
                std::max(cl, grid_value(block.thresholds[j - 1][20])), 1e-15)
        << j;
  }
  // Above the last block: A + B / sqrt(mu), never below the simulated
  // thresholds of the fitted means by more than their noise allows, and CL at least.
  for (std::int64_t j = 1; j <= kColumns; ++j) {
    const double far = uplim::CMaxinf(cl, j, 1e5);
    EXPECT_GE(far, cl);
    EXPECT_LE(far, 1.1);
  }
  EXPECT_NE(run.reports[2].notes.count("large-mean check"), 0u);
}

}  // namespace
