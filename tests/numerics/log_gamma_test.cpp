// ALGAMA, ALOGAM and GAMMA against the long-double library functions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "capture_stdout.hpp"
#include "uplim/faithful/numerics.hpp"

namespace {

using uplim::ALGAMA;
using uplim::ALOGAM;
using uplim::GAMMA;

double relative_error(double value, long double reference) {
  return static_cast<double>(std::abs((value - reference) / reference));
}

// Points spread over every approximation interval of ALGAMA and just around
// its boundaries 0.5, 1.5, 4 and 12 and the zeros at 1 and 2.
std::vector<double> log_gamma_points() {
  std::vector<double> xs;
  for (double lx = -10; lx <= 6; lx += 0.01) xs.push_back(std::pow(10.0, lx));
  for (double b : {0.5, 1.0, 1.5, 2.0, 4.0, 12.0}) {
    for (double d : {-1e-3, -1e-9, 0.0, 1e-9, 1e-3}) {
      if (b + d != 1 && b + d != 2) xs.push_back(b + d);
    }
  }
  return xs;
}

TEST(LogGamma, MatchesLongDoubleLgammaToAboutTwoInTenToTheFourteen) {
  // The rational approximations are good to 2e-14 relative (measured maximum
  // 1.96e-14, near X = 9.2); the bound leaves room for the reference.
  for (double x : log_gamma_points()) {
    const long double reference = std::lgamma(static_cast<long double>(x));
    EXPECT_LT(relative_error(ALGAMA(x), reference), 2.5e-14) << "X = " << x;
  }
}

TEST(LogGamma, ExactAndKnownValues) {
  EXPECT_EQ(ALGAMA(1.0), 0.0);
  EXPECT_EQ(ALGAMA(2.0), 0.0);
  const long double ln_sqrt_pi = 0.5L * std::log(std::numbers::pi_v<long double>);
  EXPECT_LT(relative_error(ALGAMA(0.5), ln_sqrt_pi), 2e-14);
  long double ln_99_factorial = 0;
  for (int k = 2; k <= 99; ++k) ln_99_factorial += std::log(static_cast<long double>(k));
  EXPECT_LT(relative_error(ALGAMA(100.0), ln_99_factorial), 2e-14);
}

TEST(LogGamma, WholeNumbersUpToTwoToTheTwentyOneWithinOneInAMillion) {
  // The search bounds the levels of the larger counts of an interval by
  // GAMDIS(mu, m + 1), which reads ln Gamma(m + 2): every whole number it can
  // read there, against ln (k - 1)! summed in long double.
  long double ln_factorial = 0;  // ln (k - 1)!
  double worst = 0;
  for (long k = 2; k <= (1L << 21); ++k) {
    if (k > 2) ln_factorial += std::log(static_cast<long double>(k - 1));
    const double error =
        static_cast<double>(std::abs(ALGAMA(static_cast<double>(k)) - ln_factorial));
    if (error > worst) worst = error;
    if (error >= 1e-6) {
      ADD_FAILURE() << "X = " << k << ": error " << error;
      break;
    }
  }
  EXPECT_LT(worst, 1e-6);
}

TEST(LogGamma, SecondNameIsTheSameRoutine) {
  for (double x : log_gamma_points()) EXPECT_EQ(ALOGAM(x), ALGAMA(x)) << "X = " << x;
}

TEST(LogGamma, NonPositiveArgumentPrintsOneLineAndReturnsZero) {
  struct Case {
    double x;
    const char* line;
  };
  for (const Case& c : {Case{0.0, "NON-POSITIVE ARGUMENT  X =    0.000000E+00\n"},
                        Case{-2.0, "NON-POSITIVE ARGUMENT  X =   -2.000000E+00\n"}}) {
    double value = 1;
    EXPECT_EQ(captured_stdout([&] { value = ALGAMA(c.x); }), c.line);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(captured_stdout([&] { value = ALOGAM(c.x); }), c.line);
    EXPECT_EQ(value, 0.0);
  }
}

TEST(Gamma, MatchesLongDoubleTgamma) {
  // A few units in the last place (measured at most 3.3 below 10); the
  // reduction to [3, 4] multiplies up to 167 rounded factors for the largest
  // arguments, which costs a few more (measured at most 8).
  for (double lx = -10; lx <= std::log10(170.0); lx += 0.005) {
    const double x = std::pow(10.0, lx);
    const long double reference = std::tgamma(static_cast<long double>(x));
    const double tolerance = (x < 10 ? 5 : 12) * 2.220446049250313e-16;
    EXPECT_LT(relative_error(GAMMA(x), reference), tolerance) << "X = " << x;
  }
}

TEST(Gamma, KnownValues) {
  const long double sqrt_pi = std::sqrt(std::numbers::pi_v<long double>);
  EXPECT_EQ(GAMMA(1.0), 1.0);
  EXPECT_LT(relative_error(GAMMA(0.5), sqrt_pi), 9e-16);
  EXPECT_LT(relative_error(GAMMA(3.5), 15 * sqrt_pi / 8), 9e-16);
  // The coefficient table sums to 2 + 2.9e-16 at U = 3 (one unit above 2),
  // and 3 times that rounds to two units above 6.
  EXPECT_NEAR(GAMMA(4.0), 6.0, 2 * 8.881784197001252e-16);
}

TEST(Gamma, OverflowsToInfinityPromptlyForHugeArguments) {
  EXPECT_EQ(GAMMA(172.0), INFINITY);
  EXPECT_EQ(GAMMA(1e300), INFINITY);
  EXPECT_EQ(GAMMA(INFINITY), INFINITY);
}

TEST(Gamma, NonPositiveArgumentPrintsOneLineAndReturnsZero) {
  double value = 1;
  EXPECT_EQ(captured_stdout([&] { value = GAMMA(0.0); }),
            "ARGUMENT IS NEGATIVE =         0.0E+00\n");
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(captured_stdout([&] { value = GAMMA(-2.5); }),
            "ARGUMENT IS NEGATIVE =        -2.5E+00\n");
  EXPECT_EQ(value, 0.0);
}

}  // namespace
