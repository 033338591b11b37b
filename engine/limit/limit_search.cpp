#include "limit_search.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "diagnostics/warnings.hpp"
#include "limit/largest_root.hpp"
#include "limit/sign_change_walk.hpp"
#include "limit/status_words.hpp"
#include "limit/widest_level.hpp"
#include "uplim/detail/table_grids.hpp"

namespace uplim::detail {
namespace {

constexpr double kEps = kSearchEps;
constexpr std::int32_t kMaxCalls = kSearchMaxCalls;
constexpr double kScanStep = 0.01;
constexpr int kMaxScanSteps = 300;
constexpr std::int64_t kMaxFurtherRoots = 3;
constexpr std::int64_t kFirstCall = 1;
// A first estimate this close to a cut, relative to it, is left to the search.
constexpr double kNearCut = 1e-3;

// What an evaluation of fup leaves in the state for UpperLim and the caller.
// The largest-root check evaluates fup away from the root; when it keeps the
// root, the state is put back as the root search left it, the widths of the
// last evaluation too with a background.
class StateSnapshot {
 public:
  StateSnapshot(const SearchState& c, bool with_widths)
      : mmax_(c.mmax), status_(c.status), ncalls_(c.ncalls), mmax_uncertain_(c.mmax_uncertain) {
    std::copy(c.Csave, c.Csave + 10, Csave_);
    if (with_widths) widths_.assign(c.f, c.f + c.N + 1);
  }
  void restore(SearchState& c) const {
    c.mmax = mmax_;
    c.status = status_;
    c.ncalls = ncalls_;
    c.mmax_uncertain = mmax_uncertain_;
    std::copy(Csave_, Csave_ + 10, c.Csave);
    std::copy(widths_.begin(), widths_.end(), c.f);
  }

 private:
  std::int64_t mmax_, status_, ncalls_;
  bool mmax_uncertain_;
  double Csave_[10];
  std::vector<double> widths_;
};

}  // namespace

ObjectiveCuts objective_cuts(const TableSource& tables, double mucutf) {
  ObjectiveCuts cuts;
  // Level routines and thresholds change tables at 12 (ConfLevNew's own table
  // and CMaxflowNew.txt end there) and at 54.5 (ConfLevNew and CMaxfLow.txt
  // give way to Cinf and CMaxf.txt).
  cuts.means[cuts.count++] = fine_threshold_top_mean;
  cuts.means[cuts.count++] = mucutf;
  // Above the last tabulated mean of CMaxf.txt the threshold is the fitted
  // form A + B / sqrt(mu), which need not meet the last block.
  const ThresholdTable& t = *tables.thresholds().com;
  if (t.nmu >= 1 && t.cmaxa[1][1] != 0 && t.mutab[t.nmu] > mucutf) {
    cuts.means[cuts.count++] = t.mutab[t.nmu];
  }
  return cuts;
}

bool near_a_cut(const TableSource& tables, double mucutf, double total_mean) {
  const ObjectiveCuts cuts = objective_cuts(tables, mucutf);
  for (std::size_t i = 0; i < cuts.count; ++i) {
    if (std::fabs(total_mean - cuts.means[i]) < kNearCut * cuts.means[i]) return true;
  }
  return false;
}

RootSearch root_search(SearchState& c, const double& CL, const std::int64_t& If,
                       const std::int64_t& N, const double& mub, std::int64_t& Iflag) {
  c.N = N;
  c.CL = CL;
  c.If = If;
  // Far above any limit that N events allow.
  const double B = std::sqrt(static_cast<double>(N)) * 4 + static_cast<double>(N) + 5;
  // The limit for zero events is the smallest a total mean can be; a background
  // mean that is not a number fails the comparison and is passed over.
  const double zero_event_limit = std::log(1 / (1 - CL));
  const double A = (mub > zero_event_limit) ? mub : zero_event_limit;

  const auto fup = [&c](const double& mu, const std::int64_t& I) { return objective(c, mu, I); };
  RootSearch result;
  if (mub > 0 && fup(A, kFirstCall) > 0) {
    result.zero_limit = true;
    Iflag += kZeroLimit;
    return result;
  }
  const bool with_background = mub != 0;
  double R = 0;
  if (!with_background) {
    // At the zero-event limit CMax can only be the level of the empty range,
    // 1 - e^-A = CL, against a threshold of CL: fup is a rounding residue
    // there, and when it is not below 0 no smaller mean can be the limit.
    const double at_lower_end = fup(A, kFirstCall);
    if (at_lower_end >= 0) {
      result.total_mean = A;
    } else {
      // The root finder's first evaluation is the one just made; A < B here.
      bool first = true;
      auto objective = [&](const double& mu, const std::int64_t& I) {
        if (first) {
          first = false;
          return at_lower_end;
        }
        return fup(mu, I);
      };
      report_root_failure(find_root(A, B, result.total_mean, R, kEps, kMaxCalls, objective));
    }
  } else {
    report_root_failure(find_root(A, B, result.total_mean, R, kEps, kMaxCalls, fup));
  }
  result.lower = A;
  result.upper = B;
  result.searched = R >= 0 && c.status <= kLastUsableStatus;
  result.upper_checked = R > 0;  // 0 when the lower end was taken without a search
  if (!result.searched) Iflag += kSearchFailed;
  return result;
}

LargestRootResult settle_largest_root(SearchState& c, const RootSearch& search,
                                      const FurtherRoots& further, std::int64_t& Iflag) {
  const auto fup = [&c](const double& mu, const std::int64_t& I) { return objective(c, mu, I); };
  LargestRootResult result;
  result.total_mean = search.total_mean;
  if (!search.searched) return result;
  double X = search.total_mean;
  if (further.found == 3) {
    // The third further root is the largest unless the root search found a
    // sign change clearly above it, beyond the scan step that holds it.
    if (further.roots[3] + kScanStep < X) {
      result.moved = true;
      // The scan's last evaluation is below the root: the state is to
      // describe the root's own evaluation, as after the root search.
      fup(X, kFirstCall);
    } else {
      X = further.roots[3];
      result.from_scan = true;
    }
  } else if (further.found == 2 && further.end_value < 0 && !(X > further.end) &&
             search.upper_checked) {
    // A rise and a fall inside the scan, and the root search's root not above
    // it: fup is below 0 at the end of the scan and above 0 at the top of the
    // bracket, so the largest root lies between them.
    double root = 0, R = 0;
    report_root_failure(find_root(further.end, search.upper, root, R, kEps, kMaxCalls, fup));
    if (R >= 0) {
      X = root;
      result.moved = true;
    }
  }

  // What the search left in the state decides the endpoints; put it back
  // when the check at the cuts keeps the root.
  const StateSnapshot searched(c, c.mub != 0);
  const ObjectiveCuts cuts = objective_cuts(c.tables, c.mucutf);
  const LargestRoot largest =
      largest_root(fup, search.lower, search.upper, X, kEps * (std::fabs(X) + 1),
                   std::span(cuts.means, cuts.count), kEps, kMaxCalls);
  report_root_failure(largest.failure);
  if (largest.moved) {
    X = largest.root;
    result.moved = true;
    result.from_scan = false;
    if (c.status > kLastUsableStatus) Iflag += kSearchFailed;
  } else {
    searched.restore(c);
    if (largest.search_failed) Iflag += kSearchFailed;
  }
  result.total_mean = X;
  return result;
}

namespace {

// Proofs that the objective keeps its sign over a stretch of the scan's
// means (docs/solver.md, "The core: the scan of small means by bounds").
// Without background the widths are fixed, so the loop over counts takes the
// same counts at every mean: those with f(m) above the smallest width, up to
// the first whose interval covers the range. With one, the widest interval
// of count m at mean mu is that of some start i, of width
// s Db(i) + (1 - s) Ds(i) with s = mub / mu, so x = Ds mu + mub (Db - Ds),
// linear in mu for each start.
class ScanBounds {
 public:
  explicit ScanBounds(const SearchState& c) : c_(c), background_(c.mub != 0) {
    if (!background_) {
      for (std::int64_t m = 0; m <= c.N; ++m) {
        if (c.f[m] >= 1) {
          covering_ = m;
          break;
        }
      }
    } else {
      // The least count of an interval over the whole of both ranges: no
      // loop over counts ends before it.
      std::int64_t low = 0, high = c.N + 1;
      while (low + 1 <= c.N && c.fsig[low + 1] <= 1e-9 && c.fbkg[low + 1] <= 1e-9) ++low;
      while (high - 1 >= 1 && c.fsig[high - 1] >= 1 - 1e-9 && c.fbkg[high - 1] >= 1 - 1e-9) {
        --high;
      }
      spans_range_ = high - low - 1;
    }
    const FineLevelTable* fine = c.tables.fine_levels();
    second_level_ = c.tables.levels().cllev[2];
    if (fine != nullptr) {
      second_level_ = std::max(second_level_, fine->cllev[2]);
      cells_ = 20;  // its cells halve the coarse table's
    }
  }

  // The objective > 0 at every mean of [p, q]: a count's level (the lead
  // count, which takes part in every loop, or the covering count's) stays
  // above the threshold there.
  bool above(std::int64_t lead, double p, double q) const {
    double floor = background_      ? cmax_floor(c_.tables, 0, c_.N, p, q)
                   : covering_ >= 0 ? cmax_floor(c_.tables, covering_, covering_, p, q)
                                    : -1;
    if (lead >= 0) floor = std::max(floor, lead_floor(lead, p, q));
    return floor > threshold_range(c_.tables, c_.CL, c_.If, p, q).hi;
  }

  // The objective < 0 at every mean of [p, q]: every count's level stays
  // below the threshold there. From the first count whose level at x = mu
  // is below the threshold on [p, q], no larger count's level can reach it
  // (that level falls with the count, and the table's second level lies
  // below it too).
  bool below(double p, double q) const {
    const double T = threshold_range(c_.tables, c_.CL, c_.If, p, q).lo;
    const bool later_below = second_level_ < T;
    for (std::int64_t m = 0; m <= c_.N; ++m) {
      if (later_below && level_at_full_ceiling(m, q) < T) return true;
      if (background_) {
        // Every start that can be the widest somewhere on [p, q]; whether
        // the count takes part is not asked.
        if (!mixed_below(m, p, q, T)) return false;
        continue;
      }
      const double fm = c_.f[m];
      if (!(fm > c_.fmin[c_.If])) continue;
      if (!(scan_level_bounds(c_.tables, m, fm, 0, p, q).hi < T)) return false;
      if (fm >= 1) return true;
    }
    return true;
  }

  // The last mean before the cell of the level tables that p lies in ends
  // (below a mean of 1 the levels are GAMDIS's): a stretch within one cell
  // is where a level's parabola can be bounded.
  double cell_end(double p) const {
    if (p < 1) return 1 - 1e-12;
    const double i = std::floor(cells_ * std::log(p) + 1);
    return std::exp(i / cells_) * (1 - 1e-12);
  }

 private:
  // The signal and background widths of the interval of count m from start i.
  std::pair<double, double> widths(std::int64_t m, std::int64_t i) const {
    const auto k = static_cast<std::size_t>(i + m + 1), j = static_cast<std::size_t>(i);
    return {c_.fsig[k] - c_.fsig[j], c_.fbkg[k] - c_.fbkg[j]};
  }
  double mixed(std::int64_t m, std::int64_t i, double share) const {
    const auto [ds, db] = widths(m, i);
    return db * share + (1 - share) * ds;
  }

  // A lower bound of the lead count's level on [p, q], or -1.
  double lead_floor(std::int64_t lead, double p, double q) const {
    if (!background_) return scan_level_bounds(c_.tables, lead, c_.f[lead], 0, p, q).lo;
    // One start the widest at both ends is the widest throughout (the widths
    // are linear in the share); the count takes part where that width is
    // above the smallest width at both ends, and no earlier count covers
    // the whole of both ranges.
    if (lead >= spans_range_) return -1;
    const double sp = c_.mub / p, sq = c_.mub / q;
    std::int64_t best = 0;
    for (std::int64_t i = 1; i <= c_.N - lead; ++i) {
      if (mixed(lead, i, sp) > mixed(lead, best, sp)) best = i;
    }
    for (std::int64_t i = 0; i <= c_.N - lead; ++i) {
      if (mixed(lead, i, sq) > mixed(lead, best, sq)) return -1;
    }
    const double fmin = c_.fmin[c_.If] + 1e-12;
    if (!(mixed(lead, best, sp) > fmin && mixed(lead, best, sq) > fmin)) return -1;
    const auto [ds, db] = widths(lead, best);
    return scan_level_bounds(c_.tables, lead, ds, c_.mub * (db - ds), p, q).lo;
  }

  // Whether the level of count m stays below T on [p, q] for every start
  // not beaten at both ends by the widest start of one end (a start beaten
  // at both ends by one other is beaten throughout).
  bool mixed_below(std::int64_t m, double p, double q, double T) const {
    const double sp = c_.mub / p, sq = c_.mub / q;
    std::int64_t at_p = 0, at_q = 0;
    for (std::int64_t i = 1; i <= c_.N - m; ++i) {
      if (mixed(m, i, sp) > mixed(m, at_p, sp)) at_p = i;
      if (mixed(m, i, sq) > mixed(m, at_q, sq)) at_q = i;
    }
    const auto beaten = [&](std::int64_t i, std::int64_t by) {
      return mixed(m, by, sp) > mixed(m, i, sp) && mixed(m, by, sq) > mixed(m, i, sq);
    };
    for (std::int64_t i = 0; i <= c_.N - m; ++i) {
      if (beaten(i, at_p) || beaten(i, at_q)) continue;
      const auto [ds, db] = widths(m, i);
      if (!(scan_level_bounds(c_.tables, m, ds, c_.mub * (db - ds), p, q).hi < T)) return false;
    }
    return true;
  }

  const SearchState& c_;
  bool background_;
  double cells_ = 10;
  std::int64_t covering_ = -1;
  std::int64_t spans_range_ = 0;
  double second_level_ = 0;
};

}  // namespace

FurtherRoots scan_further_roots(SearchState& c, const double& CL, const double& X0) {
  const auto fup = [&c](const double& mu, const std::int64_t& I) { return objective(c, mu, I); };
  // The steps need the sign of fup only (the root finder evaluates the ends
  // of a bracket itself), except the last, which leaves the state.
  const auto sign_of_fup = [&c](double mu) {
    return evaluate_objective(c, mu, kFirstCall, Need::sign).value;
  };
  FurtherRoots result;
  const double scan_top = 15 * CL - 1.5;
  const double H = (scan_top > 12) ? scan_top : 12;
  if (!(X0 > 2.5 && X0 < H)) return result;

  // The core passes over runs of steps whose sign a bound proves to be that
  // of the last sign change (a sign change needs a step of the other sign),
  // so the scan stops at the same steps and brackets the same roots; the
  // last step is always evaluated. A run is tried up to the end of the
  // level tables' cell, halved while it does not clear; after a step that
  // does not clear, the bound waits a step.
  const bool bounded =
      c.bounded_scan && c.sign_evaluations && CL >= 0.5 && active_warnings() == nullptr;
  std::optional<ScanBounds> bounds;
  if (bounded) bounds.emplace(c);
  int retry_at = 0, wait = 1;
  // Above the threshold at the last point evaluated (when fup > 0 there):
  // its level, computed alone, often shows fup > 0 at the next point.
  std::int64_t lead = -1;
  const ThresholdView view = c.tables.thresholds();
  const auto sign_at = [&](double mu) {
    // Without background the lead count's width is fixed.
    if (lead >= 0 && c.mub == 0) {
      ++c.evaluations;
      const double T = cmax_threshold(view, CL, c.If, mu);
      PlainLevel level(c.tables);
      std::int64_t status = 0;
      const double C = level(lead, c.f[lead] * mu, mu, status);
      if (status != kLevelRefused && C > T) return C - T;
      --c.evaluations;
    }
    const double value = sign_of_fup(mu);
    lead = value > 0 ? c.mmax : -1;
    return value;
  };

  double a = (X0 - 1.5 < 2.5) ? X0 - 1.5 : 2.5;
  double p = a;  // a running sum, as the steps are taken
  double Fa = bounded ? sign_at(a) : sign_of_fup(a);
  result.end_value = Fa;
  for (int step = 0; step < kMaxScanSteps; ++step) {
    p = p + kScanStep;
    const bool last = step + 1 == kMaxScanSteps;
    if (bounded && !last && Fa != 0 && step >= retry_at) {
      // The steps step .. step + length - 1 (all before the last) whose
      // means lie in the cell of p.
      const double end = bounds->cell_end(p);
      int length = 1;
      for (double q = p + kScanStep; q <= end && step + length < kMaxScanSteps - 1;
           q = q + kScanStep) {
        ++length;
      }
      bool cleared = false;
      while (true) {
        double q = p;
        for (int i = 1; i < length; ++i) q = q + kScanStep;
        if (Fa > 0 ? bounds->above(lead, p, q) : bounds->below(p, q)) {
          step += length - 1;
          p = q;
          cleared = true;
          wait = 1;
          break;
        }
        if (length <= 2) break;
        length /= 2;
      }
      if (cleared) continue;
      // Near a sign change the bound fails step after step: it waits
      // longer each time.
      retry_at = step + wait;
      wait = std::min(2 * wait, 16);
    }
    const double Fp = last ? fup(p, kFirstCall) : (bounded ? sign_at(p) : sign_of_fup(p));
    if (last) lead = -1;
    result.end_value = Fp;
    if (Fa * Fp < 0) {
      std::int64_t k = result.found + 1;
      double R;  // the accuracy of a further root is not needed
      report_root_failure(find_root(a, p, result.roots[k], R, kEps, kMaxCalls, fup));
      a = p;
      Fa = Fp;
      result.found = k;
      if (result.found == kMaxFurtherRoots) break;
    }
  }
  result.end = p;
  return result;
}

}  // namespace uplim::detail
