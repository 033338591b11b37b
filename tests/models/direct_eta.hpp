// The mean inverse speed of the standard halo by direct numerical
// integration of the velocity distribution: the reference of the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "reference_integral.hpp"
#include "uplim/models/halo.hpp"

namespace uplim::test {

// eta(v_min) = (1/N) integral over |v| > v_min of f(|v + v_E|) / |v| d^3v with
// f(u) = exp(-u^2 / v0^2) for u < v_esc, N its integral over the ball: in
// spherical coordinates about v_E, v from v_min, c = cos(angle) up to where
// |v + v_E| reaches v_esc, each integral numerical.
inline double direct_eta(const models::Halo& h, double ve, double vmin) {
  const double pi = std::numbers::pi;
  const double v0 = h.v0, vesc = h.escape_speed;
  const double norm =
      4 * pi * tanh_sinh([&](double u) { return u * u * std::exp(-u * u / (v0 * v0)); }, 0, vesc);
  auto shell = [&](double v) {  // integral over the directions, times v (d^3v / |v|)
    const double cmax = ve > 0 ? std::min(1.0, (vesc * vesc - v * v - ve * ve) / (2 * v * ve))
                               : (v < vesc ? 1.0 : -1.0);
    if (cmax <= -1) return 0.0;
    const double inner = tanh_sinh(
        [&](double c) { return std::exp(-(v * v + ve * ve + 2 * v * ve * c) / (v0 * v0)); }, -1,
        cmax);
    return 2 * pi * v * inner;
  };
  // The shell integrand has a kink where cmax reaches 1 (v = v_esc - v_E).
  const double top = vesc + ve, kink = std::abs(vesc - ve);
  double sum = 0;
  if (vmin < kink) {
    sum += tanh_sinh(shell, vmin, kink, 1e-12) + tanh_sinh(shell, kink, top, 1e-12);
  } else if (vmin < top) {
    sum += tanh_sinh(shell, vmin, top, 1e-12);
  }
  return sum / norm;
}

}  // namespace uplim::test
