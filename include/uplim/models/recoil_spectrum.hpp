// The observed recoil spectrum of a WIMP model in a detector: the rate of
// recoils (RecoilRate) times the exposure, seen through the detector's
// response, as a rate function of the analysis library. Its integrals are
// adaptive quadratures of the model itself to a stated accuracy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uplim/analysis/rate_function.hpp"
#include "uplim/models/detector_response.hpp"
#include "uplim/models/recoil_rate.hpp"

namespace uplim::models {

struct RecoilSpectrumSettings {
  RecoilPhysics physics;
  DetectorResponse response;
  /// Multiplies the rates: with 1 they are in events / (keV kg day), with an
  /// exposure in kg day (parse_exposure) in events / keV.
  double exposure = 1;
  /// The accuracy of every integral (and of the smearing).
  analysis::Accuracy accuracy{1e-6, 0};
};

/// The observed spectrum r(E) of a target and WIMP mass.
///
///     uplim::models::RecoilSpectrumSettings s;
///     s.exposure = uplim::models::parse_exposure("1 t*yr");
///     s.response.resolution.a = 0.3;  // sigma = 0.3 sqrt(E) keV
///     auto r = uplim::models::recoil_spectrum(uplim::models::Target::parse("xenon"), 50, s);
///     uplim::analysis::Spectrum spectrum(r);  // for curves and bands
///     double mu = spectrum.integral(3, 40);   // expected events in 3..40 keV
class RecoilSpectrum final : public analysis::RateFunction {
 public:
  /// Throws ModelError for a bad setting.
  RecoilSpectrum(Target target, double wimp_mass, RecoilSpectrumSettings settings = {});

  const RecoilRate& recoil() const { return recoil_; }
  const RecoilSpectrumSettings& settings() const { return settings_; }

  /// Recoils seen at true energy e: dR/dE times exposure and efficiency
  /// (0 below the threshold).
  double seen_rate(double e) const;
  /// The observed rate at e with its error estimate (no resolution: exact,
  /// error 0).
  analysis::QuadratureResult observed_rate(double e, analysis::Accuracy accuracy) const;

  double rate(double e) const override;
  /// With a resolution, the integral of the observed rate over [a, b] as one
  /// integral over true energies of seen_rate times the probability that the
  /// recoil is observed in [a, b].
  analysis::QuadratureResult integral(double a, double b,
                                      analysis::Accuracy accuracy) const override;
  std::vector<double> break_points(double a, double b) const override;
  /// [0, infinity), or the efficiency table's energies.
  std::pair<double, double> domain() const override;
  analysis::Accuracy accuracy() const override { return settings_.accuracy; }
  std::string description() const override;

 private:
  // The true energies in [lo, hi] at which an integrand has a kink or a step:
  // lo, the kinematic kinks, the efficiency's points, the threshold, hi.
  std::vector<double> true_points(double lo, double hi, std::vector<double> extra) const;
  // The true energies outside which a recoil is observed in [a, b] with a
  // probability below 1e-23.
  std::pair<double, double> true_support(double a, double b) const;
  RecoilRate recoil_;
  RecoilSpectrumSettings settings_;
};

/// A shared RecoilSpectrum, as the analysis library's spectra hold it.
std::shared_ptr<const RecoilSpectrum> recoil_spectrum(Target target, double wimp_mass,
                                                      RecoilSpectrumSettings settings = {});

}  // namespace uplim::models
