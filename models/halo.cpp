#include "uplim/models/halo.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "model_text.hpp"

namespace uplim::models {

using detail::exact;

void Halo::check() const {
  auto positive = [](double v, const char* name) {
    if (!(v > 0) || !std::isfinite(v)) {
      throw ModelError(std::string("halo ") + name + " " + exact(v) +
                       ": needs a finite number > 0");
    }
  };
  positive(density, "density");
  positive(v0, "v0");
  positive(escape_speed, "escape speed");
}

double mean_inverse_speed(const Halo& halo, double lab_speed, double v_min) {
  const double v0 = halo.v0;
  const double z = halo.escape_speed / v0;
  const double y = lab_speed / v0;
  const double x = std::max(0.0, v_min) / v0;
  const double inv_sqrt_pi = std::numbers::inv_sqrtpi;
  const double ez = std::exp(-z * z);
  // The share of the untruncated Maxwellian below the escape speed.
  const double n_esc = std::erf(z) - 2 * inv_sqrt_pi * z * ez;
  if (y < 1e-7) {
    // The lab at rest: the limit y -> 0 of the first branch.
    if (x >= z) return 0;
    return 2 * inv_sqrt_pi * (std::exp(-x * x) - ez) / (n_esc * v0);
  }
  // A lab faster than the escape speed sees no speed below v_E - v_esc: there
  // eta is its value at that speed.
  const double xe = std::max(x, y - z);
  if (xe >= z + y) return 0;
  if (xe < z - y) {
    return (std::erf(xe + y) - std::erf(xe - y) - 4 * inv_sqrt_pi * y * ez) / (2 * n_esc * v0 * y);
  }
  return (std::erf(z) - std::erf(xe - y) - 2 * inv_sqrt_pi * (z + y - xe) * ez) /
         (2 * n_esc * v0 * y);
}

}  // namespace uplim::models
