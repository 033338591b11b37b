// Checks of the table files shipped in data/: the manifest's checksums match
// them, and the project's readers load the interval-level tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "level_checks.hpp"
#include "level_files.hpp"
#include "level_tables.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"
#include "work_store.hpp"

namespace uplim::tablegen {
namespace {

namespace fs = std::filesystem;

const fs::path kData = UPLIM_DATA_DIR;

TEST(ShippedTables, ManifestChecksumsMatchTheFiles) {
  const std::string manifest = read_file(kData / "MANIFEST.txt");
  std::vector<std::string> files;
  for (const auto& [file, sha] : testing::manifest_checksums(manifest)) {
    files.push_back(file);
    EXPECT_EQ(sha256_file(kData / file), sha) << file;
  }
  for (const char* f : {"CLtable.txt", "CLtableNew.txt"}) {
    EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
  }
  EXPECT_NE(manifest.find("profile: production"), std::string::npos);
}

TEST(ShippedTables, LevelTablesFollowTheLayoutAndTheClosedForm) {
  testing::check_structure_and_m0(testing::read_cltable(kData), cltable_layout());
  testing::check_structure_and_m0(testing::read_cltable_new(kData), cltable_new_layout());
}

// With the experiments of all means coupled, X_m only grows when the mean
// grows, so every tabulated quantile is non-decreasing along the grid.
TEST(ShippedTables, LevelQuantilesNeverDecreaseAlongTheGrid) {
  for (const auto& file : {testing::read_cltable(kData), testing::read_cltable_new(kData)}) {
    for (std::size_t i = 1; i < file.sections.size(); ++i) {
      const auto& a = file.sections[i - 1].x;
      const auto& b = file.sections[i].x;
      for (std::size_t m = 0; m < a.size(); ++m) {
        for (std::size_t k = 0; k < std::min(a[m].size(), b[m].size()); ++k) {
          EXPECT_GE(b[m][k], a[m][k]) << "section " << i << " m " << m << " k " << k;
        }
      }
    }
  }
}

TEST(ShippedTables, ProjectReadersLoadTheLevelTables) {
  const auto coarse = testing::read_cltable(kData);
  fs::current_path(kData);
  std::int64_t status = -9;
  // A node of the table returns its level; a point between nodes lies
  // between the neighbouring levels.
  const auto& s = coarse.sections[30];
  const std::int64_t m = 10;
  const auto& xs = s.x[m];
  ASSERT_GE(xs.size(), 10u);
  EXPECT_NEAR(ConfLev(m, xs[5], s.mu, status), coarse.levels[5], 1e-9);
  EXPECT_EQ(status, 0);
  const double between = ConfLev(m, 0.5 * (xs[5] + xs[6]), s.mu, status);
  EXPECT_GT(between, coarse.levels[5]);
  EXPECT_LT(between, coarse.levels[6]);
  const std::int64_t m2 = 2;
  const double c = ConfLevNew(m2, 4.0, 7.0, status);
  EXPECT_EQ(status, 0);
  EXPECT_GT(c, 0.0);
  EXPECT_LT(c, 1.0);
}

// Every shipped file loads in its routine: the thresholds at a small, a
// moderate and a large mean, and the large-mean pair through a round trip.
TEST(ShippedTables, ProjectReadersLoadAllSevenFiles) {
  fs::current_path(kData);
  for (double mu : {3.0, 30.0, 300.0}) {
    const double t = CMaxinf(0.9, 1, mu);
    EXPECT_GE(t, 0.9) << mu;
    EXPECT_LT(t, 1.0) << mu;
  }
  std::int64_t status = -9;
  const double y = y_vs_CLf(0.95, 0.3, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(Cinf(y, 0.3, status), 0.95, 2e-4);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace uplim::tablegen
