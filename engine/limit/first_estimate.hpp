// The first estimate of the limit for many events without background: the
// y_vs_CLf relation inverted interval by interval, iterated on the trial mean.
#pragma once

#include <cstdint>

#include "limit/search_state.hpp"

namespace uplim::detail {

struct FirstEstimate {
  bool converged = false;
  double total_mean = 0;         // the converged estimate (X0 of the search)
  std::int64_t best_status = 0;  // y_vs_CLf's status for the interval of the estimate
  // Width and y of the interval that gave the latest best estimate, for the
  // trace line; 0 while no interval has given one.
  double width = 0;
  double y = 0;
};

// Runs the estimate on the widths s.f (m = 0..N), with UpperLim's own table
// `fmin`. Adds 1, 4 and 8 to Iflag as the passes find, and sets s.mmax to the
// interval of each new best estimate.
FirstEstimate first_estimate(SearchState& s, const double& CL, const std::int64_t& If,
                             const std::int64_t& N, const double fmin[], std::int64_t& Iflag);

/// What the last first estimate on this thread computed from its widths for
/// the counts whose width is above the smallest width and in [0.01, 1]:
/// 1 - 0.3 ln f(m) and 1.7 ln f(m), the terms of the large-mean level's
/// transformed deviation (cinf_transformed), by the same expressions. Null
/// pointers unless that estimate prepared them for the widths f[0..N] with
/// this smallest width.
struct EstimateColumns {
  const double* scale = nullptr;
  const double* shift = nullptr;
  const char* from_table = nullptr;
};
EstimateColumns estimate_columns(const double f[], std::int64_t N, double fmin);

}  // namespace uplim::detail
