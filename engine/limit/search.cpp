// The limit computation of UpperLim once its arguments are checked: the
// zero-event limit, the interval widths, the first estimate or the root
// search with its scan, the result and the endpoints of the best interval.
#include <cmath>

#include "limit/first_estimate.hpp"
#include "limit/limit_search.hpp"
#include "limit/search_state.hpp"
#include "limit/status_words.hpp"
#include "uplim/interval_widths.hpp"

namespace uplim::detail {
namespace {

// Endpoints of the widest interval holding m = s.mmax events, measured in
// the signal fractions alone; ties keep the lowest i. Returns that width, or
// -1 when no interval qualifies.
double locate_endpoints(SearchState& s, const std::int64_t& N, const double fsig[]) {
  std::int64_t* Endpoints = s.Endpoints;
  const std::int64_t m = s.mmax;
  if (m > N) {
    // Left from an earlier call with more events: no interval of this call
    // holds m events, so there are no endpoints to report.
    Endpoints[1] = 0;
    Endpoints[2] = 0;
  }
  double fhigh = -1;
  for (std::int64_t i = 0; i <= N - m; ++i) {
    const double w = fsig[m + i + 1] - fsig[i];
    if (w > fhigh) {
      fhigh = w;
      Endpoints[1] = i;
      Endpoints[2] = m + i + 1;
    }
  }
  return fhigh;
}

}  // namespace

SearchOutcome search_limit(SearchState& c, const double& CL, const std::int64_t& If,
                           const std::int64_t& N, const double fsig[], const double& mub,
                           std::int64_t& Iflag) {
  SearchOutcome out;
  Iflag = 0;
  if (N == 0) {
    c.Endpoints[1] = 0;
    c.Endpoints[2] = 0;
    out.result = std::log(1 / (1 - CL));
    return out;
  }
  // A background mean that is not a number counts as a background.
  const bool with_background = mub != 0;

  // Without background the widths do not depend on the trial mean: compute
  // them once here; with one, the objective computes them at each evaluation.
  if (!with_background) interval_widths(fsig, N, c.f, c.threads);

  FirstEstimate estimate;
  if (!with_background) estimate = first_estimate(c, CL, If, N, c.fmin, Iflag);
  // The estimate inverts the large-mean level relation and cannot see where
  // fup jumps: close to a cut the root search decides.
  if (estimate.converged && near_a_cut(c.tables, c.mucutf, estimate.total_mean)) {
    estimate.converged = false;
  }
  out.estimate_width = estimate.width;
  out.estimate_y = estimate.y;

  double X0;
  double total_mean;  // of the result
  std::int64_t best_status;
  bool moved = false;  // the largest root is not the plain search's
  FurtherRoots further;
  if (estimate.converged) {
    X0 = estimate.total_mean;
    total_mean = X0;
    best_status = estimate.best_status;
    out.first_estimate = true;
  } else {
    best_status = 0;
    const RootSearch search = root_search(c, CL, If, N, mub, Iflag);
    if (search.zero_limit) {
      out.zero_limit = true;
      out.result = 0;
      return out;
    }
    further = scan_further_roots(c, CL, search.total_mean);
    const LargestRootResult largest = settle_largest_root(c, search, further, Iflag);
    total_mean = largest.total_mean;
    // The trace's total mean found is the root search's, before the further
    // roots are considered, unless a larger root replaced it.
    X0 = largest.from_scan ? search.total_mean : largest.total_mean;
    moved = largest.moved;
  }
  out.X0 = X0;
  out.total_mean = total_mean;

  double result = total_mean - mub;
  if (further.found >= 2) {
    // The limit is the largest root (settle_largest_root), which takes the
    // place of the scan's third further root; the first two and the flag
    // tell the caller that fup changes sign more than once.
    c.ExtraRoots[1] = further.roots[1] - mub;
    c.ExtraRoots[2] = further.roots[2] - mub;
    Iflag += kFurtherRoots;
  }
  out.further_found = further.found;
  for (int k = 1; k <= 3; ++k) out.further_roots[k] = further.roots[k];
  Iflag += kBestEstimateStatusUnit * best_status;
  if (moved) Iflag += kLargestRootMoved;

  out.fhigh = locate_endpoints(c, N, fsig);
  out.result = result;
  return out;
}

}  // namespace uplim::detail
