/*
 * Computes the differential recoil rate of a WIMP on a target as a sum over the target's isotopes.
 * Construction checks the inputs and folds every factor that does not depend on energy into one
 * scale per isotope, which leaves the form factor and eta to each call. eta is read from a shared
 * table for an annual average if the settings ask for it, and is computed directly otherwise.
 * Speeds and recoil energies are converted both ways, so that kinks of eta in speed become break
 * points in energy.
 */
#include "uplim/models/recoil_rate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "model_text.hpp"

namespace uplim::models {

namespace {

using detail::shown;

// dR/dE in events / (keV kg day) is rho[GeV/cm^3] sigma[cm^2] A^2 F^2 eta[s/km]
// / (2 m[GeV] mu^2[GeV^2]) times this: eta in units of 1/c (c in km/s), the
// inverse length into an inverse time (c in cm/s), then per keV, per day and
// per kg instead of per GeV/c^2.
constexpr double kRateUnit =
    kSpeedOfLight * (kSpeedOfLight * 1e5) * 1e-6 * kSecondsPerDay / kGeVInKg;

}  // namespace

void RecoilPhysics::check() const {
  halo.check();
  motion.check();
  helm.check();
  if (!(cross_section > 0) || !std::isfinite(cross_section)) {
    throw ModelError("cross section " + shown(cross_section) +
                     ": needs a finite number > 0 (cm^2)");
  }
}

RecoilRate::RecoilRate(Target target, double wimp_mass, RecoilPhysics physics)
    : target_(std::move(target)), wimp_mass_(wimp_mass), physics_(physics) {
  if (!(wimp_mass > 0) || !std::isfinite(wimp_mass)) {
    throw ModelError("WIMP mass " + shown(wimp_mass) + ": needs a finite number > 0 (GeV)");
  }
  physics_.check();
  // The cross section is per nucleon. Scaling it to a nucleus brings in A^2 and the squared ratio
  // of the reduced masses; the nuclear one cancels against the rate's own 1 / mu^2, so only mu_n
  // is left in the scale.
  const double mu_n = wimp_mass * kProtonMass / (wimp_mass + kProtonMass);
  for (const Isotope& iso : target_.isotopes()) {
    const double m_n = iso.nuclear_mass();
    const double a2 = static_cast<double>(iso.mass_number) * iso.mass_number;
    terms_.push_back({m_n, wimp_mass * m_n / (wimp_mass + m_n),
                      iso.mass_fraction * physics_.halo.density * physics_.cross_section * a2 /
                          (2 * wimp_mass * mu_n * mu_n) * kRateUnit,
                      iso.mass_number});
  }
  speed_range_ = physics_.motion.speed_range(physics_.halo);
  if (physics_.motion.kind == LabMotion::Kind::annual_average && physics_.tabulated_average) {
    eta_table_ = annual_eta_table(physics_.halo, physics_.motion);
  }
}

double RecoilRate::v_min(std::size_t i, double e) const {
  const IsotopeTerm& t = terms_[i];
  // The energy is in keV, and 1e-6 takes it to GeV like the masses. The result is in km/s.
  return std::sqrt(t.nuclear_mass * e * 1e-6 / 2) / t.reduced_mass * kSpeedOfLight;
}

// The inverse of v_min for the same isotope: twice the speed gives four times the energy.
double RecoilRate::energy_at_speed(std::size_t i, double speed) const {
  const IsotopeTerm& t = terms_[i];
  const double beta = speed / kSpeedOfLight;
  return 2 * t.reduced_mass * t.reduced_mass * beta * beta / t.nuclear_mass * 1e6;
}

double RecoilRate::isotope_rate(std::size_t i, double e) const {
  const IsotopeTerm& t = terms_[i];
  // The momentum transfer in GeV: a nucleus of 100 GeV at 50 keV gives sqrt(2 * 100 * 50e-6) =
  // 0.1.
  const double q = std::sqrt(2 * t.nuclear_mass * e * 1e-6);
  const double f = helm_form_factor(q, t.mass_number, physics_.helm);
  const double v = v_min(i, e);
  const double eta =
      eta_table_ ? (*eta_table_)(v) : mean_inverse_speed(physics_.halo, physics_.motion, v);
  return t.scale * f * f * eta;
}

double RecoilRate::rate(double e) const {
  double sum = 0;
  for (std::size_t i = 0; i < terms_.size(); ++i) sum += isotope_rate(i, e);
  return sum;
}

double RecoilRate::end_point() const {
  double end = 0;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    // The fastest possible WIMP in the lab moves at the escape speed plus the highest lab speed.
    // The largest energy over the isotopes counts, since each ends at its own.
    end = std::max(end, energy_at_speed(i, physics_.halo.escape_speed + speed_range_[1]));
  }
  return end;
}

std::vector<double> RecoilRate::kinks() const {
  std::vector<double> out;
  const double vesc = physics_.halo.escape_speed;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    // Differences are listed with both signs because the lab may be slower or faster than the
    // escape speed; the positive ones are kept.
    for (double v : {vesc - speed_range_[0], vesc - speed_range_[1], speed_range_[0] - vesc,
                     speed_range_[1] - vesc, vesc + speed_range_[0], vesc + speed_range_[1]}) {
      if (v > 0) out.push_back(energy_at_speed(i, v));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  const double end = end_point();
  // Only points strictly inside the spectrum remain, so the end point itself is not among them.
  out.erase(std::remove_if(out.begin(), out.end(), [&](double e) { return !(e > 0 && e < end); }),
            out.end());
  return out;
}

}  // namespace uplim::models
