// The closed-form limits quoted beside the interval limit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "uplim/core/closed_forms.hpp"
#include "uplim/core/errors.hpp"

namespace uplim {
namespace {

// P(N <= n; mu) by plain summation in long double (independent of the code).
long double poisson_cdf(int n, long double mu) {
  long double term = std::exp(-mu), sum = 0;
  for (int j = 0; j <= n; ++j) {
    sum += term;
    term *= mu / (j + 1);
  }
  return sum;
}

TEST(PoissonUpperLimit, SolvesTheTailEquation) {
  EXPECT_DOUBLE_EQ(poisson_upper_limit(0, 0.9), std::log(10.0));
  EXPECT_NEAR(poisson_upper_limit(1, 0.9), 3.88972, 1e-5);  // the textbook value
  EXPECT_NEAR(poisson_upper_limit(2, 0.95), 6.29579, 1e-5);
  for (double cl : {0.8, 0.9, 0.99}) {
    for (int n : {1, 3, 10, 100, 700}) {
      const double mu = poisson_upper_limit(n, cl);
      EXPECT_NEAR(static_cast<double>(poisson_cdf(n, mu)), 1 - cl, 1e-12) << n << " " << cl;
    }
  }
  // Many events: the Wilson-Hilferty form of the chi-square quantile,
  // accurate to about 1e-7 relative here.
  for (int n : {20000, 150000}) {
    const double k = 2.0 * n + 2, z = 1.2815515655446004;  // the 0.9 normal quantile
    const double c = 1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k));
    EXPECT_NEAR(poisson_upper_limit(n, 0.9), 0.5 * k * c * c * c, 1e-6 * n) << n;
  }
  EXPECT_THROW(poisson_upper_limit(-1, 0.9), InvalidArgument);
  EXPECT_THROW(poisson_upper_limit(1, 1.0), InvalidArgument);
  EXPECT_THROW(poisson_upper_limit(1, std::nan("")), InvalidArgument);
}

TEST(EmptyIntervalLimit, ReachesTheLevelAndNeverGoesBelowZeroEvents) {
  for (double cl : {0.8, 0.9, 0.995}) {
    const double zero = std::log(1 / (1 - cl));
    EXPECT_DOUBLE_EQ(empty_interval_limit(1.0, cl), zero);
    double previous = zero;
    for (double f : {0.9, 0.5, 0.3, 0.1, 0.03}) {
      const double mu = empty_interval_limit(f, cl);
      EXPECT_NEAR(empty_interval_level(mu * f, mu), cl, 1e-12) << f;
      EXPECT_GT(mu, previous) << "a narrower widest gap excludes more";
      previous = mu;
    }
  }
  // f = 1/2: C_0(x, 2x) = 1 - (1 + x) e^-x, solved here by bisection.
  double lo = 0, hi = 50;
  for (int i = 0; i < 200; ++i) {
    const double x = 0.5 * (lo + hi);
    (1 - (1 + x) * std::exp(-x) < 0.9 ? lo : hi) = x;
  }
  EXPECT_NEAR(empty_interval_limit(0.5, 0.9), 2 * lo, 1e-9);
  EXPECT_THROW(empty_interval_limit(0.0, 0.9), InvalidArgument);
  EXPECT_THROW(empty_interval_limit(1.5, 0.9), InvalidArgument);
}

TEST(EmptyIntervalLevel, LongRangesWhereTheSumCancels) {
  // Beyond mu/x = 25 the level comes from the delay equation: it joins the
  // sum smoothly, stays a probability, and for very long ranges approaches
  // the Poisson-clumping form exp(-e^-x (1 + mu - x)) (gaps of x or more
  // are rare and nearly independent).
  for (double x : {1.5, 4.0}) {
    const double mu = 25.0001 * x;
    EXPECT_NEAR(empty_interval_level(x, mu),
                static_cast<double>(detail::empty_interval_level_ld(x, mu)), 1e-7)
        << x;
  }
  for (double mu : {200.0, 1000.0, 1e4, 1e5}) {
    const double x = std::log(mu) + 2.0;
    const double c = empty_interval_level(x, mu);
    EXPECT_GT(c, 0.8);
    EXPECT_NEAR(c, std::exp(-std::exp(-x) * (1 + mu - x)), 2e-3) << mu;
  }
  // The limit for many events is large, not the few-event value the
  // cancelled sum gave (12.4 for 150000 events).
  const double f = 1.0 / 15000;
  const double mu = empty_interval_limit(f, 0.9);
  EXPECT_GT(mu, 1e4);
  EXPECT_NEAR(empty_interval_level(mu * f, mu), 0.9, 1e-9);
}

TEST(EmptyIntervalLevel, AgreesWithASimulationOfTheLargestGap) {
  // P(largest gap of a Poisson process of mean mu, in expected counts, < x).
  std::mt19937_64 rng(5);
  std::exponential_distribution<double> exp1(1.0);
  const double mu = 8, x = 2.2;
  const int t = 200000;
  int below = 0;
  for (int j = 0; j < t; ++j) {
    double position = 0, widest = 0;
    for (;;) {
      const double step = exp1(rng);
      if (position + step >= mu) {
        widest = std::max(widest, mu - position);
        break;
      }
      widest = std::max(widest, step);
      position += step;
    }
    below += widest < x;
  }
  const double p = empty_interval_level(x, mu);
  EXPECT_NEAR(static_cast<double>(below) / t, p, 4 * std::sqrt(p * (1 - p) / t));
}

}  // namespace
}  // namespace uplim
