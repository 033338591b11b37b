// The large-mean form A + B / sqrt(mu): least squares, and rounding that keeps
// the printed form at or above the fitted one at every mean.
#include "thresholds/large_mean_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace uplim::tablegen::thresholds;

// The points lie exactly on the form, so only rounding separates the fit from the input. The bound
// on b is wider than that on a because x = 1 / sqrt(mu) spans only about 0.018 to 0.035 here, and
// a small error in the values becomes a larger one in the slope.
TEST(LargeMeanFit, RecoversAnExactForm) {
  struct Case {
    double a, b;
  };
  for (const Case c : {Case{0.95, -0.3}, Case{0.99, 0.05}, Case{0.8123456, 0.0}}) {
    std::vector<double> mus = {800, 1000, 1500, 2000, 3000}, values;
    for (double mu : mus) values.push_back(c.a + c.b / std::sqrt(mu));
    const LargeMeanForm f = fit_large_mean_form(mus, values);
    EXPECT_NEAR(f.a, c.a, 1e-12);
    EXPECT_NEAR(f.b, c.b, 1e-10);
  }
}

TEST(LargeMeanFit, MatchesTheNormalEquationsOnNoisyPoints) {
  // Reference: the 2x2 normal equations solved directly in long double.
  const std::vector<double> mus = {500, 700, 1000, 1400, 2000};
  const std::vector<double> values = {0.9712, 0.9731, 0.9722, 0.9745, 0.9750};
  long double s1 = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (std::size_t i = 0; i < mus.size(); ++i) {
    const long double x = 1 / std::sqrt(static_cast<long double>(mus[i]));
    s1 += 1;
    sx += x;
    sxx += x * x;
    sy += values[i];
    sxy += x * values[i];
  }
  // Positive as long as the x differ; with a single mean, or with equal means, it is zero and no
  // line is determined.
  const long double det = s1 * sxx - sx * sx;
  const LargeMeanForm f = fit_large_mean_form(mus, values);
  EXPECT_NEAR(f.a, static_cast<double>((sy * sxx - sx * sxy) / det), 1e-9);
  EXPECT_NEAR(f.b, static_cast<double>((s1 * sxy - sx * sy) / det), 1e-8);
}

TEST(LargeMeanFit, PrintedFormIsNeverBelowTheFit) {
  const LargeMeanForm f{0.9712345678, -0.1234567891};
  // Rounding up moves the negative b toward zero but the positive a away from it, so cutting off
  // digits would be right for b and wrong for a.
  const PrintedForm p = round_up(f);
  for (double mu : {3000.0, 1e4, 1e5, 1.5e5}) {
    EXPECT_GE(p.at(mu), f.at(mu)) << mu;
    EXPECT_LT(p.at(mu) - f.at(mu), 2e-5) << mu;
  }
}

// Both inputs hold one distinct x, which leaves the slope undetermined.
TEST(LargeMeanFit, RejectsTooFewOrEqualMeans) {
  EXPECT_THROW(fit_large_mean_form({1000}, {0.9}), std::invalid_argument);
  EXPECT_THROW(fit_large_mean_form({1000, 1000}, {0.9, 0.91}), std::invalid_argument);
}

}  // namespace
