// The standard halo model: in the Galactic rest frame the dark-matter
// velocities follow a Maxwellian exp(-v^2 / v0^2) truncated at the escape
// speed, and a detector moving through it at the lab speed v_E sees the
// mean inverse speed eta(v_min) = integral over |v| > v_min of f(v) / |v|,
// which has a closed form (docs/models.md derives it).
#pragma once

#include <stdexcept>

namespace uplim::models {

/// A model setting that breaks its rules; what() names it and its value.
struct ModelError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

/// The halo's local density and velocity distribution (recommended values
/// of 2021 as defaults).
struct Halo {
  double density = 0.3;       ///< rho_0 in GeV/cm^3
  double v0 = 238;            ///< most probable speed of the Maxwellian, km/s
  double escape_speed = 544;  ///< v_esc in the Galactic frame, km/s
  /// Throws ModelError unless all three are finite and > 0.
  void check() const;
};

/// eta(v_min) in s/km for a lab moving at `lab_speed` (km/s) through the
/// halo: 0 above v_esc + v_E, and for v_E = 0 the limit of the formula.
///
///     uplim::models::Halo halo;
///     double eta = uplim::models::mean_inverse_speed(halo, 250.5, 300);  // s/km
double mean_inverse_speed(const Halo& halo, double lab_speed, double v_min);

}  // namespace uplim::models
