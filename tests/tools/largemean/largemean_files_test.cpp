// The two files of a quick run: layout to the column, the exact rows, the
// column range, determinism, and the project's own readers Cinf and y_vs_CLf
// inverting each other on them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "largemean/exact_level.hpp"
#include "largemean/large_mean_grid.hpp"
#include "largemean/largemean_job.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/tables.hpp"

namespace uplim::tablegen::largemean {
namespace {

GenConfig quick_config() {
  GenConfig c;
  c.profile = Profile::quick;
  c.seed = 4242;
  return c;
}

// Runs every unit of the quick job and assembles the files in the working directory.
void write_quick_files(unsigned threads = 4) {
  const auto job = make_largemean_job(quick_config());
  std::vector<std::string> units(job->unit_count());
  const Parallel parallel(threads);
  for (std::size_t u = 0; u < units.size(); ++u) units[u] = job->compute_unit(u, parallel);
  JobReport report;
  job->assemble(units, ".", report);
  EXPECT_EQ(report.experiments_per_point, 10000u);
  EXPECT_FALSE(report.statistical_error.empty());
}

std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The values of `count` fields of 9 columns that follow line `first`, ten per line.
std::vector<double> fields(const std::vector<std::string>& lines, std::size_t first, int count) {
  std::vector<double> v;
  for (int n = 0; n < count; ++n) {
    const std::string& line = lines.at(first + n / 10);
    v.push_back(std::stod(line.substr(9 * (n % 10), 9)));
  }
  return v;
}

// One quick run serves the layout checks and the readers (which load their
// files once per process, so this test runs in its own process anyway).
TEST(LargeMeanFiles, LayoutExactRowsColumnRangeAndReaders) {
  uplim::testing::TempDir dir;
  write_quick_files();

  const auto ymin = lines_of("ymintable.txt");
  ASSERT_EQ(ymin.size(), 1u + 100u * 200u);
  EXPECT_EQ(ymin[0], " -7.00000  6.12500   32  100 2000    10000");
  for (std::size_t n = 1; n < ymin.size(); ++n) ASSERT_EQ(ymin[n].size(), 90u) << "line " << n + 1;
  const auto yv = lines_of("y_vs_CLf.txt");
  ASSERT_EQ(yv.size(), 1u + 100u * 43u);
  EXPECT_EQ(yv[0].substr(23, 5), "  100");  // N in columns 24-28
  EXPECT_EQ(yv[0].size(), 42u);

  for (int i = 1; i <= kRows; ++i) {
    SCOPED_TRACE(::testing::Message() << "row " << i);
    const double f = row_fraction(i);
    const auto levels = fields(ymin, 1 + 200 * (i - 1), kColumns);
    const auto deviations = fields(yv, 1 + 43 * (i - 1), kLevels);
    // Settled outside the columns, non-increasing inside.
    EXPECT_GE(levels.front(), 0.999999);
    EXPECT_LE(levels.back(), 0.000001);
    for (int j = 1; j < kColumns; ++j) ASSERT_LE(levels[j], levels[j - 1]) << "column " << j + 1;
    for (int k = 1; k < kLevels; ++k)
      ASSERT_LE(deviations[k], deviations[k - 1]) << "level " << k + 1;
    if (i < kFirstExactRow) continue;
    // Exact rows to the printed precision (half a unit of the last decimal).
    const ShortIntervalMax F(row_length(i));
    for (int j = 1; j <= kColumns; j += 7) {
      const long double y = deviation_of(column_y(j), f);
      const double expected =
          i == kRows ? 0.5 * std::erfc(column_y(j) / std::sqrt(2.0)) : static_cast<double>(F(-y));
      ASSERT_NEAR(levels[j - 1], expected, 5.01e-7) << "column " << j;
    }
    for (int k = 1; k <= kLevels; k += 3) {
      const double y = -static_cast<double>(F.quantile(level_grid(k)));
      ASSERT_NEAR(deviations[k - 1], transformed_deviation(y, f), 5.01e-6) << "level " << k;
    }
  }

  // Every row, and fractions between the exact rows. Between two rows Cinf
  // interpolates C linearly in f at fixed Y and y_vs_CLf interpolates Y at
  // fixed C; the two differ by the curvature across the rows: about 3e-6
  // between the exact rows up to f = 0.99, but 3e-4 between the last two
  // (F_T moves like sqrt(T) near T = 0) and, between simulated rows, by the
  // independent noise of the rows (2e-3 in the quick profile).
  std::vector<double> fractions;
  for (int i = 1; i <= kRows; ++i) fractions.push_back(row_fraction(i));
  for (double f : {0.5012, 0.6234, 0.755, 0.9}) fractions.push_back(f);
  double worst = 0;
  for (double f : fractions) {
    for (int k = 1; k <= kLevels; ++k) {
      const double level = level_grid(k);
      std::int64_t s1 = -1, s2 = -1;
      const double y = uplim::y_vs_CLf(level, f, s1);
      ASSERT_EQ(s1, 0) << "f " << f << " level " << level;
      const double back = uplim::Cinf(y, f, s2);
      ASSERT_EQ(s2, 0) << "f " << f << " level " << level;
      worst = std::max(worst, std::fabs(back - level));
      EXPECT_NEAR(back, level, 2e-4) << "f " << f << " level " << level;
    }
  }
  RecordProperty("worst_difference", std::to_string(worst));
}

TEST(LargeMeanFiles, UnitsIndependentOfThreadsAndRoundTrip) {
  const auto job = make_largemean_job(quick_config());
  for (std::size_t unit : {29u, 48u, 74u}) {
    const std::string one = job->compute_unit(unit, Parallel(1));
    EXPECT_EQ(one, job->compute_unit(unit, Parallel(3))) << "unit " << unit;
    const RowResult r = RowResult::parse(one);
    EXPECT_EQ(r.row, static_cast<int>(unit) + 1);
    EXPECT_EQ(r.serialise(), one);
    EXPECT_EQ(r.exact, unit + 1 >= kFirstExactRow);
  }
  // Another seed gives other simulated rows.
  GenConfig other = quick_config();
  other.seed += 1;
  EXPECT_NE(make_largemean_job(other)->compute_unit(40, Parallel(2)),
            job->compute_unit(40, Parallel(2)));
}

TEST(LargeMeanFiles, AssemblyRefusesIncompleteOrMisorderedUnits) {
  const auto job = make_largemean_job(quick_config());
  const std::string exact = job->compute_unit(99, Parallel(1));
  std::vector<std::string> units(100, exact);  // every unit claims to be row 100
  JobReport report;
  uplim::testing::TempDir dir;
  EXPECT_THROW(job->assemble(units, ".", report), std::runtime_error);
  units.pop_back();
  EXPECT_THROW(job->assemble(units, ".", report), std::runtime_error);
  EXPECT_THROW(RowResult::parse(exact.substr(0, exact.size() / 2)), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists("ymintable.txt"));
}

}  // namespace
}  // namespace uplim::tablegen::largemean
