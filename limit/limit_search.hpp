// The search for the limit inside UpperLim: the root search of fup between the
// zero-event limit and a bound above any plausible limit, and the scan of small
// means for further sign changes of fup.
#pragma once

#include <cstdint>

#include "limit/search_state.hpp"

namespace uplim::detail {

struct RootSearch {
  bool zero_limit = false;  // background alone already excludes every signal: the limit is 0
  double total_mean = 0;    // the zero found (X0); 0 when the root finder failed
};

// Stores N, CL and If in the state and solves fup(mu) = 0. Adds 192 to Iflag for
// the zero limit, 64 for a failed root search.
RootSearch root_search(SearchState& s, const double& CL, const std::int64_t& If,
                       const std::int64_t& N, const double& mub, std::int64_t& Iflag);

struct FurtherRoots {
  double roots[4] = {0, -1, -1, -1};  // roots[1..3], total means; -1 where none was found
  std::int64_t found = 0;
};

// Scans fup upward from just below X0 over small means, where it may change
// sign more than once, and solves for up to three further roots. Runs only for
// 2.5 < X0 < max(12, 15 CL - 1.5).
FurtherRoots scan_further_roots(SearchState& s, const double& CL, const double& X0);

}  // namespace uplim::detail
