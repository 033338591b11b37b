// The three threshold files, made by the jobs of a quick run against small
// level tables, load in CMaxinf without complaint and, with the columns,
// levels and means in the places the reader expects, give back: in
// "CMaxf.txt" at grid nodes exactly the thresholds the simulation computed;
// in the two tables below 54.5 node values at or above them, whose
// interpolation stays at or above the quantile at every mean simulated
// between the nodes.
#include "thresholds/threshold_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "table_fixtures.hpp"
#include "thresholds/threshold_grid.hpp"
#include "thresholds/threshold_jobs.hpp"
#include "thresholds/threshold_simulation.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

using namespace uplim::tablegen;
using namespace uplim::tablegen::thresholds;

struct QuickRun {
  std::vector<std::vector<MeanResult>> results;  // per job, per unit (the node)
  std::vector<std::vector<MeanResult>> between;  // per job: the sub-means of every unit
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
    run.between.emplace_back();
    for (std::size_t u = 0; u < job->unit_count(); ++u) {
      units.push_back(job->compute_unit(u, parallel));
      if (job->name() == "cmaxf") {
        run.results.back().push_back(MeanResult::parse(units.back()));
      } else {
        auto samples = threshold_unit_samples(units.back());
        run.results.back().push_back(samples.front());
        run.between.back().insert(run.between.back().end(), samples.begin() + 1, samples.end());
      }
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

  // Fine table, row 273 (mu = 5): at or above the threshold at level 41.
  ASSERT_EQ(fine.size(), 840u);
  EXPECT_EQ(fine[272].mean, 5.0);
  EXPECT_GE(uplim::CMaxinf(cl, 1, 5.0), grid_value(fine[272].thresholds[0][40]));

  // Low table, block 477 (mu = 30), every selector.
  ASSERT_EQ(low.size(), 730u);
  EXPECT_EQ(low[476].mean, 30.0);
  for (std::int64_t j = 1; j <= kColumns; ++j) {
    EXPECT_GE(uplim::CMaxinf(cl, j, 30.0), grid_value(low[476].thresholds[j - 1][20])) << j;
  }
  // Every node and every mean simulated between the nodes, every level at
  // which the reader interpolates only in the mean: the threshold read back
  // is at or above the quantile there (1e-9: the interpolation's rounding).
  const struct {
    const std::vector<MeanResult>* samples;
    int columns;
    double top;  // the last mean the reader interpolates in the table
    std::vector<Level> levels;
  } tables[] = {{&fine, 1, 12.0, fine_levels()},
                {&run.between[0], 1, 12.0, fine_levels()},
                {&low, kColumns, 54.5, coarse_levels()},
                {&run.between[1], kColumns, 54.5, coarse_levels()}};
  std::size_t checked = 0;
  for (const auto& t : tables) {
    for (const MeanResult& r : *t.samples) {
      if (r.mean > t.top || (t.top == 54.5 && r.mean <= 12.0)) continue;
      for (int j = 1; j <= t.columns; ++j) {
        // The last level is the top of the reader's CL range, which it refuses.
        for (std::size_t k = 0; k + 1 < t.levels.size(); ++k) {
          // The reader sets the fine table's threshold at CL 0.8 to 0.8 for
          // the means 1.6125 to 2.9875, whatever the file holds.
          if (t.top == 12.0 && k == 0 && r.mean < 3.0) continue;
          const double level = t.levels[k].value();
          ASSERT_GE(uplim::CMaxinf(level, j, r.mean),
                    grid_value(r.thresholds[static_cast<std::size_t>(j - 1)][k]) - 1e-9)
              << "mu " << r.mean << " If " << j << " CL " << level;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 100000u);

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

// F9.3 has no room for a mean of 100000 or more; such a block's mean line has
// two decimals, which the reader's F9.3 reads back exactly (a decimal point in
// the field decides the value), and the blocks there give their thresholds.
TEST(ThresholdFiles, BlockMeansFrom100000OnReadBackExactly) {
  uplim::testing::TempDir dir;
  uplim::testing::TableSet().write();
  const std::vector<Level> levels = coarse_levels();
  const double means[] = {54.5, 1000.0, 120000.0, 200000.0};
  std::vector<ThresholdBlock> blocks;
  for (std::int64_t b = 0; b < 4; ++b) {
    blocks.push_back(
        {means[b], std::vector<std::vector<std::int64_t>>(
                       kColumns, std::vector<std::int64_t>(levels.size(), 95000 + 100 * b))});
  }
  const std::vector<std::vector<PrintedForm>> forms(
      kColumns, std::vector<PrintedForm>(levels.size(), PrintedForm{96000, 0}));
  write_large_table("CMaxf.txt", levels, blocks, forms);
  std::ifstream in("CMaxf.txt");
  std::vector<std::string> mean_lines;
  for (std::string line; std::getline(in, line);) {
    if (line.size() == 9 && line.find('.') == 6) mean_lines.push_back(line);
  }
  EXPECT_EQ(mean_lines, (std::vector<std::string>{"120000.00", "200000.00"}));
  uplim::testing::reload_faithful_tables();
  EXPECT_EQ(uplim::CMaxinf(0.9, 1, 120000.0), grid_value(95200));
  EXPECT_EQ(uplim::CMaxinf(0.9, 7, 200000.0), grid_value(95300));
  EXPECT_EQ(uplim::cmaxinfcom.mutab[4], 200000.0);
  // Above the last block, the form.
  EXPECT_EQ(uplim::CMaxinf(0.9, 1, 250000.0), grid_value(96000));
  blocks.back().mean = 1e6;
  EXPECT_THROW(write_large_table("CMaxf.txt", levels, blocks, forms), std::invalid_argument);
}

}  // namespace
