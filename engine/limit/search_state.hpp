// The state that the limit search and its objective share: the fields of
// fupcom, by reference. The faithful UpperLim and fup bind it to fupcom and
// upperlimcom; the core's upper_limit binds it to memory of its own call.
#pragma once

#include <cstdint>

#include "tables/table_data.hpp"
#include "uplim/interval_widths.hpp"

namespace uplim::detail {

struct SearchState {
  double* f;           // f[0..N], the widths
  const double* fsig;  // fsig[0..N+1] with the end markers (read with background)
  const double* fbkg;  // fbkg[0..N+1] (read with background)
  std::int64_t& N;
  double& CL;
  std::int64_t& If;
  double& mucutf;
  std::int64_t& ncalls;
  std::int64_t& status;
  double& mub;
  const double* fmin;  // fmin[1..7]
  double* Csave;       // Csave[0..9]
  std::int64_t& mmax;
  std::int64_t* Endpoints;  // [1..2]
  double* ExtraRoots;       // [1..2]
  const TableSource& tables;
  std::int64_t evaluations = 0;  // every evaluation of the objective, counted or not
  // The root finder's closing evaluations (I = 3), at the zeros it accepts:
  // the objective's parts there, so that the result need not evaluate again.
  struct Closing {
    double mu, cmax, threshold;
    std::int64_t mmax;
  };
  Closing closing[4] = {};
  int closings = 0;
  // With a background: what one evaluation's mixed widths leave for the
  // next (the widest intervals of the previous trial mean), or none.
  MixedWidthsWorkspace* widths = nullptr;
  // Threads for the widths of all m (1: the calling thread alone); with a
  // background, thread_widths holds one workspace for each.
  unsigned threads = 1;
  MixedWidthsWorkspace* thread_widths = nullptr;
  // With them, room for the large-mean level of every m and its status,
  // found beside the widths (levels[0..N], level_status[0..N]).
  double* thread_levels = nullptr;
  std::int64_t* thread_level_status = nullptr;
  // Set by an entry point for which a sign-only evaluation (Need::sign) may
  // skip the levels that cannot change the sign: the state it leaves is
  // observed only through mmax (below), or is overwritten by the next full
  // evaluation (Csave, status; the widths without a background), and no
  // trace line is printed.
  bool sign_evaluations = false;
  // Set by the core's entry point: the scan of small means may pass over
  // steps at which a bound proves the sign of the objective (the steps'
  // evaluations are then not made, so neither are their trace lines nor
  // what they leave in the state; the scan's last step always is).
  bool bounded_scan = false;
  // A sign-only evaluation left mmax, and no full evaluation with a level
  // above 0 has set it since: mmax may differ from what full evaluations
  // would have left, and the entry point must not report it.
  bool mmax_uncertain = false;
};

/// What the caller of an evaluation needs.
enum class Need {
  value,  // the objective and everything it leaves in the state
  sign,   // only whether the objective is below, at or above 0
};

/// One evaluation of the objective, with its parts.
struct ObjectiveValue {
  double value;  // cmax - threshold, or 0 when a level failed
  double cmax;
  double threshold;
};

/// fup at total mean mu with call indicator I. With Need::sign, where the
/// state allows it, `value` has the sign of fup (and is 0 where fup is 0),
/// not necessarily its value; see limit/fup.cpp.
ObjectiveValue evaluate_objective(SearchState& s, double mu, std::int64_t I,
                                  Need need = Need::value);
inline double objective(SearchState& s, double mu, std::int64_t I) {
  return evaluate_objective(s, mu, I).value;
}

/// What UpperLim returns beyond Iflag, and what the search found on the way.
struct SearchOutcome {
  double result = 0;        // UpperLim's return value
  double X0 = 0;            // the zero found or the converged estimate
  double total_mean = 0;    // the total mean of the result (X0, or the third further root)
  bool zero_limit = false;  // the early zero result
  bool first_estimate = false;
  double estimate_width = 0;  // of the first estimate's interval, for the trace
  double estimate_y = 0;
  double fhigh = -1;  // width of the deciding interval, -1 if none
  std::int64_t further_found = 0;
  double further_roots[4] = {0, -1, -1, -1};  // total means
};

/// UpperLim after its argument checks: with fupcom's fields set as UpperLim
/// sets them (mucutf, mub, fmin, the copies fsig and fbkg with background)
/// and fsig[0..N+1] with its end markers, computes the limit, sets Iflag and
/// the endpoints, and returns the outcome.
SearchOutcome search_limit(SearchState& s, const double& CL, const std::int64_t& If,
                           const std::int64_t& N, const double fsig[], const double& mub,
                           std::int64_t& Iflag);

}  // namespace uplim::detail
