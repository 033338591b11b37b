// The examination of the bracket above the root that the search returned, up
// to the mean cut: the objective need not rise steadily there (a threshold
// interpolated linearly between nodes can run above a level that is concave
// in the mean, and the level routines switch parabolas as x = f mu passes a
// node), so the limit can be a larger sign change than the one the search
// found. The walk goes down from the top on a grid, skips every stretch where
// a proven bound keeps the objective above 0, and evaluates the grid points of
// the others; the first point from the top at which the objective is <= 0
// holds the largest sign change on the grid just above it. The proof of the
// bound is in docs/solver.md ("The largest root above the search's").
#pragma once

#include <cstdint>

#include "limit/search_state.hpp"

namespace uplim::detail {

/// The grid step of the walk, that of the scan of small means.
inline constexpr double kWalkStep = 0.01;

struct WalkResult {
  bool moved = false;          // a larger sign change was found; total_mean is its root
  double total_mean = 0;       // the root of that sign change
  std::int64_t evaluated = 0;  // grid points evaluated (the root finder's not counted)
};

/// A lower bound of CMax on [p, q] (q at most the mean cut): the level of
/// the interval at which the loop over counts ends, the first count from
/// `first_count` to `last_count` whose widest interval covers the whole range,
/// is GAMDIS(mu, m + 1) or a table's second level. -1 when no bound is proven.
double cmax_floor(const TableSource& tables, std::int64_t first_count, std::int64_t last_count,
                  double p, double q);

/// A lower bound on [p, q] (q at most the mean cut) of the level of count m
/// for an interval with x = f mu + shift (a fixed width f: shift 0), or -1:
/// within one cell of
/// the level table, where every comparison of the level routine's node
/// choice keeps its side, the chosen parabola bounded with the exact ranges
/// of its differences (each convex or concave in ln mu).
double count_level_floor(const TableSource& tables, std::int64_t m, double f, double shift,
                         double p, double q);

/// An upper bound of the threshold of CMax on [p, q] (q at most the mean
/// cut): the threshold is piecewise linear in the mean (or in its log) between
/// the nodes of its tables, so its largest value on [p, q] is at p, q or a node
/// between them.
double threshold_ceiling(const TableSource& tables, double CL, std::int64_t If, double p, double q);

/// Bounds on [p, q] (q at most the mean cut) of the level of count m at
/// x = f mu + shift, for f in [0, 1] (a fixed width f: shift 0; a mixed
/// interval of one start: its signal width, and the background mean times
/// the difference of its widths): within one cell of the table that
/// serves it, the joined ranges of every parabola the level routine can
/// choose there (lo -1 where none is proven); the upper bound falls back
/// on the level at x = mu, to which the routine clips, or a cell's second
/// level (HUGE_VAL where GAMDIS fails).
struct ScanLevelBounds {
  double lo, hi;
};
ScanLevelBounds scan_level_bounds(const TableSource& tables, std::int64_t m, double f, double shift,
                                  double p, double q);

/// An upper bound on [p, q] of the computed level at x = mu of count m,
/// GAMDIS(mu, m + 1): GAMDIS(q, m + 1) and the margin of its error. It bounds
/// every larger count's too (P(m + 1, mu) falls with m).
double level_at_full_ceiling(std::int64_t m, double q);

/// Whether `level` > threshold_ceiling(tables, CL, If, p, q), the same
/// decision, ending at the first node whose threshold reaches the level.
bool threshold_stays_below(const TableSource& tables, double CL, std::int64_t If, double p,
                           double q, double level);

/// Bounds of the threshold of CMax on [p, q], from the rows of the fine
/// table directly where it alone serves (else threshold_floor and
/// threshold_ceiling).
struct ThresholdRange {
  double lo, hi;
};
ThresholdRange threshold_range(const TableSource& tables, double CL, std::int64_t If, double p,
                               double q);

/// A lower bound of the threshold of CMax on [p, q]: its least value at p,
/// q or a node between them.
double threshold_floor(const TableSource& tables, double CL, std::int64_t If, double p, double q);

/// Walks from min(upper, the mean cut) down to `root` with sign-only
/// evaluations of the state's objective (without background, s.f holds the
/// widths) and, where it finds a point at or below 0 under a point above it,
/// solves for the root between them. The state is left as its last
/// evaluation leaves it.
WalkResult walk_down_for_larger_root(SearchState& s, double root, double upper);

}  // namespace uplim::detail
