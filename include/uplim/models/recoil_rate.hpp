// The spin-independent rate of nuclear recoils per unit target mass, at the
// true recoil energy:
//   dR/dE = rho0 sigma_n A^2 F^2(q) eta(v_min) / (2 m_chi mu_n^2),
// summed over the target's isotopes weighted by their mass fractions, with
// mu_n the WIMP-proton reduced mass, q = sqrt(2 m_N E) and
// v_min = sqrt(m_N E / 2) / mu_N.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "uplim/models/constants.hpp"
#include "uplim/models/eta_table.hpp"
#include "uplim/models/form_factor.hpp"
#include "uplim/models/halo.hpp"
#include "uplim/models/lab_motion.hpp"
#include "uplim/models/target.hpp"

namespace uplim::models {

/// The physics of a recoil spectrum: halo, lab motion, nucleus and coupling.
struct RecoilPhysics {
  Halo halo;
  LabMotion motion;
  HelmParameters helm;
  /// The WIMP-nucleon cross section sigma_n in cm^2 at which rates are given.
  double cross_section = kReferenceCrossSection;
  /// For the annual average: eta from its table (AnnualEtaTable, within 1e-10
  /// of the direct average), or, false, the direct average at every call
  /// (the table's reference, much slower).
  bool tabulated_average = true;
  /// Throws ModelError for a bad value (naming it).
  void check() const;
};

/// dR/dE of a target for a WIMP mass, in events per keV per kg per day.
///
///     uplim::models::RecoilRate r(uplim::models::Target::parse("xenon"), 50.0);
///     double dru = r.rate(10.0);  // at 10 keV, sigma_n = 1e-45 cm^2
class RecoilRate {
 public:
  /// Throws ModelError for a mass that is not a finite number > 0 or bad physics.
  RecoilRate(Target target, double wimp_mass, RecoilPhysics physics = {});

  const Target& target() const { return target_; }
  double wimp_mass() const { return wimp_mass_; }  ///< GeV
  const RecoilPhysics& physics() const { return physics_; }

  /// dR/dE at the true recoil energy e >= 0 (keV); 0 above end_point().
  double rate(double e) const;
  /// The contribution of isotope i (its mass fraction included).
  double isotope_rate(std::size_t i, double e) const;
  /// v_min in km/s of isotope i at recoil energy e (keV).
  double v_min(std::size_t i, double e) const;
  /// The recoil energy (keV) of isotope i at which v_min reaches `speed` (km/s).
  double energy_at_speed(std::size_t i, double speed) const;
  /// The largest recoil energy with a rate: v_min = v_esc + the largest lab speed.
  double end_point() const;
  /// The energies in (0, end_point()) at which an isotope's rate has a kink
  /// (v_min = v_esc - v_E at the extremes of the lab speed, and the isotopes'
  /// own end points), ascending.
  std::vector<double> kinks() const;

 private:
  Target target_;
  double wimp_mass_;
  RecoilPhysics physics_;
  struct IsotopeTerm {
    double nuclear_mass;  // GeV
    double reduced_mass;  // mu_N, GeV
    double scale;         // mass fraction * A^2 * the constants: rate = scale F^2 eta
    int mass_number;
  };
  std::vector<IsotopeTerm> terms_;
  std::array<double, 2> speed_range_;
  std::shared_ptr<const AnnualEtaTable> eta_table_;  // the annual average, tabulated
};

}  // namespace uplim::models
