// Differential rates given as functions instead of tables: a physics model
// (the recoil spectra of uplim::models), a user's formula. Their integrals
// are computed by adaptive quadrature to a stated accuracy, and every result
// built on them carries the error estimate.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "uplim/analysis/quadrature.hpp"

namespace uplim::analysis {

class Spectrum;

/// A differential rate r(E) >= 0 defined on an energy range (its domain).
/// Implementations are immutable and may be called from several threads at
/// once.
class RateFunction {
 public:
  virtual ~RateFunction() = default;
  /// The rate at e in the domain.
  virtual double rate(double e) const = 0;
  /// The rates at several energies of the domain at once (y[i] = rate(x[i])).
  virtual void rates(std::span<const double> x, std::span<double> y) const;
  /// The integral of the rate over [a, b] within the domain, to `accuracy`.
  virtual QuadratureResult integral(double a, double b, Accuracy accuracy) const;
  /// Energies in (a, b) where the rate has a kink, a step or a narrow feature:
  /// integrals are split there.
  virtual std::vector<double> break_points(double a, double b) const;
  /// The energies [first, second] on which the rate is defined (the second
  /// may be +infinity).
  virtual std::pair<double, double> domain() const = 0;
  /// The accuracy its integrals are computed to unless asked otherwise.
  virtual Accuracy accuracy() const = 0;
  /// A line saying what the rate is ("standard halo, xenon, m = 50 GeV").
  virtual std::string description() const = 0;
};

/// A rate function from a callable evaluated on several energies at once,
/// defined on [lo, hi], integrated adaptively to `accuracy`.
///
///     auto f = [](std::span<const double> e, std::span<double> r) {
///       for (std::size_t i = 0; i < e.size(); ++i) r[i] = std::exp(-e[i] / 10);
///     };
///     uplim::analysis::Spectrum s(uplim::analysis::function_rate(f, 0, 100));
///     double mu = s.integral(0, 100);  // 10 (1 - e^-10), to 1e-6
std::shared_ptr<const RateFunction> function_rate(Integrand rate, double lo, double hi,
                                                  Accuracy accuracy = {},
                                                  std::vector<double> break_points = {},
                                                  std::string description = "a rate function");

/// The product of a rate function and a tabulated efficiency curve (values
/// in [0, 1], linear between points), on the range where both are defined.
std::shared_ptr<const RateFunction> times_efficiency(std::shared_ptr<const RateFunction> rate,
                                                     const Spectrum& efficiency);

}  // namespace uplim::analysis
