// Recoil spectra against an independent direct computation of the rate
// formula (SI units, eta by numerical integration over the velocities), the
// detector response against a direct double integral, and the stated
// accuracy of the adaptive integrals against a much finer computation.
#include "uplim/analysis/spectrum.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "direct_eta.hpp"
#include "reference_integral.hpp"
#include "uplim/models/recoil_spectrum.hpp"

namespace uplim::models {
namespace {

using test::direct_eta;
using test::tanh_sinh;
using ::testing::HasSubstr;

// CODATA 2018 in SI.
constexpr double kC = 299792458;                // m/s
constexpr double kCharge = 1.602176634e-19;     // C
constexpr double kHbar = 1.054571817e-34;       // J s
constexpr double kU = 1.66053906660e-27;        // kg
constexpr double kElectron = 9.1093837015e-31;  // kg
constexpr double kProton = 1.67262192369e-27;   // kg

double gev_in_kg(double gev) {
  return gev * 1e9 * kCharge / (kC * kC);
}

// dR/dE in events / (keV kg day) at 1e-45 cm^2 for a lab speed (km/s):
// rho sigma A^2 F^2 eta / (2 m mu_n^2) per isotope, all in SI.
double reference_rate(const Target& target, double wimp_gev, double lab_speed, double e_kev) {
  const Halo halo;
  const double m = gev_in_kg(wimp_gev);
  const double mu_n = m * kProton / (m + kProton);
  const double rho = gev_in_kg(0.3) / 1e-6;  // kg / m^3
  const double sigma = 1e-49;                // m^2
  const double e = e_kev * 1e3 * kCharge;    // J
  double sum = 0;
  for (const Isotope& iso : target.isotopes()) {
    const double m_n = iso.atomic_mass * kU - iso.z * kElectron;
    const double mu = m * m_n / (m + m_n);
    const double vmin = std::sqrt(m_n * e / 2) / mu;                   // m/s
    const double eta = direct_eta(halo, lab_speed, vmin / 1e3) / 1e3;  // s/m
    const double q = std::sqrt(2 * m_n * e) / kHbar * 1e-15;           // 1/fm
    const double pi = std::numbers::pi;
    const double c = 1.23 * std::cbrt(iso.mass_number) - 0.60;
    const double r = std::sqrt(c * c + 7.0 / 3 * pi * pi * 0.52 * 0.52 - 5 * 0.81);
    const double x = q * r;
    const double f =
        3 * (std::sin(x) - x * std::cos(x)) / (x * x * x) * std::exp(-q * q * 0.81 / 2);
    const double a2 = double(iso.mass_number) * iso.mass_number;
    sum += iso.mass_fraction * rho * sigma * a2 * f * f * eta / (2 * m * mu_n * mu_n);
  }
  return sum * 1e3 * kCharge * 86400;  // per J per s -> per keV per day
}

RecoilPhysics at_speed(double speed) {
  RecoilPhysics p;
  p.motion.kind = LabMotion::Kind::fixed_speed;
  p.motion.speed = speed;
  return p;
}

TEST(RecoilRate, MatchesTheRateFormulaComputedDirectly) {
  const struct {
    const char* target;
    double mass;
  } cases[] = {{"xenon", 10},     {"xenon", 50}, {"xenon", 1000}, {"argon", 100},
               {"germanium", 10}, {"CaWO4", 5},  {"NaI", 30}};
  for (const auto& c : cases) {
    const RecoilRate rate(Target::parse(c.target), c.mass, at_speed(250.5));
    for (double e : {0.3, 2.0, 10.0, 35.0, 80.0}) {
      if (e >= rate.end_point()) continue;
      const double expected = reference_rate(rate.target(), c.mass, 250.5, e);
      EXPECT_NEAR(rate.rate(e), expected, 1e-8 * expected) << c.target << " " << c.mass << " " << e;
    }
    EXPECT_EQ(rate.rate(rate.end_point() * 1.0001), 0) << c.target;
  }
  // An order of magnitude to recognise: xenon, 100 GeV, 1e-45 cm^2 near 0 keV.
  const RecoilRate xe(Target::parse("xenon"), 100, at_speed(250.5));
  EXPECT_NEAR(xe.rate(1e-6), 4.6e-5, 0.3e-5);
}

TEST(RecoilSpectrum, DetectorResponseMatchesADirectDoubleIntegral) {
  // An efficiency ramp, a threshold and sigma(E) = 0.3 sqrt(E) + 0.02 E: the
  // observed rate at E and its window integral, as integrals over the true
  // energy of the recoil rate times the efficiency times the normal density,
  // integrated over the observed energies. One isotope keeps the reference's
  // kinks few (the isotopes' sum is checked above).
  RecoilSpectrumSettings s;
  s.physics = at_speed(232);
  s.exposure = 365250;
  const std::vector<double> e = {0, 2, 6, 60}, v = {0, 0.2, 0.9, 0.9};
  s.response.efficiency.emplace(e, v);
  s.response.threshold = 1.0;
  s.response.resolution.a = 0.3;
  s.response.resolution.b = 0.02;
  for (double mass : {8.0, 40.0, 400.0}) {
    const RecoilSpectrum spectrum(Target::parse("Xe-131"), mass, s);
    const RecoilRate& recoil = spectrum.recoil();
    auto seen = [&](double t) {
      return t < 1.0 ? 0.0 : s.exposure * s.response.efficiency->rate_at(t) * recoil.rate(t);
    };
    // Each isotope's kinks: v_min = v_esc - v_E and its end point v_esc + v_E,
    // at E = 2 mu_N^2 v^2 / m_N.
    std::vector<double> kinks;
    for (const Isotope& iso : recoil.target().isotopes()) {
      const double m_n = iso.atomic_mass * kU - iso.z * kElectron;
      const double m = gev_in_kg(mass), mu = m * m_n / (m + m_n);
      for (double v : {544.0 - 232.0, 544.0 + 232.0}) {
        kinks.push_back(2 * mu * mu * v * v * 1e6 / m_n / (1e3 * kCharge));
      }
    }
    // (tanh-sinh's error once two levels agree to d is of order d^2 on a
    // smooth piece: the tolerances below leave the references near 1e-14.)
    auto observed = [&](double x) {
      // Pieces of the true energy split at the threshold, the efficiency's
      // points, the kinks and the peak of the density, within 15 widths
      // of the peak (sigma grows slower than |t - x|; beyond, e^-112).
      auto width = [](double t) { return 0.3 * std::sqrt(t) + 0.02 * t; };
      const double reach = 15 * width(2 * x + 20), sx = width(x);
      const double from = std::max(1.0, x - reach);
      const double to = std::min(recoil.end_point(), x + reach);
      std::vector<double> cuts = {from, to};
      for (double c : {2.0, 6.0, x, x - sx, x + sx, x - 3 * sx, x + 3 * sx}) {
        if (c > from && c < to) cuts.push_back(c);
      }
      for (double c : kinks) {
        if (c > from && c < to) cuts.push_back(c);
      }
      std::sort(cuts.begin(), cuts.end());
      double sum = 0;

      for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        sum += tanh_sinh(
            [&](double t) {
              const double sg = 0.3 * std::sqrt(t) + 0.02 * t;
              const double z = (x - t) / sg;
              return seen(t) * std::exp(-0.5 * z * z) / (sg * std::sqrt(2 * std::numbers::pi));
            },
            cuts[k], cuts[k + 1], 1e-8);
      }
      return sum;
    };
    // Far beyond the end point the observed rate is a Gaussian tail below
    // 1e-25 events/keV, which the library leaves out.
    for (double x : {1.5, 4.0, 20.0}) {
      const auto r = spectrum.observed_rate(x, {1e-9, 0});
      const double expected = observed(x);
      EXPECT_NEAR(r.value, expected, 1e-7 * expected + 1e-25) << mass << " " << x;
    }
    const double end = recoil.end_point();
    const double window_lo = 3,
                 window_hi = std::min(40.0, end + 12 * (0.3 * std::sqrt(end) + 0.02 * end));
    double direct = 0;
    for (double lo = window_lo; lo < window_hi; lo += 4) {
      direct += tanh_sinh(observed, lo, std::min(window_hi, lo + 4), 1e-7);
    }
    const auto mu = spectrum.integral(window_lo, window_hi, {1e-9, 0});
    EXPECT_NEAR(mu.value, direct, 1e-7 * direct) << mass;
  }
}

TEST(RecoilSpectrum, StatedAccuracyHoldsAgainstAFinerComputation) {
  // mu and the fractions at the default accuracy (1e-6) against the same
  // computed to 1e-12: the difference is within the error each reports.
  struct Case {
    const char* target;
    double mass;
    bool annual;
    double a, b;  // resolution
  };
  const Case cases[] = {{"xenon", 6, true, 0, 0},
                        {"xenon", 50, true, 0.3, 0.01},
                        {"argon", 200, false, 0.5, 0},
                        {"germanium", 15, true, 0.05, 0},
                        {"C3F8", 20, false, 0, 0.05}};
  const std::vector<double> events = {3.3, 5.0, 7.9, 12.4, 21.0, 38.0};
  const analysis::Window window{3, 40};
  for (const auto& c : cases) {
    RecoilSpectrumSettings s;
    if (!c.annual) s.physics = at_speed(250);
    s.response.resolution.a = c.a;
    s.response.resolution.b = c.b;
    const analysis::WindowedSpectrum coarse(
        analysis::Spectrum(recoil_spectrum(Target::parse(c.target), c.mass, s)), window);
    s.accuracy.relative = 1e-12;
    const analysis::WindowedSpectrum fine(
        analysis::Spectrum(recoil_spectrum(Target::parse(c.target), c.mass, s)), window);
    ASSERT_TRUE(coarse.sensitive()) << c.target;
    EXPECT_NEAR(coarse.mu(), fine.mu(), 1e-6 * fine.mu());
    double worst = std::abs(coarse.mu() - fine.mu()) / fine.mu();
    for (double e : events) {
      const double f = fine.fraction(e);
      EXPECT_NEAR(coarse.fraction(e), f, 1e-6) << c.target << " " << e;
      worst = std::max(worst, std::abs(coarse.fraction(e) - f));
    }
    EXPECT_LE(worst, coarse.integration_error() + 1e-12) << c.target << " " << c.mass;
    EXPECT_LE(coarse.integration_error(), 1e-6) << c.target;
    EXPECT_TRUE(coarse.integration_converged()) << c.target;
    EXPECT_LE(fine.integration_error(), 1e-12 * 1.01) << c.target;
  }
}

TEST(RecoilSpectrum, DomainAndRefusals) {
  RecoilSpectrumSettings s;
  const std::vector<double> e = {1, 50}, v = {0.5, 0.5};
  s.response.efficiency.emplace(e, v);
  const analysis::Spectrum spectrum(recoil_spectrum(Target::parse("xenon"), 50, s));
  EXPECT_NO_THROW(analysis::WindowedSpectrum(spectrum, {1, 50}));
  try {
    analysis::WindowedSpectrum(spectrum, {0.5, 40});
    FAIL() << "window beyond the efficiency";
  } catch (const analysis::SpectrumError& error) {
    EXPECT_THAT(error.what(), HasSubstr("is defined from 1 to 50 only"));
    EXPECT_THAT(error.what(), HasSubstr("xenon, WIMP mass 50 GeV"));
  }
  EXPECT_THROW(RecoilSpectrum(Target::parse("xenon"), -1), ModelError);
  EXPECT_THROW(RecoilSpectrum(Target::parse("xenon"), NAN), ModelError);
  RecoilSpectrumSettings bad;
  bad.exposure = 0;
  EXPECT_THROW(RecoilSpectrum(Target::parse("xenon"), 50, bad), ModelError);
  bad = {};
  bad.response.resolution.a = -0.1;
  EXPECT_THROW(RecoilSpectrum(Target::parse("xenon"), 50, bad), ModelError);
  bad = {};
  bad.physics.cross_section = 0;
  EXPECT_THROW(RecoilSpectrum(Target::parse("xenon"), 50, bad), ModelError);
  // A light WIMP's recoils end below the window: no sensitivity, exactly.
  const analysis::WindowedSpectrum light(
      analysis::Spectrum(recoil_spectrum(Target::parse("xenon"), 2, {})), {3, 40});
  EXPECT_FALSE(light.sensitive());
}

}  // namespace
}  // namespace uplim::models
