#include "limit_search.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>
#include <vector>

#include "diagnostics/warnings.hpp"
#include "limit/largest_root.hpp"
#include "limit/status_words.hpp"
#include "uplim/faithful/table_storage.hpp"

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
  cuts.means[cuts.count++] = CMaxinfSwitches::mucut3;
  cuts.means[cuts.count++] = mucutf;
  // Above the last tabulated mean of CMaxf.txt the threshold is the fitted
  // form A + B / sqrt(mu), which need not meet the last block.
  const CMaxInfCom& t = *tables.thresholds().com;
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

  double a = (X0 - 1.5 < 2.5) ? X0 - 1.5 : 2.5;
  double p = a;  // a running sum, as the steps are taken
  double Fa = sign_of_fup(a);
  result.end_value = Fa;
  for (int step = 0; step < kMaxScanSteps; ++step) {
    p = p + kScanStep;
    const double Fp = step + 1 < kMaxScanSteps ? sign_of_fup(p) : fup(p, kFirstCall);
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
