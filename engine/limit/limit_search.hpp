// The search for the limit inside UpperLim: the root search of fup between the
// zero-event limit and a bound above any plausible limit, the scan of small
// means for further sign changes of fup, and the choice of the largest root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "limit/search_state.hpp"

namespace uplim::detail {

/// The single-precision value of 0.0001, the relative tolerance of the search.
inline constexpr double kSearchEps = 9.999999747378752e-05;
/// Counted function calls allowed to one root search.
inline constexpr std::int32_t kSearchMaxCalls = 500;

struct RootSearch {
  bool zero_limit = false;      // background alone already excludes every signal: the limit is 0
  double total_mean = 0;        // the zero found (X0); 0 when the root finder failed
  double lower = 0, upper = 0;  // the bracket
  bool searched = false;        // the search succeeded (no 64)
  bool upper_checked = false;   // the root finder saw a sign change, so fup(upper) >= 0
};

// The means at which fup can jump, ascending: where the level and threshold
// routines change tables, read from the loaded threshold tables.
struct ObjectiveCuts {
  double means[3] = {};
  std::size_t count = 0;
};
ObjectiveCuts objective_cuts(const TableSource& tables, double mucutf);

// Whether a total mean lies within a relative 1e-3 of a cut of fup.
bool near_a_cut(const TableSource& tables, double mucutf, double total_mean);

// Stores N, CL and If in the state and solves fup(mu) = 0. Without
// background, fup at or above 0 at the lower end makes the lower end the
// root. Adds 192 to Iflag for the zero limit, 64 for a failed root search.
RootSearch root_search(SearchState& s, const double& CL, const std::int64_t& If,
                       const std::int64_t& N, const double& mub, std::int64_t& Iflag);

struct FurtherRoots {
  double roots[4] = {0, -1, -1, -1};  // roots[1..3], total means; -1 where none was found
  std::int64_t found = 0;
  double end = 0;        // the last mean of the scan, where it stopped
  double end_value = 0;  // fup there
};

// Scans fup upward from just below X0 over small means, where it may change
// sign more than once, and solves for up to three further roots. Runs only for
// 2.5 < X0 < max(12, 15 CL - 1.5).
FurtherRoots scan_further_roots(SearchState& s, const double& CL, const double& X0);

struct LargestRootResult {
  double total_mean = 0;   // the limit as a total mean
  bool from_scan = false;  // it is the scan's third further root
  bool moved = false;      // it is not the root the plain search and scan give (Iflag 512)
};

// The limit is the largest total mean at which fup changes from <= 0 to > 0
// in the bracket. From the root search and the scan: the scan's third root
// unless the root search found one clearly above it; the root above the scan
// when the scan ends below 0 after two roots; then, at every cut of fup above
// the root, a jump or a rise above it (largest_root.hpp). The state keeps
// what the search left unless the root moved. Adds 64 to Iflag if a root
// search above a cut fails.
LargestRootResult settle_largest_root(SearchState& s, const RootSearch& search,
                                      const FurtherRoots& further, std::int64_t& Iflag);

}  // namespace uplim::detail
