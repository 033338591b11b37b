#include "uplim/models/form_factor.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "uplim/models/constants.hpp"
#include "uplim/models/halo.hpp"

namespace uplim::models {

void HelmParameters::check() const {
  for (double v : {s, a, c1, c0}) {
    if (!std::isfinite(v)) throw ModelError("Helm form factor parameters must be finite numbers");
  }
  if (s < 0 || a < 0 || c1 < 0) {
    throw ModelError("Helm form factor parameters s, a and c1 must be >= 0");
  }
  if (!(radius(1) > 0)) {
    throw ModelError("Helm form factor parameters give no real radius r_n for A = 1");
  }
}

double HelmParameters::radius(int mass_number) const {
  const double c = c1 * std::cbrt(static_cast<double>(mass_number)) - c0;
  const double pi = std::numbers::pi;
  const double r2 = c * c + 7.0 / 3.0 * pi * pi * a * a - 5 * s * s;
  return r2 > 0 ? std::sqrt(r2) : std::nan("");
}

double helm_form_factor(double q_gev, int mass_number, const HelmParameters& helm) {
  const double x = q_gev * helm.radius(mass_number) / kHbarC;
  const double qs = q_gev * helm.s / kHbarC;
  // 3 j1(x) / x. Below x = 1 the closed form loses 3 eps / x^2 to the
  // cancellation of sin x - x cos x; there its Taylor series is summed, term
  // k + 1 being term k times -x^2 / ((2k + 2)(2k + 5)), until the terms no
  // longer change the sum.
  double sphere;
  if (std::abs(x) < 1) {
    const double x2 = x * x;
    sphere = 1;
    double term = 1;
    for (int k = 0; k < 12; ++k) {
      term *= -x2 / ((2.0 * k + 2) * (2.0 * k + 5));
      sphere += term;
      if (std::abs(term) < 1e-17) break;
    }
  } else {
    sphere = 3 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
  }
  return sphere * std::exp(-0.5 * qs * qs);
}

}  // namespace uplim::models
