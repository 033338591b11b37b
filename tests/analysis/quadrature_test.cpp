// Adaptive Gauss-Kronrod quadrature: the rules' exactness, honest error
// estimates on integrands with known integrals, break points, and failures
// reported as such.
#include "uplim/analysis/quadrature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace uplim::analysis {
namespace {

TEST(Quadrature, TheRulesAreExactToDegrees31And19) {
  // One piece, never halved (max_intervals 1): the 21-point Kronrod sum is
  // exact for x^k on [-1, 2] up to k = 31; the error estimate, the distance
  // to the 10-point Gauss sum, vanishes only up to k = 19.
  const double ends[] = {-1.0, 2.0};
  for (int k = 0; k <= 31; ++k) {
    const double exact = (std::pow(2.0, k + 1) - std::pow(-1.0, k + 1)) / (k + 1);
    const auto r = integrate([k](double x) { return std::pow(x, k); }, ends, {1e-12, 0}, 1);
    EXPECT_EQ(r.evaluations, 21u);
    EXPECT_NEAR(r.value, exact, 1e-14 * exact) << k;
    EXPECT_EQ(r.converged, k <= 19) << k;
  }
  // Degree 32 is beyond the Kronrod rule: on [-1, 1] it is off by 4.4e-12.
  const double symmetric[] = {-1.0, 1.0};
  const auto r = integrate([](double x) { return std::pow(x, 32); }, symmetric, {1e-12, 0}, 1);
  EXPECT_NEAR(std::abs(r.value - 2.0 / 33), 4.4e-12, 0.1e-12);
}

struct Case {
  const char* name;
  std::function<double(double)> f;
  std::vector<double> points;
  double exact;
};

TEST(Quadrature, ErrorEstimatesHoldOnKnownIntegrals) {
  constexpr double pi = std::numbers::pi;
  const std::vector<Case> cases = {
      {"exp", [](double x) { return std::exp(-x / 3); }, {0, 50}, 3 * (1 - std::exp(-50.0 / 3))},
      {"kink |x - 1/3|", [](double x) { return std::abs(x - 1.0 / 3); }, {0, 1}, 5.0 / 18},
      {"sqrt end point", [](double x) { return std::sqrt(x); }, {0, 2}, 2.0 / 3 * std::pow(2, 1.5)},
      {"1/sqrt singular end", [](double x) { return 1 / std::sqrt(x); }, {0, 4}, 4.0},
      {"oscillating",
       [](double x) { return std::sin(40 * x) * std::sin(40 * x); },
       {0, pi},
       pi / 2},
      {"Gaussian peak with break points",
       [](double x) {
         return std::exp(-0.5 * (x - 37) * (x - 37) / 0.01) / std::sqrt(2 * pi * 0.01);
       },
       {0, 36, 36.7, 37, 37.3, 38, 100},
       1.0},
      {"step at a break point", [](double x) { return x < 2 ? 1.0 : 3.0; }, {0, 2, 5}, 11.0},
  };
  for (const auto& c : cases) {
    for (double rel : {1e-6, 1e-10}) {
      const auto r = integrate(c.f, c.points, {rel, 0});
      EXPECT_TRUE(r.converged) << c.name;
      const double actual = std::abs(r.value - c.exact);
      EXPECT_LE(actual, r.error + 1e-15 * std::abs(c.exact)) << c.name << " " << rel;
      EXPECT_LE(r.error, rel * std::abs(c.exact) * 1.0001) << c.name << " " << rel;
    }
  }
}

TEST(Quadrature, ANarrowPeakNeedsBreakPointsAroundIt) {
  // Without break points the 21 nodes on [0, 100] all miss a peak of width
  // 0.01 at 37.3, and so do the nodes of a piece that reaches far beyond the
  // peak: the rule is confidently wrong. Points at a few and at ten widths
  // from the peak give pieces on its scale; the models place theirs so.
  auto peak = [](double x) { return std::exp(-0.5 * (x - 37.3) * (x - 37.3) / 1e-4); };
  const double blind[] = {0.0, 100.0};
  EXPECT_LT(integrate(peak, blind).value, 1e-10);
  const double told[] = {0.0, 37.2, 37.27, 37.3, 37.33, 37.4, 100.0};
  EXPECT_NEAR(integrate(peak, told).value, std::sqrt(2 * std::numbers::pi) * 0.01, 1e-9);
}

TEST(Quadrature, ReportsWhatItCouldNotReach) {
  auto step = [](double x) { return x < 1 / std::numbers::pi ? 0.0 : 1.0; };
  const double ends[] = {0.0, 1.0};
  const auto few = integrate(step, ends, {1e-12, 0}, 5);
  EXPECT_FALSE(few.converged);
  EXPECT_LE(few.intervals, 5u);
  EXPECT_GE(few.error, std::abs(few.value - (1 - 1 / std::numbers::pi)));
  // An accuracy below rounding: it stops where pieces cannot be halved, says so.
  const auto r = integrate([](double x) { return std::exp(x); }, ends, {1e-300, 0});
  EXPECT_FALSE(r.converged);
  EXPECT_NEAR(r.value, std::exp(1.0) - 1, 1e-14);
}

TEST(Quadrature, RefusesBadPointsAndValues) {
  auto one = [](double) { return 1.0; };
  const std::vector<std::vector<double>> bad = {{}, {1}, {0, 2, 1}, {0, NAN}, {0, INFINITY}};
  for (const auto& p : bad) EXPECT_THROW(integrate(one, p), std::invalid_argument);
  const double ends[] = {0.0, 1.0};
  EXPECT_THROW(integrate([](double x) { return x > 0.5 ? NAN : 1.0; }, ends),
               std::invalid_argument);
  // Repeated points are empty pieces, not errors.
  const double repeated[] = {0.0, 1.0, 1.0, 2.0};
  EXPECT_DOUBLE_EQ(integrate(one, repeated).value, 2.0);
}

}  // namespace
}  // namespace uplim::analysis
