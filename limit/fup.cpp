// The objective whose zero is the upper limit: the largest confidence level
// among the intervals of a trial mean, minus the threshold that the confidence
// level demands at that mean.
#include <cmath>

#include "trace_switches.hpp"
#include "uplim/interval_widths.hpp"
#include "uplim/limit.hpp"
#include "uplim/records.hpp"
#include "uplim/tables.hpp"

namespace uplim {
namespace {

// Result of the evaluation at which ncalls was 0, for the trace only.
double fupsave = 0;

// Where the widest mixed intervals lay at the previous trial mean: the first
// candidates at the next one. Bound again at every evaluation, which checks
// the order of the events once (O(N)) and so never relies on fupcom's arrays
// being unchanged since an earlier call.
MixedWidthsWorkspace widths_workspace;

}  // namespace

double fup(const double& mu, const std::int64_t& I) {
  FupCom& c = fupcom;
  if (I == 1) c.ncalls = 0;

  double CMax = 0;
  const double T = CMaxinf(c.CL, c.If, mu);
  // A background mean that is not a number counts as a background.
  const bool with_background = c.mub != 0;
  const double s = with_background ? c.mub / mu : 0;  // background share of the trial mean
  if (with_background) widths_workspace.bind(c.fsig, c.fbkg, c.N);

  for (std::int64_t m = 0; m <= c.N; ++m) {
    if (with_background)
      c.f[m] = widest_mixed_interval(c.fsig, c.fbkg, s, c.N, m, widths_workspace);
    if (c.f[m] > c.fmin[c.If]) {
      double C;
      if (mu <= c.mucutf) {
        const double x = c.f[m] * mu;
        C = ConfLevNew(m, x, mu, c.status);
        if (c.status == 2) {
          // The level could not be computed: the evaluation is void, and the
          // status 5 tells UpperLim so after its root search.
          c.status = 5;
          return 0;
        }
      } else {
        // Means above the cut, or a mean that is not a number.
        const double y = (static_cast<double>(m) - c.f[m] * mu) / std::sqrt(c.f[m] * mu);
        C = Cinf(y, c.f[m], c.status);
      }
      if (m <= 9) c.Csave[m] = C;
      if (C > CMax) {
        CMax = C;
        c.mmax = m;
      }
      // An interval covering the whole range: no larger m can hold a wider one.
      if (c.f[m] >= 1) break;
    }
  }
  const double result = CMax - T;

  if (detail::fup_debug2) {
    records::TextOutput& out = records::TextOutput::standard_output();
    if (I == 3)
      out.write_list({"ncalls, mmax, f(mmax), CMax:", c.ncalls, c.mmax, c.f[c.mmax], CMax});
    if (c.ncalls == 0) fupsave = result;
    // The first two evaluations of a root search are those at the ends of its
    // bracket; equal signs there make the root finder fail.
    if (c.ncalls == 1 && fupsave * result > 0) {
      out.write_list({"RZERO will fail: ", mu, c.mub, CMax, c.mmax});
    }
  }
  ++c.ncalls;
  return result;
}

}  // namespace uplim
