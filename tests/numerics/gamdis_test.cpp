// GAMDIS against a long-double incomplete gamma function, branch by branch,
// and its messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "capture_stdout.hpp"
#include "incomplete_gamma_reference.hpp"
#include "uplim/faithful/numerics.hpp"

namespace {

using uplim::GAMDIS;
using uplim::testing_reference::incomplete_gamma;

constexpr double kTol1 = 9.999999747378752e-06;
constexpr double kTol2 = 4.999999987376214e-07;

enum class Branch { series, continued_fraction, small_x_small_a, small_x_tgamma };

// The regions as the routine defines them: the series above the switch
// point, otherwise the continued fraction above X = 1.5 and the small-X
// method below. (The small-X form for A < 0.5 with |A ln X| >= 1 cannot be
// reached: below the switch point A |ln X| <= ln 2 for X < 0.25, and
// |ln X| <= ln 4 with A < 0.5 for 0.25 <= X <= 1.5.)
Branch branch_of(double x, double a) {
  const double switch_point = x < 0.25 ? -0.6931471824645996 / std::log(x) : x + 0.25;
  if (a > switch_point) return Branch::series;
  if (x > 1.5) return Branch::continued_fraction;
  return a < 0.5 ? Branch::small_x_small_a : Branch::small_x_tgamma;
}

// The error each branch's constants allow, as a bound on |GAMDIS - P|:
// - series: it stops once a term is below TOL1 of the sum; the tail left is
//   that term times r / (1 - r) with r = X / (A + N), about sqrt(X) / 4.8
//   when A is close to X (measured: at most 0.93 TOL1 (1 + sqrt(X) / 4));
// - continued fraction: TOL1 relative to the upper tail Q it sums (measured
//   at most 0.78 TOL1 Q), plus the rounding of 1 - Q;
// - small X, A < 0.5: the 1/Gamma table has seven decimals, which limits the
//   result to a few 1e-8 absolute (measured at most 2.2e-8, near A = 0.5,
//   X = 1.5);
// - small X, tgamma form: the alternating series' TOL2 relative to Q
//   (measured at most 0.33 TOL2 Q).
double tolerance(Branch branch, double x, const uplim::testing_reference::IncompleteGamma& ref) {
  const double p = static_cast<double>(ref.lower);
  const double q = static_cast<double>(ref.upper);
  switch (branch) {
    case Branch::series:
      return kTol1 * (1 + std::sqrt(x) / 3) * p + 1e-300;  // the floor: results that underflow
    case Branch::continued_fraction:
      return kTol1 * q + 4e-16;
    case Branch::small_x_small_a:
      return 3e-8;
    case Branch::small_x_tgamma:
      return kTol2 * q + 4e-16;
  }
  return 0;
}

TEST(IncompleteGamma, MatchesLongDoubleReferenceInEveryBranch) {
  int points[4] = {};
  // X from 1e-10 to 5000 and A from 1e-6 to 5000, below the sizes where the
  // loops run out of terms.
  for (double lx = -10; lx <= 3.7; lx += 0.0523) {
    for (double la = -6; la <= 3.7; la += 0.0497) {
      const double x = std::pow(10.0, lx);
      const double a = std::pow(10.0, la);
      const Branch branch = branch_of(x, a);
      const auto ref = incomplete_gamma(a, x);
      const double value = GAMDIS(x, a);
      EXPECT_LE(std::abs(value - static_cast<double>(ref.lower)), tolerance(branch, x, ref))
          << "X = " << x << ", A = " << a << ", branch " << static_cast<int>(branch);
      ++points[static_cast<int>(branch)];
    }
  }
  for (int count : points) EXPECT_GT(count, 50);
}

TEST(IncompleteGamma, BranchBoundariesAndExponentialCase) {
  struct Case {
    double x, a;
    Branch branch;
  };
  // X = 1.5 takes the small-X method, A = X + 0.25 exactly the non-series
  // branches, A = 0.5 the tgamma form; A = 1 is 1 - exp(-X).
  for (const Case& c :
       {Case{1.5, 1.75, Branch::small_x_tgamma}, Case{1.5, 1.76, Branch::series},
        Case{1.5000001, 1.7, Branch::continued_fraction},
        Case{2.0, 2.25, Branch::continued_fraction}, Case{0.75, 1.0, Branch::small_x_tgamma},
        Case{1.0, 0.5, Branch::small_x_tgamma}, Case{1.0, 0.49999999, Branch::small_x_small_a},
        Case{2.0, 1.0, Branch::continued_fraction}, Case{1.0, 1.0, Branch::small_x_tgamma}}) {
    ASSERT_EQ(branch_of(c.x, c.a), c.branch) << c.x << " " << c.a;
    const auto ref = incomplete_gamma(c.a, c.x);
    EXPECT_LE(std::abs(GAMDIS(c.x, c.a) - static_cast<double>(ref.lower)),
              tolerance(c.branch, c.x, ref))
        << "X = " << c.x << ", A = " << c.a;
  }
  EXPECT_NEAR(GAMDIS(1.0, 1.0), 1 - std::exp(-1.0L), 2e-9);
  EXPECT_NEAR(GAMDIS(2.0, 1.0), 1 - std::exp(-2.0L), kTol1 * std::exp(-2.0));
}

TEST(IncompleteGamma, ZeroXIsZeroForEveryShapeWithoutMessage) {
  for (double a : {2.0, 1e-3, 0.0, -1.0}) {
    double value = 1;
    EXPECT_EQ(captured_stdout([&] { value = GAMDIS(0.0, a); }), "") << a;
    EXPECT_EQ(value, 0.0);
  }
}

TEST(IncompleteGamma, IllegalArgumentsPrintOneLineAndReturnZero) {
  struct Case {
    double x, a;
    const char* line;
  };
  for (const Case& c :
       {Case{-1, 2, "ILLEGAL ARGUMENT(S) X = -0.10000000E+01  A =  0.20000000E+01\n"},
        Case{1, 0, "ILLEGAL ARGUMENT(S) X =  0.10000000E+01  A =  0.00000000E+00\n"},
        Case{2.5, -0.125, "ILLEGAL ARGUMENT(S) X =  0.25000000E+01  A = -0.12500000E+00\n"}}) {
    double value = 1;
    EXPECT_EQ(captured_stdout([&] { value = GAMDIS(c.x, c.a); }), c.line);
    EXPECT_EQ(value, 0.0);
  }
}

TEST(IncompleteGamma, LargeEqualArgumentsConvergeByTheContinuedFraction) {
  double value = 0;
  EXPECT_EQ(captured_stdout([&] { value = GAMDIS(1e5, 1e5); }), "");
  const auto ref = incomplete_gamma(1e5L, 1e5L);
  EXPECT_GT(value, 0.5);
  EXPECT_LT(value, 0.501);
  EXPECT_LE(std::abs(value - static_cast<double>(ref.lower)), kTol1 * 0.5);
}

TEST(IncompleteGamma, RunningOutOfTermsPrintsTheConvergenceLine) {
  double value = 1;
  EXPECT_EQ(captured_stdout([&] { value = GAMDIS(1e5, 1e5 + 100); }),
            "PROBLEMS WITH CONVERGENCE, X =  0.10000000E+06  A =  0.10010000E+06\n");
  EXPECT_EQ(value, 0.0);
}

TEST(IncompleteGamma, TermLimitIsReachedWhereTheSizesSay) {
  // The series for A = X + 1 runs out of its 300 terms above X of about
  // 6480, the continued fraction for A = X above about 2.9e5.
  struct Case {
    double x, a;
    bool converges;
  };
  for (const Case& c : {Case{6000, 6001, true}, Case{7000, 7001, false}, Case{2.5e5, 2.5e5, true},
                        Case{3.5e5, 3.5e5, false}}) {
    double value = 0;
    const std::string out = captured_stdout([&] { value = GAMDIS(c.x, c.a); });
    EXPECT_EQ(out.empty(), c.converges) << c.x << ": " << out;
    EXPECT_EQ(value > 0.4, c.converges) << c.x;
  }
}

TEST(IncompleteGamma, LargeShapeSmallXUnderflowsWithoutMessage) {
  double value = 1;
  EXPECT_EQ(captured_stdout([&] { value = GAMDIS(1.0, 200.0); }), "");
  EXPECT_EQ(value, 0.0);
}

}  // namespace
