// The Helm form factor of a nucleus: the Fourier transform of a uniform
// sphere of radius r_n smeared by a Gaussian of width s,
//   F(q) = 3 j1(q r_n) / (q r_n) exp(-(q s)^2 / 2),
//   r_n^2 = c^2 + (7/3) pi^2 a^2 - 5 s^2, c = c1 A^(1/3) - c0.
#pragma once

namespace uplim::models {

/// The Helm parameters in fm (the usual values as defaults).
struct HelmParameters {
  double s = 0.9;    ///< skin thickness
  double a = 0.52;   ///< surface thickness
  double c1 = 1.23;  ///< c = c1 A^(1/3) - c0
  double c0 = 0.60;
  /// Throws ModelError unless finite, s, a, c1 >= 0 and r_n^2 > 0 for A = 1.
  void check() const;
  /// The effective radius r_n in fm of a nucleus of mass number A.
  double radius(int mass_number) const;
};

/// F(q) for momentum transfer q in GeV (F(0) = 1; a series near q r_n = 0).
///
///     double f = uplim::models::helm_form_factor(0.1, 131);
double helm_form_factor(double q_gev, int mass_number, const HelmParameters& helm = {});

}  // namespace uplim::models
