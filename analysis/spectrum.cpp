/*
 * Holds a rate against energy, as an interpolated table or a rate function, and turns it into
 * fractions of its integral over a window. A Spectrum validates its points once, so lookup and
 * integration can rely on strictly increasing energies. WindowedSpectrum cuts the window into
 * pieces at construction and stores the running integral at each node; fraction then maps an
 * energy to its share of the total, and energy_at maps a share back. Tables are inverted in closed
 * form, functions by a root search that integrates again at each step and records the errors in a
 * tracker.
 */
#include "uplim/analysis/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "number_text.hpp"

namespace uplim::analysis {

namespace {

using detail::number;

}  // namespace

const char* interpolation_name(Interpolation rule) {
  return rule == Interpolation::linear ? "linear" : "log-linear";
}

void Window::check() const {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) {
    throw SpectrumError("energy window [" + number(lo) + ", " + number(hi) +
                        "] needs finite ends with lower < upper");
  }
}

// The checks set up what later code relies on: at least two points, so segment can subtract 2 from
// the size, and strictly increasing energies, so no segment has zero width to divide by. Zero
// rates are accepted under either rule.
Spectrum::Spectrum(std::span<const double> energy, std::span<const double> rate, Interpolation rule)
    : energy_(energy.begin(), energy.end()), rate_(rate.begin(), rate.end()), rule_(rule) {
  if (energy_.size() != rate_.size()) {
    throw SpectrumError("spectrum has " + std::to_string(energy_.size()) + " energies but " +
                        std::to_string(rate_.size()) + " rates");
  }
  if (energy_.size() < 2) {
    throw SpectrumError("spectrum needs at least two points, got " +
                        std::to_string(energy_.size()));
  }
  for (std::size_t i = 0; i < energy_.size(); ++i) {
    if (!std::isfinite(energy_[i])) {
      throw SpectrumError("spectrum point " + std::to_string(i + 1) + ": energy " +
                          number(energy_[i]) + " is not a finite number");
    }
    if (i > 0 && !(energy_[i] > energy_[i - 1])) {
      throw SpectrumError("spectrum point " + std::to_string(i + 1) + ": energy " +
                          number(energy_[i]) + " does not increase (previous " +
                          number(energy_[i - 1]) + ")");
    }
    if (!std::isfinite(rate_[i]) || rate_[i] < 0) {
      throw SpectrumError("spectrum point " + std::to_string(i + 1) + " (energy " +
                          number(energy_[i]) + "): rate " + number(rate_[i]) +
                          " is not a finite number >= 0");
    }
  }
}

Spectrum::Spectrum(std::shared_ptr<const RateFunction> function) : function_(std::move(function)) {
  if (!function_) throw SpectrumError("a spectrum needs a rate function, got none");
}

// An empty table gives NaN ends, which fail every comparison, so check_covers treats it as
// covering nothing. A function's upper end may be infinite.
Window Spectrum::range() const {
  if (function_) {
    const auto [lo, hi] = function_->domain();
    return {lo, hi};
  }
  if (energy_.empty()) return {std::nan(""), std::nan("")};
  return {energy_.front(), energy_.back()};
}

// Energies {0, 1, 2, 3} put e = 1.5 in segment 1 and e = 3 in segment 2, not 3, so that point i +
// 1 exists. Anything below the first energy gets segment 0. The table must not be empty.
std::size_t Spectrum::segment(double e) const {
  // The last i with energy_[i] <= e, kept below the last point.
  const auto it = std::upper_bound(energy_.begin(), energy_.end(), e);
  const std::size_t i =
      it == energy_.begin() ? 0 : static_cast<std::size_t>(it - energy_.begin()) - 1;
  return std::min(i, energy_.size() - 2);
}

namespace {

// The interpolated rate of segment i (from e0, r0 to e1, r1) at e.
double segment_rate(Interpolation rule, double e0, double r0, double e1, double r1, double e) {
  const double t = (e - e0) / (e1 - e0);
  if (rule == Interpolation::linear) return r0 + (r1 - r0) * t;
  // Returns before the logarithm would divide by a zero rate. For r0 = 8 and r1 = 2 the halfway
  // rate below is 8 exp(ln(1/4) / 2) = 4, where the linear rule gives 5.
  if (r0 == 0) return 0;
  return r0 * std::exp(std::log(r1 / r0) * t);
}

}  // namespace

double Spectrum::rate_at(double e) const {
  if (function_) {
    const auto [lo, hi] = function_->domain();
    return e >= lo && e <= hi ? function_->rate(e) : 0.0;
  }
  if (energy_.empty() || !(e >= energy_.front() && e <= energy_.back())) return 0;
  const std::size_t i = segment(e);
  return segment_rate(rule_, energy_[i], rate_[i], energy_[i + 1], rate_[i + 1], e);
}

// [a, b] must lie within segment i. Both rules have a closed form; for the linear one the
// trapezium is exact.
double Spectrum::segment_integral(std::size_t i, double a, double b) const {
  const double e0 = energy_[i], e1 = energy_[i + 1];
  const double r0 = rate_[i], r1 = rate_[i + 1];
  const double ra = segment_rate(rule_, e0, r0, e1, r1, a);
  if (rule_ == Interpolation::linear) {
    const double rb = segment_rate(rule_, e0, r0, e1, r1, b);
    return 0.5 * (ra + rb) * (b - a);
  }
  if ((r0 == 0) != (r1 == 0)) {
    // Refused only here, where the segment is integrated: a zero next to a
    // positive rate elsewhere (an efficiency that is 0 below the window) is
    // no concern of the analysis.
    throw SpectrumError("log-linear interpolation needs positive rates: segment from energy " +
                        number(e0) + " (rate " + number(r0) + ") to " + number(e1) + " (rate " +
                        number(r1) + ") has one zero end; use linear interpolation");
  }
  if (r0 == 0) return 0;
  // r(E) = ra exp(lambda (E - a)): integral ra (exp(lambda w) - 1) / lambda,
  // written with expm1 so that a nearly flat segment loses nothing.
  const double lambda = std::log(r1 / r0) / (e1 - e0);
  const double z = lambda * (b - a);
  // A flat segment makes z zero and the quotient below 0 / 0; its limit is 1, which leaves rate
  // times width.
  if (z == 0) return ra * (b - a);
  return ra * (b - a) * (std::expm1(z) / z);
}

double Spectrum::integral(double a, double b) const {
  if (function_) {
    const auto [lo, hi] = function_->domain();
    a = std::max(a, lo);
    b = std::min(b, hi);
    return a < b ? function_->integral(a, b, function_->accuracy()).value : 0.0;
  }
  if (energy_.empty()) return 0;
  a = std::max(a, energy_.front());
  b = std::min(b, energy_.back());
  if (!(a < b)) return 0;
  double sum = 0;
  // Starts in the segment holding a and stops at the first one that begins at or after b. With
  // energies {0, 1, 2, 3}, the interval 0.5 to 1.5 adds 0.5 to 1 from segment 0 and 1 to 1.5 from
  // segment 1.
  for (std::size_t i = segment(a); i + 1 < energy_.size() && energy_[i] < b; ++i) {
    const double lo = std::max(a, energy_[i]);
    const double hi = std::min(b, energy_[i + 1]);
    if (lo < hi) sum += segment_integral(i, lo, hi);
  }
  return sum;
}

Spectrum Spectrum::with_efficiency(const Spectrum& efficiency) const {
  if (function_) return Spectrum(times_efficiency(function_, efficiency));
  for (std::size_t i = 0; i < efficiency.rate_.size(); ++i) {
    if (efficiency.rate_[i] > 1) {
      throw SpectrumError("efficiency point " + std::to_string(i + 1) + " (energy " +
                          number(efficiency.energy_[i]) + "): " + number(efficiency.rate_[i]) +
                          " is above 1");
    }
  }
  const double lo = std::max(energy_.front(), efficiency.energy_.front());
  const double hi = std::min(energy_.back(), efficiency.energy_.back());
  if (!(lo < hi)) {
    throw SpectrumError("the efficiency curve (energies " + number(efficiency.energy_.front()) +
                        " to " + number(efficiency.energy_.back()) +
                        ") does not overlap the spectrum (energies " + number(energy_.front()) +
                        " to " + number(energy_.back()) + ")");
  }
  std::vector<double> grid;
  grid.reserve(energy_.size() + efficiency.energy_.size());
  // Both energy lists are sorted, so the merge keeps the order; unique then removes shared
  // energies, which the constructor would refuse as not increasing.
  std::merge(energy_.begin(), energy_.end(), efficiency.energy_.begin(), efficiency.energy_.end(),
             std::back_inserter(grid));
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  std::vector<double> e, r;
  for (double x : grid) {
    // lo and hi are themselves grid points, so at least two points survive: {0, 2, 4} with a curve
    // on {1, 2, 3} leaves {1, 2, 3}.
    if (x < lo || x > hi) continue;
    e.push_back(x);
    r.push_back(rate_at(x) * efficiency.rate_at(x));
  }
  // A log-linear product is exact on the union grid; a zero efficiency next
  // to a positive one cannot be log-linear and is refused where it is
  // integrated.
  return Spectrum(e, r, rule_);
}

void check_covers(const Spectrum& table, const Window& window, std::string_view what) {
  const Window range = table.range();
  if (window.lo >= range.lo && window.hi <= range.hi) return;
  if (table.function()) {
    throw SpectrumError(std::string(what) + " (" + table.function()->description() +
                        ") is defined from " + number(range.lo) + " to " + number(range.hi) +
                        " only, but the window [" + number(window.lo) + ", " + number(window.hi) +
                        "] reaches beyond it");
  }
  if (table.energy().empty()) throw SpectrumError(std::string(what) + " has no table");
  throw SpectrumError(std::string(what) + " is tabulated from " + number(range.lo) + " to " +
                      number(range.hi) + " only, but the window [" + number(window.lo) + ", " +
                      number(window.hi) + "] reaches beyond it");
}

void WindowedSpectrum::ErrorTrack::add(const QuadratureResult& r, double mu) {
  if (!r.converged) converged = false;
  const double share = mu > 0 ? r.error / mu : r.error;
  double seen = largest.load();
  // Keeps the maximum when several threads report at once: a failed exchange reloads seen, and the
  // loop ends once share is stored or a value at least as large is there.
  while (share > seen && !largest.compare_exchange_weak(seen, share)) {
  }
}

// Cuts the interval to the function's domain and returns the whole result, so that callers can
// also track error and convergence.
QuadratureResult WindowedSpectrum::function_integral(double a, double b, Accuracy accuracy) const {
  const auto& f = spectrum_.function();
  const auto [lo, hi] = f->domain();
  a = std::max(a, lo);
  b = std::min(b, hi);
  if (!(a < b)) return {};
  return f->integral(a, b, accuracy);
}

void WindowedSpectrum::window_function() {
  const auto& f = spectrum_.function();
  // Pieces: the window's ends, the ends of the function's domain and its
  // break points inside the window, and kFunctionPieces equal parts of the
  // part of the window in the domain.
  const auto [lo, hi] = f->domain();
  const double from = std::max(window_.lo, lo), to = std::min(window_.hi, hi);
  node_ = {window_.lo, window_.hi};
  if (from < to) {
    node_.push_back(from);
    node_.push_back(to);
    for (double e : f->break_points(from, to)) node_.push_back(e);
    for (std::size_t k = 1; k < kFunctionPieces; ++k) {
      node_.push_back(from +
                      (to - from) * static_cast<double>(k) / static_cast<double>(kFunctionPieces));
    }
  }
  std::sort(node_.begin(), node_.end());
  // fraction and energy_at take the first and last nodes to be the window's ends, so no node may
  // lie beyond them.
  node_.erase(std::remove_if(node_.begin(), node_.end(),
                             [&](double e) { return e < window_.lo || e > window_.hi; }),
              node_.end());
  node_.erase(std::unique(node_.begin(), node_.end()), node_.end());
  cumulative_.assign(node_.size(), 0.0);
  QuadratureResult total;
  for (std::size_t k = 1; k < node_.size(); ++k) {
    const QuadratureResult piece = function_integral(node_[k - 1], node_[k], f->accuracy());
    // cumulative_[k] is the integral from the window's lower end to node_[k]. The binary searches
    // need it never to fall, which holds for rates of at least 0.
    cumulative_[k] = cumulative_[k - 1] + piece.value;
    total.error += piece.error;
    total.converged = total.converged && piece.converged;
  }
  mu_ = cumulative_.back();
  // Must exist before the first query, because function_cumulative reports to it.
  error_ = std::make_shared<ErrorTrack>();
  error_->add(total, mu_);
}

WindowedSpectrum::WindowedSpectrum(const Spectrum& spectrum, Window window, OutsideTable outside)
    : spectrum_(spectrum), window_(window) {
  window_.check();
  if (outside == OutsideTable::error) check_covers(spectrum_, window_, "the spectrum");
  if (spectrum_.function()) {
    window_function();
    return;
  }
  node_.push_back(window_.lo);
  // The strict tests keep the ends from appearing twice. With the table's energies as nodes, a
  // piece lies in one segment or wholly outside the table, which energy_at relies on.
  for (double e : spectrum_.energy()) {
    if (e > window_.lo && e < window_.hi) node_.push_back(e);
  }
  node_.push_back(window_.hi);
  cumulative_.assign(node_.size(), 0.0);
  for (std::size_t k = 1; k < node_.size(); ++k) {
    cumulative_[k] = cumulative_[k - 1] + spectrum_.integral(node_[k - 1], node_[k]);
  }
  mu_ = cumulative_.back();
  if (!std::isfinite(mu_)) {
    throw SpectrumError("the integral of the rate over the window [" + number(window_.lo) + ", " +
                        number(window_.hi) +
                        "] is not a finite number (it overflows the doubles): give the rates in "
                        "a larger unit");
  }
  // A total of exactly 0 is let through; only a positive one too small for full precision is
  // refused.
  if (mu_ > 0 && mu_ < std::numeric_limits<double>::min()) {
    throw SpectrumError("the integral of the rate over the window [" + number(window_.lo) + ", " +
                        number(window_.hi) + "], " + number(mu_) +
                        ", is below the smallest normal double (2.2e-308), where the fractions "
                        "lose their precision: give the rates in a smaller unit");
  }
}

Window WindowedSpectrum::tabulated() const {
  const Window range = spectrum_.range();
  return {std::max(window_.lo, range.lo), std::min(window_.hi, range.hi)};
}

bool WindowedSpectrum::zero_outside_table() const {
  const Window range = spectrum_.range();
  return window_.lo < range.lo || window_.hi > range.hi;
}

// e must lie in the piece that starts at node_[k]; only the stretch from that node to e is
// integrated again.
double WindowedSpectrum::function_cumulative(std::size_t k, double e) const {
  if (!(e > node_[k])) return cumulative_[k];
  const auto& f = spectrum_.function();
  Accuracy accuracy = f->accuracy();
  // A share of the function's accuracy of mu for each piece, so that no
  // fraction is off by more than that accuracy.
  accuracy.absolute =
      std::max(accuracy.absolute, accuracy.relative * mu_ / static_cast<double>(kFunctionPieces));
  const QuadratureResult r = function_integral(node_[k], e, accuracy);
  error_->add(r, mu_);
  return cumulative_[k] + r.value;
}

double WindowedSpectrum::function_energy_at(double u) const {
  const double c = u * mu_;
  // Skipping the first entry keeps k at 0 or above, and flat pieces are passed over: for
  // cumulative {0, 3, 3, 10}, c = 5 gives the piece from node 2 and c = 3 the one from node 0.
  const auto it = std::lower_bound(cumulative_.begin() + 1, cumulative_.end(), c);
  const std::size_t k =
      std::min(static_cast<std::size_t>(it - cumulative_.begin()), cumulative_.size() - 1) - 1;
  double a = node_[k], b = node_[k + 1];
  // Past this line c is above the piece's lower sum and not above its upper one, so the piece's
  // integral is positive and can be divided by.
  if (!(c > cumulative_[k])) return a;
  // The root of the cumulative minus c in the piece: Newton steps from the
  // linear guess, kept inside a bracket that bisection narrows where Newton
  // would leave it.
  const double target = c - cumulative_[k];
  const double piece = cumulative_[k + 1] - cumulative_[k];
  double t = a + (b - a) * std::min(1.0, target / piece);
  const double tolerance = spectrum_.function()->accuracy().relative * mu_;
  for (int step = 0; step < 100 && b - a > 4 * std::numeric_limits<double>::epsilon() * std::abs(b);
       ++step) {
    const double g = function_cumulative(k, t) - c;
    // If the residual is still too large, its sign decides which end of the bracket moves to t,
    // since the cumulative does not fall with energy.
    if (std::abs(g) <= tolerance * 1e-3) break;
    (g < 0 ? a : b) = t;
    const double r = spectrum_.function()->rate(t);
    // The slope of the cumulative is the rate itself. A zero rate yields NaN, which fails both
    // bracket tests below and so forces a bisection step.
    const double newton = r > 0 ? t - g / r : std::nan("");
    t = newton > a && newton < b ? newton : 0.5 * (a + b);
  }
  return t;
}

double WindowedSpectrum::fraction(double e) const {
  if (!(e > window_.lo)) return 0;
  if (!(e < window_.hi)) return 1;
  const auto it = std::upper_bound(node_.begin(), node_.end(), e);
  const std::size_t k = static_cast<std::size_t>(it - node_.begin()) - 1;
  const double partial = spectrum_.is_table() ? cumulative_[k] + spectrum_.integral(node_[k], e)
                                              : function_cumulative(k, e);
  // The partial integral is computed apart from the stored sums and may overshoot by rounding or
  // quadrature error; the cap keeps the fraction from passing its value at the next node.
  const double c = std::min(partial, cumulative_[k + 1]);
  return std::min(1.0, c / mu_);
}

// Inverse of fraction: finds the piece in which the running integral reaches u times mu_, then
// solves for the distance t from the start of that piece. A NaN share gives the window's lower
// end.
double WindowedSpectrum::energy_at(double u) const {
  if (!(u > 0)) return window_.lo;
  if (!(u < 1)) return window_.hi;
  if (!spectrum_.is_table()) return function_energy_at(u);
  const double c = u * mu_;
  // The first node piece whose upper cumulative reaches c.
  const auto it = std::lower_bound(cumulative_.begin() + 1, cumulative_.end(), c);
  const std::size_t k =
      std::min(static_cast<std::size_t>(it - cumulative_.begin()), cumulative_.size() - 1) - 1;
  const double a = node_[k], b = node_[k + 1];
  const double d = c - cumulative_[k];
  const double mid = 0.5 * (a + b);
  const auto energy = spectrum_.energy();
  // Outside the table the rate is 0, so there is nothing to solve. The midpoint also picks the
  // segment below, free of the ambiguity of an end shared by two.
  if (!(d > 0) || mid < energy.front() || mid > energy.back()) return a;
  const std::size_t i = static_cast<std::size_t>(
      std::upper_bound(energy.begin(), energy.end(), mid) - energy.begin() - 1);
  const auto rate = spectrum_.rate();
  // These are the rates at the ends of the piece, which is narrower than its segment when a window
  // end cuts it.
  const double r0 =
      segment_rate(spectrum_.rule(), energy[i], rate[i], energy[i + 1], rate[i + 1], a);
  const double r1 =
      segment_rate(spectrum_.rule(), energy[i], rate[i], energy[i + 1], rate[i + 1], b);
  double t;
  if (spectrum_.rule() == Interpolation::linear) {
    // r0 t + s t^2 / 2 = d, the root in its cancellation-free form.
    const double s = (r1 - r0) / (b - a);
    // Rounding can push the value under the root just below 0 on a falling segment. A flat one
    // needs no case of its own, as s = 0 gives t = d / r0. For r0 = 0, s = 1 and d = 0.5, t is 2 x
    // 0.5 / 1 = 1.
    const double disc = std::sqrt(std::max(0.0, r0 * r0 + 2 * s * d));
    const double den = r0 + disc;
    t = den > 0 ? 2 * d / den : 0;
  } else {
    // Both rates are positive here: the constructor's integration refuses a single zero end, and a
    // piece with two zero ends has no area and is never solved.
    const double lambda = std::log(r1 / r0) / (b - a);
    // Solves d = r0 expm1(lambda t) / lambda. From 8 to 2 over a width of 1 the area is 4.33; half
    // of it, d = 2.16, gives t = 0.34, before the middle because the rate falls.
    t = lambda == 0 ? d / r0 : std::log1p(lambda * d / r0) / lambda;
  }
  // Catches NaN as well as negative values; with the min below, the result stays inside the piece.
  if (!(t >= 0)) t = 0;
  return std::min(b, a + t);
}

}  // namespace uplim::analysis
