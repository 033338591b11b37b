/*
 * Fits a straight line in 1/sqrt(mu) by least squares, narrows it to double, then lifts both
 * coefficients onto the printing grid.
 */
#include "large_mean_fit.hpp"

#include <cmath>
#include <stdexcept>

#include "threshold_quantile.hpp"

namespace uplim::tablegen::thresholds {

double LargeMeanForm::at(double mu) const {
  return a + b / std::sqrt(mu);
}

LargeMeanForm fit_large_mean_form(const std::vector<double>& means,
                                  const std::vector<double>& thresholds) {
  if (means.size() != thresholds.size() || means.size() < 2) {
    throw std::invalid_argument("fit_large_mean_form: need two or more points");
  }
  // Centred normal equations in x = 1/sqrt(mu), in long double: the x values
  // of neighbouring large means are close, and the plain sums would cancel.
  const auto n = static_cast<long double>(means.size());
  long double sx = 0, sy = 0;
  for (std::size_t i = 0; i < means.size(); ++i) {
    sx += 1.0L / std::sqrt(static_cast<long double>(means[i]));
    sy += thresholds[i];
  }
  const long double mx = sx / n, my = sy / n;
  long double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < means.size(); ++i) {
    const long double dx = 1.0L / std::sqrt(static_cast<long double>(means[i])) - mx;
    sxx += dx * dx;
    sxy += dx * (thresholds[i] - my);
  }
  // Equal means leave no spread in x to divide by. The negated test also refuses a NaN, which a
  // negative mean produces.
  if (!(sxx > 0)) throw std::invalid_argument("fit_large_mean_form: means must differ");
  const long double b = sxy / sxx;
  return LargeMeanForm{static_cast<double>(my - b * mx), static_cast<double>(b)};
}

PrintedForm round_up(const LargeMeanForm& form) {
  // 1/sqrt(mu) is positive, so raising either coefficient cannot lower the form. A negative B
  // moves towards zero: -1.234567 becomes -1.23456, or -123456 steps.
  return PrintedForm{round_up_to_grid(form.a), round_up_to_grid(form.b)};
}

// Evaluates from the step counts, not from the unrounded fit, so a comparison sees the rounded
// coefficients.
double PrintedForm::at(double mu) const {
  return grid_value(a_steps) + grid_value(b_steps) / std::sqrt(mu);
}

}  // namespace uplim::tablegen::thresholds
