/*
 * Supplies the energy-dependent rates a spectrum can hold in place of a table: a checked callable,
 * or another rate multiplied by a tabulated efficiency. Integration runs through the base class,
 * which splits the interval at the object's break points and feeds the quadrature with batches
 * from the virtual rates. A product passes each batch to the rate it wraps and scales the answers,
 * so the checks of a wrapped callable still apply. Bad input ends in SpectrumError.
 */
#include "uplim/analysis/rate_function.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "number_text.hpp"
#include "uplim/analysis/spectrum.hpp"

namespace uplim::analysis {

namespace {

using detail::number;

// a, the break points strictly inside (a, b), b.
std::vector<double> with_ends(double a, std::vector<double> inside, double b) {
  std::vector<double> points;
  points.reserve(inside.size() + 2);
  points.push_back(a);
  std::sort(inside.begin(), inside.end());
  for (double e : inside) {
    // Relies on the sort above: comparing with the last kept point drops duplicates as well as
    // points at or outside the ends. For a = 0 and b = 10, {7, 3, 3, 12} becomes {0, 3, 7, 10}, so
    // no piece has zero width.
    if (e > points.back() && e < b) points.push_back(e);
  }
  points.push_back(b);
  return points;
}

class CallableRate final : public RateFunction {
 public:
  CallableRate(Integrand rate, double lo, double hi, Accuracy accuracy,
               std::vector<double> break_points, std::string description)
      : rate_(std::move(rate)),
        lo_(lo),
        hi_(hi),
        accuracy_(accuracy),
        break_points_(std::move(break_points)),
        description_(std::move(description)) {
    // Tests the member because the parameter has already been moved from.
    if (!rate_) throw SpectrumError("a rate function needs a callable");
    // The upper end may be infinite, the lower may not.
    if (!(lo < hi) || std::isnan(lo) || std::isnan(hi) || !std::isfinite(lo)) {
      throw SpectrumError("a rate function's domain [" + number(lo) + ", " + number(hi) +
                          "] needs lower < upper, the lower end finite");
    }
    if (!(accuracy.relative > 0) || !(accuracy.absolute >= 0)) {
      throw SpectrumError("a rate function's accuracy needs relative > 0 and absolute >= 0");
    }
    std::sort(break_points_.begin(), break_points_.end());
  }

  double rate(double e) const override {
    double y = 0;
    // Goes through rates as a batch of one, so a single value gets the same check.
    rates(std::span<const double>(&e, 1), std::span<double>(&y, 1));
    return y;
  }

  // y must be at least as long as x. The first bad value throws, so a NaN or negative rate cannot
  // enter a quadrature sum.
  void rates(std::span<const double> x, std::span<double> y) const override {
    rate_(x, y);
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!std::isfinite(y[i]) || y[i] < 0) {
        throw SpectrumError(description_ + " gives the rate " + number(y[i]) + " at energy " +
                            number(x[i]) + ": rates must be finite numbers >= 0");
      }
    }
  }

  std::vector<double> break_points(double a, double b) const override {
    std::vector<double> inside;
    for (double e : break_points_) {
      if (e > a && e < b) inside.push_back(e);
    }
    return inside;
  }

  std::pair<double, double> domain() const override { return {lo_, hi_}; }
  Accuracy accuracy() const override { return accuracy_; }
  std::string description() const override { return description_; }

 private:
  Integrand rate_;
  double lo_, hi_;
  Accuracy accuracy_;
  std::vector<double> break_points_;
  std::string description_;
};

class EfficiencyProduct final : public RateFunction {
 public:
  EfficiencyProduct(std::shared_ptr<const RateFunction> rate, const Spectrum& efficiency)
      : rate_(std::move(rate)), efficiency_(efficiency) {
    if (!rate_) throw SpectrumError("times_efficiency needs a rate function, got none");
    if (!efficiency_.is_table()) {
      throw SpectrumError("an efficiency curve must be tabulated, not a rate function");
    }
    const auto e = efficiency_.energy();
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (efficiency_.rate()[i] > 1) {
        throw SpectrumError("efficiency point " + std::to_string(i + 1) + " (energy " +
                            number(e[i]) + "): " + number(efficiency_.rate()[i]) + " is above 1");
      }
    }
    const auto [lo, hi] = rate_->domain();
    // The product exists only where both factors do: a rate on 0 to 100 with a curve on 5 to 60
    // gets the domain 5 to 60. An infinite upper end becomes the curve's last energy.
    lo_ = std::max(lo, e.front());
    hi_ = std::min(hi, e.back());
    if (!(lo_ < hi_)) {
      throw SpectrumError("the efficiency curve (energies " + number(e.front()) + " to " +
                          number(e.back()) + ") does not overlap the domain of " +
                          rate_->description() + " (" + number(lo) + " to " + number(hi) + ")");
    }
  }

  double rate(double e) const override { return rate_->rate(e) * efficiency_.rate_at(e); }

  void rates(std::span<const double> x, std::span<double> y) const override {
    rate_->rates(x, y);
    // x is read again after y has been written, so the two spans must not overlap.
    for (std::size_t i = 0; i < x.size(); ++i) y[i] *= efficiency_.rate_at(x[i]);
  }

  std::vector<double> break_points(double a, double b) const override {
    std::vector<double> inside = rate_->break_points(a, b);
    // The interpolated curve can bend at its own points, so they become break points too. An
    // energy named by both factors appears twice here; with_ends removes the repeat.
    for (double e : efficiency_.energy()) {
      if (e > a && e < b) inside.push_back(e);
    }
    std::sort(inside.begin(), inside.end());
    return inside;
  }

  std::pair<double, double> domain() const override { return {lo_, hi_}; }
  Accuracy accuracy() const override { return rate_->accuracy(); }
  std::string description() const override {
    return rate_->description() + " times an efficiency curve";
  }

 private:
  std::shared_ptr<const RateFunction> rate_;
  Spectrum efficiency_;
  double lo_ = 0, hi_ = 0;
};

}  // namespace

// A class whose rate calls rates, as CallableRate does, must override this fallback, or the two
// would call each other without end.
void RateFunction::rates(std::span<const double> x, std::span<double> y) const {
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = rate(x[i]);
}

std::vector<double> RateFunction::break_points(double, double) const {
  return {};
}

// The interval is not cut to the domain here; Spectrum and WindowedSpectrum do that before they
// call. An empty, reversed or NaN interval gives a default result without evaluating the rate.
QuadratureResult RateFunction::integral(double a, double b, Accuracy accuracy) const {
  if (!(a < b)) return {};
  const std::vector<double> points = with_ends(a, break_points(a, b), b);
  return integrate([this](std::span<const double> x, std::span<double> y) { rates(x, y); }, points,
                   accuracy);
}

std::shared_ptr<const RateFunction> function_rate(Integrand rate, double lo, double hi,
                                                  Accuracy accuracy,
                                                  std::vector<double> break_points,
                                                  std::string description) {
  return std::make_shared<CallableRate>(std::move(rate), lo, hi, accuracy, std::move(break_points),
                                        std::move(description));
}

std::shared_ptr<const RateFunction> times_efficiency(std::shared_ptr<const RateFunction> rate,
                                                     const Spectrum& efficiency) {
  return std::make_shared<EfficiencyProduct>(std::move(rate), efficiency);
}

}  // namespace uplim::analysis
