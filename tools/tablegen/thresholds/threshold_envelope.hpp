// Node values that keep the reader's linear interpolation in the mean at or
// above the quantile of CMax between the nodes, not only at them.
//
// Where the quantile of CMax sits on an atom (the experiments with n events
// whose deciding interval is the whole range all have CMax = P(N > n; mu)),
// it follows that atom's curve, which is concave in mu. When the atom moves
// on (the experiments below it reach the level), the quantile stays just
// below the value the atom had: a rise along the curve, then a flat stretch.
// A chord between two nodes lies below both shapes, by up to 1e-5 for a
// whole interval on one atom and by several 1e-4 where the atom leaves the
// quantile inside the interval; every experiment on the atom is then
// excluded at its true mean. So the quantile is simulated at sub-means
// between the nodes too (the same experiments, cut at each mean), the
// quantile between those samples is bounded from their values and the
// atoms' curves, and each node is raised, in steps of the printed grid, just
// enough that both chords through it lie above that bound.
//
// Between two samples i and i + 1 the bound R(mu) is the largest of
// - the straight line between the two quantiles (the quantile off the atoms
//   moves smoothly: the experiments are nested from one mean to the next);
// - for each atom that meets the quantile between them, rising through it
//   (at or below it at i, at or above it at i + 1), the atom's curve, up to
//   the quantile at i + 1 (plus its change to i + 2 and one grid step) when
//   the atom is above the quantile at i + 1, in full when it is on it;
// - for an atom that meets it falling (the quantile rising faster, rare),
//   the larger of the two quantiles.
// docs/validation.md ("Thresholds between the nodes") shows the effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace uplim::tablegen::thresholds {

/// The level of the atom of n events at mean mu: the level that the
/// objective gives the whole range holding n events, GAMDIS(mu, n + 1).
double atom_level(std::int64_t n, double mu);

/// The quantile of one column and level along the mean axis: at the sample
/// means, ascending, in grid steps (already rounded up). nodes[b] is the
/// sample index of node b; the samples between two nodes are that
/// interval's sub-means.
struct QuantilePath {
  std::vector<double> means;
  std::vector<std::int64_t> steps;
  std::vector<std::size_t> nodes;
};

/// What the envelope did to one path.
struct EnvelopeStats {
  std::int64_t raised_nodes = 0;      // nodes whose value went up
  std::int64_t largest_raise = 0;     // in grid steps
  std::int64_t total_raise = 0;       // sum over nodes, in grid steps
  std::int64_t falling_meetings = 0;  // atoms met falling (bounded by the larger quantile)
};

/// Points per stretch between two samples at which the bound is required.
inline constexpr int kPointsPerStretch = 16;

/// The node values (grid steps) for the path: each node's quantile, raised
/// where needed so that, over each of the first `intervals` intervals, the
/// chord between its two nodes is at or above the bound described at the top
/// of this file (at the samples and at kPointsPerStretch points between
/// consecutive samples). Of the raises that satisfy an interval the one with
/// the least sum (the least average excess over the interval) is taken, and
/// each node gets the larger raise of its two intervals.
std::vector<std::int64_t> envelope_nodes(const QuantilePath& path, std::size_t intervals,
                                         EnvelopeStats* stats = nullptr);

/// The least integer raises (r0, r1) >= 0 of the two ends of a chord with the
/// least sum r0 + r1 (then the least larger one) such that
/// (1 - s) r0 + s r1 >= deficit for every requirement (s in [0, 1]).
struct Raise {
  std::int64_t left = 0;
  std::int64_t right = 0;
};
struct Requirement {
  double s;
  double deficit;  // in grid steps
};
Raise least_raise(const std::vector<Requirement>& requirements);

}  // namespace uplim::tablegen::thresholds
