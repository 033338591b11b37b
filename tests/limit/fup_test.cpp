// The objective fup on its own, from a state set up in fupcom by the test,
// against the table routines called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "table_fixtures.hpp"
#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

using uplim::fupcom;

class Fup : public ::testing::Test {
 protected:
  void SetUp() override {
    uplim::testing::TableSet().write();
    // One event at 0.3, no background, CL 0.9, If 1.
    fupcom.N = 1;
    fupcom.CL = 0.9;
    fupcom.If = 1;
    fupcom.mucutf = 54.5;
    fupcom.mub = 0;
    const double fmin[8] = {0,
                            0,
                            0.009999999776482582,
                            0.019999999552965164,
                            0.05000000074505806,
                            0.10000000149011612,
                            0.20000000298023224,
                            0.5};
    for (int j = 0; j < 8; ++j) fupcom.fmin[j] = fmin[j];
    fupcom.f[0] = 0.7;
    fupcom.f[1] = 1;
    fupcom.f[2] = 0.25;  // beyond N: never examined
    for (double& c : fupcom.Csave) c = -9;
  }
  uplim::testing::TempDir dir_;
};

// The level of interval m at mean mu, as fup must obtain it.
double level(std::int64_t m, double f, double mu) {
  std::int64_t status;
  if (mu <= 54.5) return uplim::ConfLevNew(m, f * mu, mu, status);
  return uplim::Cinf((static_cast<double>(m) - f * mu) / std::sqrt(f * mu), f, status);
}

TEST_F(Fup, LargestLevelMinusTheThresholdOnBothSidesOfTheMeanCut) {
  for (double mu : {2.5, 7.0, 30.0, 54.5, std::nextafter(54.5, 100.0), 80.0}) {
    const double c0 = level(0, 0.7, mu);
    const double c1 = level(1, 1.0, mu);
    const double cmax = std::fmax(0.0, std::fmax(c0, c1));
    EXPECT_EQ(uplim::fup(mu, 1), cmax - uplim::CMaxinf(0.9, 1, mu)) << mu;
    EXPECT_EQ(fupcom.Csave[0], c0) << mu;
    EXPECT_EQ(fupcom.Csave[1], c1) << mu;
    EXPECT_EQ(fupcom.Csave[2], -9) << mu;  // the loop ends at f(1) = 1
    EXPECT_EQ(fupcom.mmax, c1 > c0 ? 1 : 0) << mu;
  }
}

TEST_F(Fup, AnIntervalAsWideAsFminIsSkipped) {
  fupcom.If = 7;  // fmin 0.5
  fupcom.f[0] = 0.5;
  fupcom.mmax = 4;
  const double mu = 3;
  EXPECT_EQ(uplim::fup(mu, 1), level(1, 1.0, mu) - uplim::CMaxinf(0.9, 7, mu));
  EXPECT_EQ(fupcom.Csave[0], -9);
  EXPECT_EQ(fupcom.mmax, 1);
}

TEST_F(Fup, CountsEvaluationsFromTheFirstCallOfASearch) {
  fupcom.ncalls = 40;
  uplim::fup(3.0, 2);
  EXPECT_EQ(fupcom.ncalls, 41);
  uplim::fup(3.0, 1);
  EXPECT_EQ(fupcom.ncalls, 1);
  uplim::fup(3.5, 2);
  uplim::fup(3.5, 3);
  EXPECT_EQ(fupcom.ncalls, 3);
}

TEST_F(Fup, ALevelThatCannotBeComputedVoidsTheEvaluation) {
  // A negative mean is refused by ConfLevNew (status 2): fup returns 0 with
  // status 5 and does not count the evaluation.
  fupcom.ncalls = 7;
  fupcom.mmax = 3;
  EXPECT_EQ(uplim::fup(-1.0, 2), 0);
  EXPECT_EQ(fupcom.status, 5);
  EXPECT_EQ(fupcom.ncalls, 7);
  EXPECT_EQ(fupcom.mmax, 3);
  EXPECT_EQ(fupcom.Csave[0], -9);
}

}  // namespace
