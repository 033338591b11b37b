// The objective whose zero is the upper limit: the largest confidence level
// among the intervals of a trial mean, minus the threshold that the confidence
// level demands at that mean.
#include <cmath>

#include "core/warnings.hpp"
#include "limit/search_state.hpp"
#include "limit/status_words.hpp"
#include "limit/widest_level.hpp"
#include "uplim/interval_widths.hpp"

namespace uplim::detail {

ObjectiveValue evaluate_objective(SearchState& c, double mu, std::int64_t I) {
  ++c.evaluations;
  if (I == 1) c.ncalls = 0;

  double CMax = 0;
  const double T = cmax_threshold(c.tables.thresholds(), c.CL, c.If, mu);
  // A background mean that is not a number counts as a background.
  const bool with_background = c.mub != 0;
  const double s = with_background ? c.mub / mu : 0;  // background share of the trial mean
  // Where the widest mixed intervals lay at the previous trial mean: the
  // first candidates at this one. Bound at every evaluation, which checks the
  // order of the events once (O(N)) and so never relies on the arrays being
  // unchanged since an earlier evaluation.
  MixedWidthsWorkspace* const widths = with_background ? c.widths : nullptr;
  if (widths) widths->bind(c.fsig, c.fbkg, c.N);

  const LevelLoop loop = largest_level(
      c.tables, c.N, mu, c.mucutf,
      [&](std::int64_t m) {
        if (widths) {
          c.f[m] = widest_mixed_interval(c.fsig, c.fbkg, s, c.N, m, *widths);
        } else if (with_background) {
          c.f[m] = widest_mixed_interval(c.fsig, c.fbkg, s, c.N, m);
        }
        return c.f[m];
      },
      [&](double fm) { return fm > c.fmin[c.If]; }, PlainLevel(c.tables),
      [&](std::int64_t m, double, double C) {
        if (m <= 9) c.Csave[m] = C;
        if (C > CMax) {
          CMax = C;
          c.mmax = m;
        }
      },
      c.status);
  if (loop == LevelLoop::level_failed) {
    // The level could not be computed: the evaluation is void, and the
    // status 5 tells UpperLim so after its root search.
    c.status = kObjectiveVoid;
    return {0, CMax, T};
  }
  const double result = CMax - T;

  if (Warnings* w = active_warnings()) {
    w->objective_evaluated({mu, I, c.ncalls, c.mmax, c.f, CMax, result, c.mub});
  }
  ++c.ncalls;
  if (I == 3) c.closing[c.closings++ % 4] = {mu, CMax, T, c.mmax};
  return {result, CMax, T};
}

}  // namespace uplim::detail
