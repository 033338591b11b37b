// The simulated CMax must be the objective's CMax bit for bit: fup returns
// CMax - CMaxinf(CL, If, mu), so the simulated value minus the same threshold
// must equal fup's result exactly, for every selector, at means on both sides
// of every switch of the level routines (12: ConfLevNew's fine table, 54.5:
// ConfLevNew to Cinf).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "table_fixtures.hpp"
#include "thresholds/cmax_experiment.hpp"
#include "thresholds/threshold_simulation.hpp"
#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

using namespace uplim::tablegen;
using namespace uplim::tablegen::thresholds;

constexpr double kCL = 0.9;

// Fills fupcom through UpperLim, as the limit search does, and makes sure N,
// CL and If are those of this call (the first estimate does not store them).
void prepare_objective(std::vector<double> fsig, std::int64_t n, std::int64_t selector) {
  std::vector<double> fbkg(fsig.size(), 0.0);
  std::int64_t iflag = 0;
  (void)uplim::UpperLim(kCL, selector, n, fsig.data(), 0.0, fbkg.data(), iflag);
  // Without events UpperLim returns before it computes widths; the only
  // interval is then the whole range.
  if (n == 0) uplim::fupcom.f[0] = fsig[1] - fsig[0];
  uplim::fupcom.N = n;
  uplim::fupcom.CL = kCL;
  uplim::fupcom.If = selector;
}

void expect_matches_fup(const CMaxExperiment& e, const std::vector<double>& means,
                        const char* what) {
  const std::int64_t n = e.events();
  std::vector<double> fsig(e.fractions(), e.fractions() + n + 2);
  for (std::int64_t selector = 1; selector <= kColumns; ++selector) {
    prepare_objective(fsig, n, selector);
    for (double mu : means) {
      const double objective = uplim::fup(mu, 1);
      const CMaxColumns plain = e.cmax(mu, LevelRoutine::as_objective);
      const double threshold = uplim::CMaxinf(kCL, selector, mu);
      EXPECT_EQ(plain[selector - 1] - threshold, objective)
          << what << ": n = " << n << ", If = " << selector << ", mu = " << mu;
      if (mu <= kLevelMeanCut) {
        const PreparedLevels prepared(mu, likely_max_events(mu));
        const CMaxColumns fast = e.cmax(mu, LevelRoutine::as_objective, &prepared);
        EXPECT_EQ(fast[selector - 1], plain[selector - 1])
            << what << ": prepared levels, n = " << n << ", mu = " << mu;
      } else {
        // Above the cut the large-mean routine is what the objective uses.
        EXPECT_EQ(e.cmax(mu, LevelRoutine::large_mean)[selector - 1], plain[selector - 1]);
      }
    }
  }
}

class CMaxMatchesFup : public ::testing::Test {
 protected:
  void SetUp() override { tables_.write(); }
  uplim::testing::TempDir dir_;
  uplim::testing::TableSet tables_;
};

TEST_F(CMaxMatchesFup, SimulatedExperimentsAtTheirOwnMean) {
  // Each experiment at the mean it was drawn at (as the tables use it) and,
  // with its fractions kept, at means across both switches of the routines.
  const std::vector<double> draw_means = {1.6, 4.0, 11.9875, 12.0875, 30.0, 54.5, 54.6, 90.0};
  for (double drawn : draw_means) {
    for (std::uint64_t j = 0; j < 6; ++j) {
      Stream stream(experiment_key(7, kTest, j));
      CMaxExperiment e;
      e.draw(stream, drawn);
      expect_matches_fup(e, {drawn, 2.0, 12.0, 12.05, 54.5, 54.500001, 120.0}, "drawn");
    }
  }
}

TEST_F(CMaxMatchesFup, EdgeEventSets) {
  struct Case {
    const char* what;
    std::vector<double> fsig;  // fsig[1..n]
  };
  const std::vector<Case> cases = {
      {"no event", {}},
      {"one event at 0.3", {0.3}},
      {"events at both ends", {0.0, 0.0, 1.0}},
      {"coincident events", {0.25, 0.25, 0.25, 0.7}},
      // Gaps equal to the width limits 0.01 and 0.5 are skipped by those selectors.
      {"gaps at the width limits", {0.009999999776482582, 0.5, 0.75}},
  };
  for (const Case& c : cases) {
    CMaxExperiment e;
    e.set_fractions(c.fsig.data(), static_cast<std::int64_t>(c.fsig.size()));
    expect_matches_fup(e, {1.7, 6.0, 20.0, 54.5, 60.0}, c.what);
  }
}

TEST_F(CMaxMatchesFup, NoEventGivesTheLevelOfTheWholeRange) {
  // With no event the only interval is the whole range: CMax = ConfLevNew(0, mu, mu).
  CMaxExperiment e;
  e.set_fractions(nullptr, 0);
  std::int64_t status = 0;
  const double mu = 2.5;
  const double whole = uplim::ConfLevNew(0, mu, mu, status);
  for (double c : e.cmax(mu, LevelRoutine::as_objective)) EXPECT_EQ(c, whole);
  EXPECT_NEAR(whole, 1 - std::exp(-mu), 1e-12);
}

}  // namespace
