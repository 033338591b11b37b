// The binomial arithmetic of a coverage estimate and the verdict's tolerance
// of 3 sd + 0.002 around CL.
#include "binomial.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace uplim::coverage;

TEST(Binomial, FractionErrorAndDeviation) {
  struct Case {
    std::uint64_t covered, n;
    double cl;
  };
  // The first two cases sit exactly on CL, so their deviation is 0. With 20000 of 20000 and 0 of
  // 10 the binomial error is 0, while nominal_sd stays positive because it comes from CL.
  for (const Case c : {Case{900, 1000, 0.9}, Case{19000, 20000, 0.95}, Case{20000, 20000, 0.99},
                       Case{0, 10, 0.8}, Case{1234, 2000, 0.8}}) {
    const CoverageEstimate e = estimate_coverage(c.covered, c.n, c.cl);
    const long double p = static_cast<long double>(c.covered) / c.n;
    // The deviation is measured in units of this sd, taken at the nominal level and not at the
    // observed fraction.
    const long double sd0 = std::sqrt(static_cast<long double>(c.cl) * (1 - c.cl) / c.n);
    EXPECT_EQ(e.experiments, c.n);
    EXPECT_EQ(e.covered, c.covered);
    EXPECT_NEAR(e.fraction, static_cast<double>(p), 1e-15);
    EXPECT_NEAR(e.error, static_cast<double>(std::sqrt(p * (1 - p) / c.n)), 1e-15);
    EXPECT_NEAR(e.nominal_sd, static_cast<double>(sd0), 1e-15);
    EXPECT_NEAR(e.deviation, static_cast<double>((p - c.cl) / sd0), 1e-9);
  }
}

TEST(Binomial, VerdictAtTheEdgesOfTheTolerance) {
  // n = 1000, CL = 0.9: sd0 = 0.0094868, tolerance = 0.0304605.
  struct Case {
    std::uint64_t covered;
    Verdict verdict;
  };
  // 870 is 0.030 below CL and passes, 869 is 0.031 below and fails. 930 and 931 mirror this on the
  // high side.
  for (const Case c :
       {Case{900, Verdict::ok}, Case{870, Verdict::ok}, Case{869, Verdict::low},
        Case{930, Verdict::ok}, Case{931, Verdict::high}, Case{1000, Verdict::high}}) {
    EXPECT_EQ(estimate_coverage(c.covered, 1000, 0.9).verdict, c.verdict) << c.covered;
  }
}

TEST(Binomial, RejectsImpossibleCounts) {
  EXPECT_THROW(estimate_coverage(1, 0, 0.9), std::invalid_argument);
  EXPECT_THROW(estimate_coverage(11, 10, 0.9), std::invalid_argument);
}

}  // namespace
