// Adaptive Gauss-Kronrod quadrature with an error estimate.
//
// The integral over [a, b] is split at the given break points (kinks, steps,
// narrow peaks of the integrand belong there); each piece is integrated with
// the 21-point Kronrod rule and its embedded 10-point Gauss rule, whose
// difference estimates the error. The piece with the largest estimated error
// is halved until the sum of the estimates meets the requested accuracy.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace uplim::analysis {

/// The accuracy an integral is asked for: it is done when its estimated
/// absolute error is at most max(absolute, relative * |value|).
struct Accuracy {
  double relative = 1e-6;
  double absolute = 0;
};

/// An integral with its estimated absolute error.
struct QuadratureResult {
  double value = 0;
  double error = 0;             ///< estimated absolute error
  std::size_t evaluations = 0;  ///< points at which the integrand was evaluated
  std::size_t intervals = 0;    ///< pieces of the final partition
  bool converged = true;        ///< the error meets the accuracy asked for
};

/// An integrand evaluated at several points at once: y[i] = f(x[i]) (one call
/// per 21-point rule, so that a costly or vectorised integrand is called
/// rarely).
using Integrand = std::function<void(std::span<const double> x, std::span<double> y)>;

/// The integral of f from points.front() to points.back(), split at every
/// point between them (ascending; repeated points are skipped). Stops when
/// the accuracy is met, when `max_intervals` pieces exist, or when a piece
/// can no longer be halved in floating point; `converged` says which.
/// Throws std::invalid_argument for fewer than two points, points that are
/// not finite or that decrease, or a non-finite integrand value.
///
///     auto square = [](std::span<const double> x, std::span<double> y) {
///       for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] * x[i];
///     };
///     const double ends[] = {0.0, 3.0};
///     auto r = uplim::analysis::integrate(square, ends);  // r.value == 9
QuadratureResult integrate(const Integrand& f, std::span<const double> points,
                           Accuracy accuracy = {}, std::size_t max_intervals = 4000);

/// The same for a function of one point at a time.
QuadratureResult integrate(const std::function<double(double)>& f, std::span<const double> points,
                           Accuracy accuracy = {}, std::size_t max_intervals = 4000);

}  // namespace uplim::analysis
