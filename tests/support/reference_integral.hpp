// An integrator for reference values in tests, independent of the library's
// Gauss-Kronrod quadrature: the tanh-sinh (double exponential) rule, whose
// step is halved until two levels agree. It copes with singular end points;
// kinks and steps inside the range must be split off by the caller.
#pragma once

#include <cmath>
#include <numbers>

namespace uplim::test {

template <class F>
double tanh_sinh(const F& f, double a, double b, double relative = 1e-13) {
  if (!(a < b)) return 0;
  const double width = b - a;
  // The node at t and its weight: x = the midpoint + width/2 tanh(pi/2 sinh t),
  // its distance to the nearer end computed without cancellation.
  auto term = [&](double t) {
    const double u = 0.5 * std::numbers::pi * std::sinh(t);
    const double c = std::cosh(u);
    const double weight = 0.5 * std::numbers::pi * std::cosh(t) / (c * c);
    const double gap = width / (std::exp(2 * std::abs(u)) + 1);
    if (!(gap > 0)) return 0.0;
    return weight * f(t >= 0 ? b - gap : a + gap);
  };
  constexpr double kReach = 4.0;
  double h = 0.5;
  double sum = term(0);
  for (double t = h; t <= kReach; t += h) sum += term(t) + term(-t);
  double estimate = 0.5 * width * h * sum;
  for (int level = 0; level < 14; ++level) {
    h *= 0.5;
    for (double t = h; t <= kReach; t += 2 * h) sum += term(t) + term(-t);
    const double next = 0.5 * width * h * sum;
    if (level > 2 && std::abs(next - estimate) <= relative * std::abs(next)) return next;
    estimate = next;
  }
  return estimate;
}

}  // namespace uplim::test
