// Tabulated differential rates r(E) and their exact integrals on a window.
//
// A spectrum is given at increasing energies E_0 < E_1 < ... with rates
// r_i >= 0 (events per unit energy at the reference normalisation, exposure
// included). Between two points the rate follows the interpolation rule:
//
//  - linear (the default): r is linear between neighbouring points; integrals
//    are exact trapezoids.
//  - log_linear: ln r is linear between neighbouring points (r falls or rises
//    exponentially), integrated exactly. A segment whose two rates are both 0
//    is zero; a segment with one rate 0 and the other positive has no
//    log-linear form and is refused where it is integrated (a window that
//    meets it), not elsewhere.
//
// Outside the tabulated energies rate_at and integral give 0. A window that
// reaches beyond the table is an error, unless zero is asked for there
// (OutsideTable::zero, a kinematic end point the table leaves out): a rate
// missing from a table is never taken as zero without saying so.
//
// A spectrum may also be a rate function (a model, see rate_function.hpp):
// then its integrals come from adaptive quadrature with an error estimate,
// and its domain plays the part of the table's range.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "uplim/analysis/rate_function.hpp"

namespace uplim::analysis {

enum class Interpolation { linear, log_linear };

/// "linear" or "log-linear".
const char* interpolation_name(Interpolation rule);

/// A spectrum or an energy list that breaks its rules; what() says which
/// point and value.
struct SpectrumError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

/// What a window that reaches beyond a table's energies means.
enum class OutsideTable {
  error,  ///< an error naming the table, its range and the window (the default)
  zero,   ///< the rate or efficiency is taken as 0 there; results say so
};

/// The analysis window [lo, hi] in energy, lo < hi, both finite.
struct Window {
  double lo = 0;
  double hi = 0;
  /// Throws SpectrumError unless lo < hi and both are finite.
  void check() const;
  bool contains(double e) const { return e >= lo && e <= hi; }
};

/// A tabulated rate with an interpolation rule.
///
///     std::vector<double> e = {0, 10, 20}, r = {3, 2, 1};
///     uplim::analysis::Spectrum s(e, r);           // linear between points
///     double mu = s.integral(0, 20);               // 40
class Spectrum {
 public:
  Spectrum() = default;
  /// Throws SpectrumError for fewer than two points, energies that are not
  /// finite and strictly increasing, or rates that are negative or not
  /// finite.
  Spectrum(std::span<const double> energy, std::span<const double> rate,
           Interpolation rule = Interpolation::linear);
  /// A spectrum given by a rate function (not null).
  explicit Spectrum(std::shared_ptr<const RateFunction> function);

  /// The rate function, or null for a tabulated spectrum.
  const std::shared_ptr<const RateFunction>& function() const { return function_; }
  bool is_table() const { return !function_; }

  /// The tabulated points (empty for a rate function).
  std::span<const double> energy() const { return energy_; }
  std::span<const double> rate() const { return rate_; }
  Interpolation rule() const { return rule_; }
  /// The tabulated energies, from the first to the last (NaN for a
  /// default-constructed spectrum, which has none); a rate function's domain.
  Window range() const;

  /// The interpolated rate at e; 0 outside the tabulated energies (or the
  /// function's domain).
  double rate_at(double e) const;
  /// The exact integral of the interpolated rate over [a, b] (a <= b).
  /// Throws SpectrumError where [a, b] meets a log-linear segment between a
  /// zero and a positive rate. For a rate function, its integral over the
  /// part of [a, b] in its domain, to the function's accuracy.
  double integral(double a, double b) const;

  /// The spectrum times an efficiency curve: tabulated at the union of both
  /// energy grids (within the range where both are tabulated), with the
  /// product of the interpolated values there and this spectrum's rule
  /// between them. Efficiencies must lie in [0, 1]. For a rate function, the
  /// product function (times_efficiency).
  Spectrum with_efficiency(const Spectrum& efficiency) const;

 private:
  // Index of the segment [E_i, E_i+1] holding e (energy_ front <= e <= back).
  std::size_t segment(double e) const;
  double segment_integral(std::size_t i, double a, double b) const;
  std::vector<double> energy_, rate_;
  Interpolation rule_ = Interpolation::linear;
  std::shared_ptr<const RateFunction> function_;
};

/// Throws SpectrumError unless the tabulated energies of `table` cover the
/// window; `what` names the table in the message ("model 'm=10'", "the
/// efficiency"), which also states its range and the window.
///
///     uplim::analysis::check_covers(efficiency, {2, 40}, "the efficiency");
void check_covers(const Spectrum& table, const Window& window, std::string_view what);

/// A spectrum restricted to a window: mu_ref and the cumulative fraction
/// F(E) = integral from lo to E / mu_ref, nondecreasing from 0 to 1.
///
///     uplim::analysis::WindowedSpectrum w(s, {5, 20});
///     double f = w.fraction(10);    // share of the signal in [5, 10]
///
/// For a rate function, mu and the fractions are adaptive integrals: the
/// window is cut into pieces at the function's break points and into
/// kFunctionPieces equal parts, each integrated to the function's accuracy,
/// and a fraction integrates from the start of its piece.
/// integration_error() is the largest estimated error so far (of mu, and of
/// every fraction computed, as shares of mu); thread-safe, shared by copies.
class WindowedSpectrum {
 public:
  static constexpr std::size_t kFunctionPieces = 16;
  /// Throws SpectrumError for a bad window; unless `outside` is zero, for a
  /// window that reaches beyond the spectrum's table; for a log-linear
  /// segment in the window that joins a zero to a positive rate; and for an
  /// integral over the window that is not a finite number or lies below the
  /// smallest normal double (where the fractions would lose their precision).
  WindowedSpectrum(const Spectrum& spectrum, Window window,
                   OutsideTable outside = OutsideTable::error);

  const Window& window() const { return window_; }
  /// The part of the window inside the table: the whole window unless zero
  /// was taken outside it; lo >= hi when the window misses the table.
  Window tabulated() const;
  /// The window reaches beyond the table (and the rate was taken as 0 there).
  bool zero_outside_table() const;
  /// The expected count in the window at the reference normalisation.
  double mu() const { return mu_; }
  /// mu() > 0: the fractions are defined.
  bool sensitive() const { return mu_ > 0; }
  /// F(e) for e in the window (0 below, 1 above); requires sensitive().
  double fraction(double e) const;
  /// The energy whose fraction is u in [0, 1] (the lowest one where F is
  /// flat); requires sensitive(). The inverse of fraction() used to draw
  /// events from the spectrum.
  double energy_at(double u) const;

  /// The estimated error of mu and of the fractions computed so far, relative
  /// to mu (0 for a tabulated spectrum: its integrals are exact).
  double integration_error() const { return error_ ? error_->largest.load() : 0.0; }
  /// Every integral so far met the accuracy asked for.
  bool integration_converged() const { return !error_ || error_->converged.load(); }

 private:
  struct ErrorTrack {
    std::atomic<double> largest{0};
    std::atomic<bool> converged{true};
    void add(const QuadratureResult& r, double mu);
  };
  void window_function();
  // The function's integral over the part of [a, b] in its domain.
  QuadratureResult function_integral(double a, double b, Accuracy accuracy) const;
  // F(e) * mu for a rate function: the piece's cumulative plus the integral
  // from the piece's start.
  double function_cumulative(std::size_t k, double e) const;
  double function_energy_at(double u) const;
  Spectrum spectrum_;
  Window window_;
  std::vector<double> node_;        // window.lo, the tabulated energies inside, window.hi
  std::vector<double> cumulative_;  // integral from window.lo to node_[i]
  double mu_ = 0;
  std::shared_ptr<ErrorTrack> error_;  // rate functions only
};

}  // namespace uplim::analysis
