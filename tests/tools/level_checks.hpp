// Checks shared by the tests of generated and of shipped level tables.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "level_files.hpp"
#include "level_tables.hpp"
#include "max_gap_closed_form.hpp"

namespace uplim::tablegen::testing {

/// The grid, the levels, the nlev rule (levels below P(n > m) minus the
/// margin), strictly increasing x below mu, and every m = 0 entry equal to the
/// closed-form quantile to the printed digit.
inline void check_structure_and_m0(const LevelFile& f, const LevelTableLayout& layout) {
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

}  // namespace uplim::tablegen::testing
