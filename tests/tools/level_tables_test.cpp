/*
 * Generates both level tables in quick runs, then checks them in two ways. One test parses them
 * with the plain whitespace parser and compares grid, row lengths and m = 0 entries with the
 * layouts and the closed form. The other takes nodes from that same parse and asks ConfLev and
 * ConfLevNew for the level there.
 */
#include "level_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "level_checks.hpp"
#include "level_files.hpp"
#include "max_gap_closed_form.hpp"
#include "uplim/faithful/tables.hpp"

namespace uplim::tablegen {
namespace {

using testing::LevelFile;

TEST(LevelTables, QuickFilesFollowTheLayoutAndTheClosedForm) {
  testing::ScratchFolder scratch("levels-structure");
  const auto summary = testing::run_level_jobs(scratch.path() / "out", scratch.path() / "work",
                                               testing::quick_config());
  // Stops here on failure, because read_level_file doesn't report a file it can't open and just
  // returns empty lists.
  ASSERT_EQ(summary.exit_status, 0);
  testing::check_structure_and_m0(testing::read_cltable(scratch.path() / "out"), cltable_layout());
  testing::check_structure_and_m0(testing::read_cltable_new(scratch.path() / "out"),
                                  cltable_new_layout());
}

// The project's readers load the files, and at a grid mean and a tabulated x
// (a node of the interpolation) return the tabulated level.
TEST(LevelTables, ProjectReadersLoadTheFilesAndReturnTheLevelsAtTheNodes) {
  testing::ScratchFolder scratch("levels-readers");
  const auto out = scratch.path() / "out";
  ASSERT_EQ(
      testing::run_level_jobs(out, scratch.path() / "work", testing::quick_config()).exit_status,
      0);
  const LevelFile coarse = testing::read_cltable(out);
  const LevelFile fine = testing::read_cltable_new(out);
  // The readers open their tables by bare name, so this must precede the first ConfLev call; it
  // changes the whole process.
  std::filesystem::current_path(out);
  int checked = 0;
  // With 41 sections this visits i = 2, 11, 20, 29 and 38.
  for (std::size_t i = 2; i + 2 < coarse.sections.size(); i += 9) {
    const auto& s = coarse.sections[i];
    if (s.mu > 54.5) continue;
    for (int m : {0, 1, 7, 20, 50}) {
      const auto& xs = s.x[static_cast<std::size_t>(m)];
      if (xs.size() < 4) continue;
      // The middle entry keeps the node off both ends of the row: 9 entries give k = 4.
      const std::size_t k = xs.size() / 2;
      const std::int64_t mm = m;
      // A value other than 0, so the check below fails if the reader leaves status unset.
      std::int64_t status = -9;
      const double mu = s.mu;
      const double c = ConfLev(mm, xs[k], mu, status);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(c, coarse.levels[k], 1e-9) << "mu " << mu << " m " << m;
      ++checked;
    }
  }
  for (std::size_t i = 3; i + 2 < fine.sections.size(); i += 7) {
    const auto& s = fine.sections[i];
    for (int m = 0; m <= 5; ++m) {
      const auto& xs = s.x[static_cast<std::size_t>(m)];
      if (xs.size() < 4) continue;
      const std::size_t k = xs.size() / 2;
      const std::int64_t mm = m;
      std::int64_t status = -9;
      // Mean, x and expected level are all rounded through float, hence the wider tolerance of
      // 1e-7.
      const double mu = static_cast<double>(static_cast<float>(s.mu));
      const double x = static_cast<double>(static_cast<float>(xs[k]));
      const double c = ConfLevNew(mm, x, mu, status);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(c, static_cast<double>(static_cast<float>(fine.levels[k])), 1e-7)
          << "mu " << mu << " m " << m;
      ++checked;
    }
  }
  // Keeps the skips above from emptying the test unnoticed.
  EXPECT_GT(checked, 15);
}

}  // namespace
}  // namespace uplim::tablegen
