/*
 * Turns the true recoil rate into the spectrum a detector observes, by applying exposure and
 * efficiency and then smearing with a Gaussian whose width depends on the true energy. Both the
 * rate at an energy and the integral over an interval first bound the true energies that can
 * contribute, then split that range at the breaks of the integrand, and then integrate. Without a
 * resolution the smearing is skipped, and observed and true energy are the same.
 */
#include "uplim/models/recoil_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "model_text.hpp"

namespace uplim::models {

namespace {

// A recoil of true energy E' is observed outside E' +- K sigma(E') with a
// probability of 2 Q(10) = 1.5e-23.
constexpr double kReach = 10;

using detail::shown;

// Phi(u) - Phi(l) for l <= u, without cancellation in either tail.
double normal_interval(double l, double u) {
  // Each branch takes the difference of two small tails. For l = 10 and u = 11 both values of Phi
  // round to 1 and would cancel to 0, while the erfc terms keep their digits.
  constexpr double r = std::numbers::sqrt2 / 2;
  if (l >= 0) return 0.5 * (std::erfc(l * r) - std::erfc(u * r));
  if (u <= 0) return 0.5 * (std::erfc(-u * r) - std::erfc(-l * r));
  return 1 - 0.5 * std::erfc(u * r) - 0.5 * std::erfc(-l * r);
}

// The positive root t of p t^2 - q t - c = 0 (p > 0, c >= 0), squared.
double squared_root(double p, double q, double c) {
  const double t = (q + std::sqrt(q * q + 4 * p * c)) / (2 * p);
  return t * t;
}

}  // namespace

RecoilSpectrum::RecoilSpectrum(Target target, double wimp_mass, RecoilSpectrumSettings settings)
    : recoil_(std::move(target), wimp_mass, settings.physics), settings_(std::move(settings)) {
  settings_.response.check();
  if (!(settings_.exposure > 0) || !std::isfinite(settings_.exposure)) {
    throw ModelError("exposure " + shown(settings_.exposure) +
                     ": needs a finite number > 0 (kg day)");
  }
  // The negated comparisons also refuse NaN.
  if (!(settings_.accuracy.relative > 0) || !(settings_.accuracy.relative < 1) ||
      !(settings_.accuracy.absolute >= 0)) {
    throw ModelError("accuracy " + shown(settings_.accuracy.relative) +
                     ": needs a relative accuracy between 0 and 1");
  }
}

double RecoilSpectrum::seen_rate(double e) const {
  // Energies below 0 and NaN give no rate, which keeps the square roots in the recoil rate real.
  if (!(e >= 0)) return 0;
  const double eff = settings_.response.efficiency_at(e);
  // The recoil rate is costly, so it is evaluated only where the efficiency lets something
  // through.
  return eff > 0 ? settings_.exposure * eff * recoil_.rate(e) : 0.0;
}

std::vector<double> RecoilSpectrum::true_points(double lo, double hi,
                                                std::vector<double> extra) const {
  std::vector<double> inside = recoil_.kinks();
  inside.insert(inside.end(), extra.begin(), extra.end());
  inside.push_back(recoil_.end_point());
  const auto& response = settings_.response;
  if (response.threshold > 0) inside.push_back(response.threshold);
  if (response.efficiency) {
    for (double e : response.efficiency->energy()) inside.push_back(e);
  }
  std::sort(inside.begin(), inside.end());
  // Builds strictly increasing points from lo to hi, dropping duplicates and breaks outside the
  // range. It needs lo < hi, because hi is appended without a test.
  std::vector<double> points = {lo};
  for (double e : inside) {
    if (e > points.back() && e < hi) points.push_back(e);
  }
  points.push_back(hi);
  return points;
}

std::pair<double, double> RecoilSpectrum::true_support(double a, double b) const {
  const Resolution& res = settings_.response.resolution;
  double lo, hi;
  if (res.table) {
    // A tabulated width has no closed form to solve, so the largest width bounds the reach on both
    // sides.
    const double s = res.largest_sigma();
    lo = a - kReach * s;
    hi = b + kReach * s;
  } else {
    // E' + K sigma(E') = a and E' - K sigma(E') = b in t = sqrt(E').
    lo = squared_root(1 + kReach * res.b, -kReach * res.a, std::max(0.0, a));
    // With res.a = 0, res.b = 0.05 and a = b = 30 the limits are 30 / 1.5 = 20 and 30 / 0.5 = 60.
    // Once 10 * res.b reaches 1, the reach grows as fast as the energy and no upper limit exists;
    // the end point then bounds the range.
    hi = 1 - kReach * res.b > 0 ? squared_root(1 - kReach * res.b, kReach * res.a, std::max(0.0, b))
                                : std::numeric_limits<double>::infinity();
  }
  const double start = std::max(0.0, settings_.response.threshold);
  // The cuts can leave lo >= hi, for example far above the end point; callers must test for that
  // before integrating.
  return {std::max(lo, start), std::min(hi, recoil_.end_point())};
}

analysis::QuadratureResult RecoilSpectrum::observed_rate(double e,
                                                         analysis::Accuracy accuracy) const {
  const Resolution& res = settings_.response.resolution;
  if (res.none()) {
    analysis::QuadratureResult exact;
    exact.value = seen_rate(e);
    return exact;
  }
  const auto [lo, hi] = true_support(e, e);
  if (!(lo < hi)) return {};
  const double s = res.sigma(e);
  // The break points at e and three widths to either side keep the quadrature from stepping over a
  // peak much narrower than the range.
  const std::vector<double> points = true_points(lo, hi, {e, e - 3 * s, e + 3 * s});
  return analysis::integrate(
      [&](double t) {
        const double sigma = res.sigma(t);
        // A width of zero would divide by zero below, so such a true energy contributes nothing to
        // the density.
        if (!(sigma > 0)) return 0.0;
        const double z = (e - t) / sigma;
        return seen_rate(t) * std::exp(-0.5 * z * z) / (sigma * std::sqrt(2 * std::numbers::pi));
      },
      points, accuracy);
}

double RecoilSpectrum::rate(double e) const {
  return observed_rate(e, settings_.accuracy).value;
}

analysis::QuadratureResult RecoilSpectrum::integral(double a, double b,
                                                    analysis::Accuracy accuracy) const {
  if (!(a < b)) return {};
  const Resolution& res = settings_.response.resolution;
  if (res.none()) {
    const std::vector<double> points = true_points(a, b, {});
    return analysis::integrate([this](double t) { return seen_rate(t); }, points, accuracy);
  }
  const auto [lo, hi] = true_support(a, b);
  if (!(lo < hi)) return {};
  const double sa = res.sigma(a), sb = res.sigma(b);
  // The smeared edges of the interval are where the weight changes fastest, so each gets its own
  // break points.
  const std::vector<double> points =
      true_points(lo, hi, {a, b, a - 3 * sa, a + 3 * sa, b - 3 * sb, b + 3 * sb});
  return analysis::integrate(
      [&](double t) {
        const double sigma = res.sigma(t);
        const double seen = seen_rate(t);
        if (seen == 0) return 0.0;
        // An event without smearing is observed at its true energy. The interval is open at a and
        // closed at b, so neighbouring intervals do not count it twice.
        if (!(sigma > 0)) return t > a && t <= b ? seen : 0.0;
        // The Gaussian is integrated over the observed energy in closed form, which leaves one
        // numerical integral instead of two.
        return seen * normal_interval((a - t) / sigma, (b - t) / sigma);
      },
      points, accuracy);
}

std::vector<double> RecoilSpectrum::break_points(double a, double b) const {
  std::vector<double> points = true_points(a, b, {});
  // true_points puts a first and b last, so stripping both ends leaves the interior breaks. It
  // needs a < b as well.
  return std::vector<double>(points.begin() + 1, points.end() - 1);
}

std::pair<double, double> RecoilSpectrum::domain() const {
  // An efficiency table limits the spectrum to the energies it covers; otherwise the domain is
  // every energy from 0 up.
  if (const auto& eff = settings_.response.efficiency) {
    return {eff->energy().front(), eff->energy().back()};
  }
  return {0.0, std::numeric_limits<double>::infinity()};
}

std::string RecoilSpectrum::description() const {
  const RecoilPhysics& p = recoil_.physics();
  return recoil_.target().name() + ", WIMP mass " + shown(recoil_.wimp_mass()) + " GeV, sigma_n " +
         shown(p.cross_section) + " cm^2, standard halo (rho " + shown(p.halo.density) +
         " GeV/cm^3, v0 " + shown(p.halo.v0) + " km/s, v_esc " + shown(p.halo.escape_speed) +
         " km/s, " + p.motion.description() + "), " + settings_.response.description();
}

std::shared_ptr<const RecoilSpectrum> recoil_spectrum(Target target, double wimp_mass,
                                                      RecoilSpectrumSettings settings) {
  return std::make_shared<RecoilSpectrum>(std::move(target), wimp_mass, std::move(settings));
}

}  // namespace uplim::models
