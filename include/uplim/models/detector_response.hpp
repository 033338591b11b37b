// What the detector makes of a recoil of true energy E': it is seen with the
// efficiency eps(E') (none below the threshold), at an energy E drawn from a
// normal distribution around E' of width sigma(E'). The observed spectrum is
//   r(E) = integral dR/dE(E') eps(E') G(E | E', sigma(E')) dE'.
#pragma once

#include <optional>
#include <string>

#include "uplim/analysis/spectrum.hpp"

namespace uplim::models {

/// The energy resolution sigma(E') in keV: a * sqrt(E') + b * E', or a table
/// of sigma against E' (linear between points, its end values beyond them),
/// or none (a perfect measurement).
struct Resolution {
  double a = 0;
  double b = 0;
  std::optional<analysis::Spectrum> table;
  /// No smearing: a = b = 0 and no table.
  bool none() const { return a == 0 && b == 0 && !table; }
  double sigma(double e) const;
  /// The largest sigma of a table (infinity for a formula with b > 0).
  double largest_sigma() const;
  /// Throws ModelError for negative or non-finite coefficients, a table that is
  /// not linear or has a width <= 0.
  void check() const;
  /// "sigma(E) = 0.3 sqrt(E) + 0.01 E keV", "a table of sigma(E) (12 points)".
  std::string description() const;
};

/// Efficiency, threshold and resolution.
struct DetectorResponse {
  /// The efficiency against true recoil energy, values in [0, 1], linear
  /// between points; the observed window must lie within its energies (a
  /// recoil outside them counts with efficiency 0). None: 1 everywhere.
  std::optional<analysis::Spectrum> efficiency;
  /// No recoil below this true energy (keV) is seen.
  double threshold = 0;
  Resolution resolution;
  void check() const;
  /// The true-energy efficiency at e (threshold included).
  double efficiency_at(double e) const;
  std::string description() const;
};

}  // namespace uplim::models
