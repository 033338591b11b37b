// Which tables a limit search reads, from the request alone.
//
// Every evaluation of the objective lies in the search bracket [A, B] of the
// total mean, A = max(mub, ln(1/(1 - CL))) and B = N + 4 sqrt(N) + 5: the
// root finder, the check of the cuts above the root (cuts inside the
// bracket only) and the scan of small means (below 15 CL - 1.5 or 12) stay
// in it, and so does the evaluation at the limit found. Levels come from
// Cinf (ymintable.txt) only above the mean cut of 54.5, so a bracket below
// the cut needs no ymintable.txt. The first estimate, the only reader of
// y_vs_CLf.txt, runs without background and starts at the mean N, where it
// gives up below the cut at once. The thresholds and both finite-mean level
// tables are always loaded: every bracket of a search meets them.
#include <cmath>

#include "uplim/core/limit.hpp"

namespace uplim {

TableParts tables_for(const LimitRequest& request) {
  // The cut of the search's objective between the finite-mean level tables
  // and Cinf (and between CMaxfLow.txt and the blocks of CMaxf.txt).
  constexpr double kMeanCut = 54.5;
  const auto N = static_cast<double>(request.fractions.size());
  const double mub = request.background_mean;
  TableParts parts = TableParts::thresholds | TableParts::levels | TableParts::fine_levels;
  if (mub == 0 && N >= kMeanCut) parts = parts | TableParts::deviation_relation;
  // As the search computes its bracket; a background or CL that is not a
  // number fails the comparisons and keeps every table.
  const double B = std::sqrt(N) * 4 + N + 5;
  const double zero_event_limit = std::log(1 / (1 - request.cl));
  const double A = mub > zero_event_limit ? mub : zero_event_limit;
  if (!(B <= kMeanCut && A <= kMeanCut && mub >= 0)) {
    parts = parts | TableParts::large_mean_levels;
  }
  return parts;
}

}  // namespace uplim
