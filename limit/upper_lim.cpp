// UpperLim: argument checks, the zero-event limit, the interval widths, the
// search for the limit and the endpoints of the best interval.
#include <cmath>

#include "first_estimate.hpp"
#include "limit_search.hpp"
#include "trace_switches.hpp"
#include "uplim/interval_widths.hpp"
#include "uplim/limit.hpp"
#include "uplim/records.hpp"
#include "uplim/stop.hpp"

namespace uplim {
namespace {

constexpr std::int64_t kMaxEvents = 149999;  // fupcom's arrays hold indices up to N+1

constexpr const double (&kFmin)[8] = fmin_by_selector;

[[noreturn]] void stop_with(std::initializer_list<records::Value> message) {
  records::TextOutput::standard_output().write_list(message);
  stop_program(0);
}

// Endpoints of the widest interval holding m = fupcom.mmax events, measured in
// the signal fractions alone; ties keep the lowest i. Returns that width, or -1
// when no interval qualifies.
double locate_endpoints(const std::int64_t& N, const double fsig[]) {
  std::int64_t* Endpoints = upperlimcom.Endpoints;
  const std::int64_t m = fupcom.mmax;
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

double UpperLim(const double& CL, const std::int64_t& If, const std::int64_t& N, double fsig[],
                const double& mub, double fbkg[], std::int64_t& Iflag) {
  if (N > kMaxEvents) stop_with({N, ", the number of events, is above ", kMaxEvents});
  // A negative count would make the end markers below write outside the arrays.
  if (N < 0) stop_with({N, ", the number of events, is below ", std::int64_t{0}});

  FupCom& c = fupcom;
  c.mucutf = 54.5;
  fsig[0] = 0;
  fsig[N + 1] = 1;
  c.mub = mub;
  for (int j = 1; j <= 7; ++j) c.fmin[j] = kFmin[j];
  // A background mean that is not a number counts as a background.
  const bool with_background = mub != 0;
  if (with_background) {
    fbkg[0] = 0;
    fbkg[N + 1] = 1;
    for (std::int64_t i = 0; i <= N + 1; ++i) {
      c.fsig[i] = fsig[i];
      c.fbkg[i] = fbkg[i];
    }
  }

  if (CL < 0.8 || CL > 0.995) stop_with({CL, " is out of the permissible confidence level range."});
  if (If < 1 || If > 7) stop_with({If, " is out of the permissible value selecting fmin."});

  Iflag = 0;
  if (N == 0) {
    upperlimcom.Endpoints[1] = 0;
    upperlimcom.Endpoints[2] = 0;
    return std::log(1 / (1 - CL));
  }

  // Without background the widths do not depend on the trial mean: compute
  // them once here; with one, fup computes them at each evaluation.
  if (!with_background) interval_widths(fsig, N, c.f);

  detail::FirstEstimate estimate;
  if (!with_background) estimate = detail::first_estimate(CL, If, N, kFmin, Iflag);
  // The estimate inverts the large-mean level relation and cannot see where
  // fup jumps: close to a cut the root search decides.
  if (estimate.converged && detail::near_a_cut(estimate.total_mean)) estimate.converged = false;

  double X0;
  double trace_mean;  // the total mean found, before the further roots are considered
  std::int64_t best_status;
  bool moved = false;  // the largest root is not the plain search's
  detail::FurtherRoots further;
  if (estimate.converged) {
    X0 = estimate.total_mean;
    trace_mean = X0;
    best_status = estimate.best_status;
  } else {
    best_status = 0;
    const detail::RootSearch search = detail::root_search(CL, If, N, mub, Iflag);
    if (search.zero_limit) return 0;
    further = detail::scan_further_roots(CL, search.total_mean);
    const detail::LargestRootResult largest = detail::settle_largest_root(search, further, Iflag);
    X0 = largest.total_mean;
    trace_mean = largest.from_scan ? search.total_mean : X0;
    moved = largest.moved;
  }

  double result = X0 - mub;
  if (further.found >= 2) {
    // The limit is the largest root (settle_largest_root), which takes the
    // place of the scan's third further root; the first two and the flag
    // tell the caller that fup changes sign more than once.
    upperlimcom.ExtraRoots[1] = further.roots[1] - mub;
    upperlimcom.ExtraRoots[2] = further.roots[2] - mub;
    Iflag += 256;
  }
  Iflag += 16 * best_status;
  if (moved) Iflag += 512;

  const double fhigh = locate_endpoints(N, fsig);

  if (detail::upperlim_debug) {
    // Without a first estimate there is no interval of one: its width and y
    // are written as 0.
    static const records::Format trace(
        "('N, m, mu, f(m), y_vs_CLf(CMax,f(m)), fhigh, Endpoints', 2I5,F12.2,3F9.5,2I6)");
    records::TextOutput::standard_output().write(
        trace, {N, c.mmax, trace_mean, estimate.width, estimate.y, fhigh, upperlimcom.Endpoints[1],
                upperlimcom.Endpoints[2]});
  }
  return result;
}

}  // namespace uplim
