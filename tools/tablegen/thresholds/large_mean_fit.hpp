// The large-mean form of the thresholds: A + B / sqrt(mu) per level and
// selector, fitted by least squares to the largest tabulated means.
#pragma once

#include <cstdint>
#include <vector>

namespace uplim::tablegen::thresholds {

struct LargeMeanForm {
  double a = 0;
  double b = 0;
  double at(double mu) const;
};

/// Least-squares fit of threshold(mu) = A + B / sqrt(mu) to the points
/// (means[i], thresholds[i]); needs two or more distinct means.
LargeMeanForm fit_large_mean_form(const std::vector<double>& means,
                                  const std::vector<double>& thresholds);

/// The form as printed: A and B each rounded up to five decimals, so that the
/// printed form is at or above the fitted one at every mean.
struct PrintedForm {
  std::int64_t a_steps;
  std::int64_t b_steps;
  double at(double mu) const;
};
PrintedForm round_up(const LargeMeanForm& form);

}  // namespace uplim::tablegen::thresholds
