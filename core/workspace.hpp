// The scratch memory of one limit computation, and the request checks that
// upper_limit and Objective share.
#pragma once

#include <cstdint>
#include <vector>

#include "limit/search_state.hpp"
#include "uplim/core/limit.hpp"
#include "uplim/core/table_set.hpp"
#include "uplim/interval_widths.hpp"

namespace uplim {

struct LimitWorkspace::Buffers {
  std::vector<double> fsig, fbkg, f;  // fsig[0..N+1], fbkg[0..N+1], f[0..N]
  // With a background: the widest mixed intervals of one trial mean, the
  // first candidates of the next (and of the next call on this workspace).
  MixedWidthsWorkspace widths;
  // With a background and several threads: one workspace for each.
  std::vector<MixedWidthsWorkspace> thread_widths;
  std::vector<double> thread_levels;  // [0..N]: the large-mean levels found beside them
  std::vector<std::int64_t> thread_level_status;
};

namespace detail {

/// Throws as upper_limit does for a request outside its domain; returns the
/// width selector.
std::int64_t check_request(const LimitRequest& r);
/// Copies the events with their end markers into the buffers.
void fill_buffers(const LimitRequest& r, LimitWorkspace::Buffers& b);

/// The fields of fupcom and upperlimcom that one computation of the core
/// works on, other than the event and width arrays of the buffers.
struct SearchFields {
  std::int64_t N = 0;
  double CL = 0;
  std::int64_t If = 0;
  double mucutf = 54.5;
  std::int64_t ncalls = 0, status = 0;
  double mub = 0;
  double Csave[10] = {};
  std::int64_t mmax = 0;
  std::int64_t endpoints[3] = {};
  double extra_roots[3] = {};
};

/// The search state of upper_limit and Objective: the fields, the buffers
/// filled for the request (fill_buffers) and the tables; with a background
/// the buffers' widths workspace holds the widest intervals between
/// evaluations.
SearchState make_search_state(const TableSet& tables, LimitWorkspace::Buffers& b,
                              SearchFields& fields);

/// How upper_limit examines the small means. `bounded` passes over the
/// steps of the scan whose sign a bound proves (upper_limit's own way);
/// `stepwise` evaluates every step, as UpperLim does. Every field of the
/// result but `evaluations` is the same either way (the tests compare them).
enum class SmallMeanScan { bounded, stepwise };

/// upper_limit with the scan of small means chosen.
LimitResult upper_limit_with(const TableSet& tables, const LimitRequest& request,
                             LimitWorkspace& workspace, SmallMeanScan scan);

}  // namespace detail
}  // namespace uplim
