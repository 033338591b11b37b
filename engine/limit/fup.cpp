// The objective whose zero is the upper limit: the largest confidence level
// among the intervals of a trial mean, minus the threshold that the confidence
// level demands at that mean.
#include <cmath>

#include "diagnostics/warnings.hpp"
#include "limit/search_state.hpp"
#include "limit/status_words.hpp"
#include "limit/widest_level.hpp"
#include "uplim/interval_widths.hpp"

namespace uplim::detail {

ObjectiveValue evaluate_objective(SearchState& c, double mu, std::int64_t I, Need need) {
  ++c.evaluations;
  if (I == 1) c.ncalls = 0;

  double CMax = 0;
  const double T = cmax_threshold(c.tables.thresholds(), c.CL, c.If, mu);
  // A caller that needs only the sign of CMax - T (the scan for further
  // roots) lets the loop skip what cannot change it:
  // - a level that cannot exceed T: conf_lev_or_bound with the floor T gives
  //   a bound below T in its place, without the interpolation;
  // - every level after the first one above T: CMax ends above T.
  // The partial CMax is then above T exactly when CMax is, and equal to T
  // exactly when CMax is (no level above T, one at T, the bounds below it),
  // so CMax - T of the partial CMax has the sign of fup and is 0 with it.
  // With T >= 0.5 either difference is 0 or at least 2^-54 in magnitude (a
  // level of at least T / 2 is a multiple of 2^-54 and the difference is
  // exact; any other is at least T / 2 away), so the scan's product of two
  // values does not underflow and has the same sign as with the full ones.
  // Levels exist below the mean cut only (the large-mean levels are not
  // bounded here), and no level can be refused at a mean that is a positive
  // number (the widths of checked events are numbers). mmax is the partial
  // argmax: the state marks it uncertain. With a warnings printer installed
  // the loop ends early only where every later count takes GAMDIS's power
  // series (m + 1 > mu + 0.25, its own test), which at a mean of at most 12
  // always converges (a term is below 12^n / n! < 1e-5 of the sum, which is
  // at least 1, within 45 terms), so no skipped GAMDIS could have printed a
  // line; the levels skipped otherwise are such (see BoundedLevel) or have
  // their GAMDIS computed.
  const bool sign_only =
      need == Need::sign && c.sign_evaluations && mu > 0 && mu <= c.mucutf && T >= 0.5;
  if (sign_only) c.mmax_uncertain = true;
  // A background mean that is not a number counts as a background.
  const bool with_background = c.mub != 0;
  const double s = with_background ? c.mub / mu : 0;  // background share of the trial mean
  // On several threads every m's mixed width is found first, each thread
  // with its workspace (a sign-only evaluation, which may stop early, takes
  // them in turn); above the mean cut, where every level is the large-mean
  // table's, a pure function of m, f(m) and mu, the threads find the levels
  // too, and the loop below takes them in the order of m as it would have
  // computed them, status included.
  const bool threaded =
      with_background && c.threads > 1 && c.thread_widths != nullptr && !sign_only;
  const bool levels_ahead = threaded && c.thread_levels != nullptr && !(mu <= c.mucutf);
  if (levels_ahead) {
    const LargeMeanLevelTable& large = c.tables.large_mean_levels();
    mixed_interval_widths(
        c.fsig, c.fbkg, s, c.N, c.f, {c.thread_widths, c.threads}, [&](std::int64_t m, double fm) {
          // As largest_level forms the deviation.
          const double y = (static_cast<double>(m) - fm * mu) / std::sqrt(fm * mu);
          c.thread_levels[m] = cinf(large, y, fm, c.thread_level_status[m]);
        });
  } else if (threaded) {
    mixed_interval_widths(c.fsig, c.fbkg, s, c.N, c.f, {c.thread_widths, c.threads});
  }
  // Where the widest mixed intervals lay at the previous trial mean: the
  // first candidates at this one. Bound at every evaluation, which checks the
  // order of the events once (O(N)) and so never relies on the arrays being
  // unchanged since an earlier evaluation.
  MixedWidthsWorkspace* const widths = with_background && !threaded ? c.widths : nullptr;
  if (widths) widths->bind(c.fsig, c.fbkg, c.N);

  const bool quiet = sign_only && active_warnings() == nullptr;
  const auto take = [&](std::int64_t m, double, double C) {
    if (m <= 9) c.Csave[m] = C;
    if (C > CMax) {
      CMax = C;
      c.mmax = m;
    }
    return sign_only && CMax > T && (quiet || (mu <= 12 && static_cast<double>(m) + 2 > mu + 0.25));
  };
  const auto loop_over_counts = [&](auto&& level) {
    return largest_level(
        c.tables, c.N, mu, c.mucutf,
        [&](std::int64_t m) {
          if (widths) {
            c.f[m] = widest_mixed_interval(c.fsig, c.fbkg, s, c.N, m, *widths);
          } else if (with_background && !threaded) {
            c.f[m] = widest_mixed_interval(c.fsig, c.fbkg, s, c.N, m);
          }
          return c.f[m];
        },
        [&](double fm) { return fm > c.fmin[c.If]; }, level, take, c.status);
  };
  // The loop of largest_level above the mean cut, on the levels found beside
  // the widths (take ends nothing here: no sign-only evaluation is threaded).
  const auto loop_over_found_levels = [&] {
    for (std::int64_t m = 0; m <= c.N; ++m) {
      const double fm = c.f[m];
      if (!(fm > c.fmin[c.If])) continue;
      c.status = c.thread_level_status[m];
      take(m, fm, c.thread_levels[m]);
      if (fm >= 1) break;
    }
    return LevelLoop::done;
  };
  const LevelLoop loop = levels_ahead ? loop_over_found_levels()
                         : sign_only  ? loop_over_counts(BoundedLevel(c.tables, T))
                                      : loop_over_counts(PlainLevel(c.tables));
  // A full evaluation with a level above 0 sets mmax itself.
  if (!sign_only && CMax > 0) c.mmax_uncertain = false;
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
