#include "limit_search.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "largest_root.hpp"
#include "uplim/limit.hpp"
#include "uplim/numerics.hpp"
#include "uplim/table_storage.hpp"

namespace uplim::detail {
namespace {

// The single-precision value of 0.0001, the relative tolerance of the search.
constexpr double kEps = 9.999999747378752e-05;
// Counted function calls allowed to one root search.
constexpr std::int32_t kMaxCalls = 500;
constexpr double kScanStep = 0.01;
constexpr int kMaxScanSteps = 300;
constexpr std::int64_t kMaxFurtherRoots = 3;
constexpr std::int64_t kFirstCall = 1;
// A first estimate this close to a cut, relative to it, is left to the search.
constexpr double kNearCut = 1e-3;

// What an evaluation of fup leaves in fupcom for UpperLim and the caller. The
// largest-root check evaluates fup away from the root; when it keeps the root,
// fupcom is put back as the root search left it. With a background that
// includes the widths of the last evaluation, kept in a buffer that lives as
// long as fupcom (one UpperLim call at a time), so that a call allocates only
// when N grows.
class FupcomSnapshot {
 public:
  FupcomSnapshot(const FupCom& c, bool with_widths)
      : mmax_(c.mmax), status_(c.status), ncalls_(c.ncalls), with_widths_(with_widths) {
    std::copy(std::begin(c.Csave), std::end(c.Csave), std::begin(Csave_));
    if (with_widths_) widths().assign(c.f, c.f + c.N + 1);
  }
  void restore(FupCom& c) const {
    c.mmax = mmax_;
    c.status = status_;
    c.ncalls = ncalls_;
    std::copy(std::begin(Csave_), std::end(Csave_), std::begin(c.Csave));
    if (with_widths_) std::copy(widths().begin(), widths().end(), c.f);
  }

 private:
  static std::vector<double>& widths() {
    static std::vector<double> buffer;
    return buffer;
  }
  std::int64_t mmax_, status_, ncalls_;
  bool with_widths_;
  double Csave_[std::extent_v<decltype(FupCom::Csave)>];
};

}  // namespace

ObjectiveCuts objective_cuts() {
  ObjectiveCuts cuts;
  // Level routines and thresholds change tables at 12 (ConfLevNew's own table
  // and CMaxflowNew.txt end there) and at 54.5 (ConfLevNew and CMaxfLow.txt
  // give way to Cinf and CMaxf.txt).
  cuts.means[cuts.count++] = CMaxinfSwitches::mucut3;
  cuts.means[cuts.count++] = fupcom.mucutf;
  // Above the last tabulated mean of CMaxf.txt the threshold is the fitted
  // form A + B / sqrt(mu), which need not meet the last block.
  const CMaxInfCom& t = cmaxinfcom;
  if (t.nmu >= 1 && t.cmaxa[1][1] != 0 && t.mutab[t.nmu] > fupcom.mucutf) {
    cuts.means[cuts.count++] = t.mutab[t.nmu];
  }
  return cuts;
}

bool near_a_cut(double total_mean) {
  const ObjectiveCuts cuts = objective_cuts();
  for (std::size_t i = 0; i < cuts.count; ++i) {
    if (std::fabs(total_mean - cuts.means[i]) < kNearCut * cuts.means[i]) return true;
  }
  return false;
}

RootSearch root_search(const double& CL, const std::int64_t& If, const std::int64_t& N,
                       const double& mub, std::int64_t& Iflag) {
  FupCom& c = fupcom;
  c.N = N;
  c.CL = CL;
  c.If = If;
  // Far above any limit that N events allow.
  const double B = std::sqrt(static_cast<double>(N)) * 4 + static_cast<double>(N) + 5;
  // The limit for zero events is the smallest a total mean can be; a background
  // mean that is not a number fails the comparison and is passed over.
  const double zero_event_limit = std::log(1 / (1 - CL));
  const double A = (mub > zero_event_limit) ? mub : zero_event_limit;

  RootSearch result;
  if (mub > 0 && fup(A, kFirstCall) > 0) {
    result.zero_limit = true;
    Iflag += 192;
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
      RZERO(A, B, result.total_mean, R, kEps, kMaxCalls, objective);
    }
  } else {
    RZERO(A, B, result.total_mean, R, kEps, kMaxCalls, fup);
  }
  result.lower = A;
  result.upper = B;
  result.searched = R >= 0 && c.status <= 4;
  result.upper_checked = R > 0;  // 0 when the lower end was taken without a search
  if (!result.searched) Iflag += 64;
  return result;
}

LargestRootResult settle_largest_root(const RootSearch& search, const FurtherRoots& further,
                                      std::int64_t& Iflag) {
  FupCom& c = fupcom;
  LargestRootResult result;
  result.total_mean = search.total_mean;
  if (!search.searched) return result;
  double X = search.total_mean;
  if (further.found == 3) {
    // The third further root is the largest unless the root search found a
    // sign change clearly above it, beyond the scan step that holds it.
    if (further.roots[3] + kScanStep < X) {
      result.moved = true;
      // The scan's last evaluation is below the root: fupcom is to describe
      // the root's own evaluation, as after the root search.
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
    RZERO(further.end, search.upper, root, R, kEps, kMaxCalls, fup);
    if (R >= 0) {
      X = root;
      result.moved = true;
    }
  }

  // What the search left in fupcom decides the endpoints; put it back when
  // the check at the cuts keeps the root.
  const FupcomSnapshot searched(c, c.mub != 0);
  const ObjectiveCuts cuts = objective_cuts();
  const LargestRoot largest =
      largest_root(fup, search.lower, search.upper, X, kEps * (std::fabs(X) + 1),
                   std::span(cuts.means, cuts.count), kEps, kMaxCalls);
  if (largest.moved) {
    X = largest.root;
    result.moved = true;
    result.from_scan = false;
    if (c.status > 4) Iflag += 64;
  } else {
    searched.restore(c);
    if (largest.search_failed) Iflag += 64;
  }
  result.total_mean = X;
  return result;
}

FurtherRoots scan_further_roots(const double& CL, const double& X0) {
  FurtherRoots result;
  const double scan_top = 15 * CL - 1.5;
  const double H = (scan_top > 12) ? scan_top : 12;
  if (!(X0 > 2.5 && X0 < H)) return result;

  double a = (X0 - 1.5 < 2.5) ? X0 - 1.5 : 2.5;
  double p = a;  // a running sum, as the steps are taken
  double Fa = fup(a, kFirstCall);
  result.end_value = Fa;
  for (int step = 0; step < kMaxScanSteps; ++step) {
    p = p + kScanStep;
    const double Fp = fup(p, kFirstCall);
    result.end_value = Fp;
    if (Fa * Fp < 0) {
      std::int64_t k = result.found + 1;
      double R;  // the accuracy of a further root is not needed
      RZERO(a, p, result.roots[k], R, kEps, kMaxCalls, fup);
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
