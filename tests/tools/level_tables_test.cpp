#include "level_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "level_files.hpp"
#include "max_gap_closed_form.hpp"
#include "uplim/tables.hpp"

namespace uplim::tablegen {
namespace {

using testing::LevelFile;

struct Case {
  const LevelTableLayout* layout;
  LevelFile (*read)(const std::filesystem::path&);
};

void check_structure_and_m0(const LevelFile& f, const LevelTableLayout& layout) {
  ASSERT_EQ(f.levels.size(), layout.levels.size());
  ASSERT_EQ(f.sections.size(), static_cast<std::size_t>(layout.means));
  for (std::size_t k = 0; k < f.levels.size(); ++k) EXPECT_DOUBLE_EQ(f.levels[k], layout.levels[k]);
  for (int i = 0; i < layout.means; ++i) {
    const auto& s = f.sections[static_cast<std::size_t>(i)];
    EXPECT_NEAR(s.mu, std::exp(i * layout.log_step), 5.000001e-6) << "section " << i;
    EXPECT_LE(s.mu, std::exp(i * layout.log_step) + 5e-6);
    const double mu =
        layout.single_precision ? static_cast<double>(static_cast<float>(s.mu)) : s.mu;
    for (int m = 0; m <= layout.mmax; ++m) {
      const auto& xs = s.x[static_cast<std::size_t>(m)];
      // Levels strictly below P(n > m) minus the margin, and no more.
      const double full = static_cast<double>(poisson_above(m, mu));
      std::size_t reachable = 0;
      while (reachable < f.levels.size() && level_as_read(layout, reachable) < full - kLevelMargin)
        ++reachable;
      if (m == 0) {
        EXPECT_EQ(xs.size(), reachable) << "mu " << mu;
      } else {
        EXPECT_LE(xs.size(), reachable) << "mu " << mu << " m " << m;
        if (full > 0.5) {
          EXPECT_GE(xs.size(), 1u) << "mu " << mu << " m " << m;
        }
      }
      for (std::size_t k = 0; k < xs.size(); ++k) {
        EXPECT_GT(xs[k], 0.0);
        EXPECT_LT(xs[k], s.mu) << "mu " << mu << " m " << m << " k " << k;
        if (k > 0) {
          EXPECT_GT(xs[k], xs[k - 1]) << "mu " << mu << " m " << m << " k " << k;
        }
      }
      if (m != 0) continue;
      // The closed form brackets the level between the neighbours of the
      // printed value: the entry is the exact quantile to the printed digit.
      for (std::size_t k = 0; k < xs.size(); ++k) {
        const double p = level_as_read(layout, k);
        const double x =
            layout.single_precision ? static_cast<double>(static_cast<float>(xs[k])) : xs[k];
        EXPECT_LT(static_cast<double>(max_gap_level(x - 1.0e-5, mu)), p)
            << "mu " << mu << " k " << k;
        EXPECT_GT(static_cast<double>(max_gap_level(x + 1.0e-5, mu)), p)
            << "mu " << mu << " k " << k;
      }
    }
  }
}

TEST(LevelTables, QuickFilesFollowTheLayoutAndTheClosedForm) {
  testing::ScratchFolder scratch("levels-structure");
  const auto summary = testing::run_level_jobs(scratch.path() / "out", scratch.path() / "work",
                                               testing::quick_config());
  ASSERT_EQ(summary.exit_status, 0);
  check_structure_and_m0(testing::read_cltable(scratch.path() / "out"), cltable_layout());
  check_structure_and_m0(testing::read_cltable_new(scratch.path() / "out"), cltable_new_layout());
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
  std::filesystem::current_path(out);
  int checked = 0;
  for (std::size_t i = 2; i + 2 < coarse.sections.size(); i += 9) {
    const auto& s = coarse.sections[i];
    if (s.mu > 54.5) continue;
    for (int m : {0, 1, 7, 20, 50}) {
      const auto& xs = s.x[static_cast<std::size_t>(m)];
      if (xs.size() < 4) continue;
      const std::size_t k = xs.size() / 2;
      const std::int64_t mm = m;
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
      const double mu = static_cast<double>(static_cast<float>(s.mu));
      const double x = static_cast<double>(static_cast<float>(xs[k]));
      const double c = ConfLevNew(mm, x, mu, status);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(c, static_cast<double>(static_cast<float>(fine.levels[k])), 1e-7)
          << "mu " << mu << " m " << m;
      ++checked;
    }
  }
  EXPECT_GT(checked, 15);
}

}  // namespace
}  // namespace uplim::tablegen
