// Prepared interpolation nodes of ConfLev and ConfLevNew.
//
// The level of an interval depends on (m, x, mu). Everything that does not
// depend on x - the choice of table, the grid cell, the log-mean
// interpolation of every node, the level at x = mu - can be done once per
// (m, mu) and then reused for any number of x. The plain ConfLev and
// ConfLevNew calls run the same code, so the two ways give bit-identical
// results and statuses for every (m, mu, x), early returns included.
#pragma once

#include <cstdint>

namespace uplim {

/// What ConfLev or ConfLevNew computes for one (m, mu), ready to be evaluated
/// at any x. A self-contained copy: it does not refer to the tables, so it
/// stays valid (and unchanged) after a reload; it then describes the tables
/// as they were when it was prepared.
struct ConfLevNodes {
  enum class Kind : std::int32_t {
    invalid,  ///< negative or not-a-number m or mu: -1, status 2 for every x
    fixed,    ///< outside the table: fixed_level with fixed_status inside (0, mu]
    nodes,    ///< interpolation between the nodes X[1..n+1], Y[1..n+1]
  };
  Kind kind;
  double mu;                  ///< the mean prepared for
  double x_above;             ///< 1.00001 mu: any larger x gives 1
  double x_full;              ///< 0.99999 mu: any larger x gives cfull
  double fixed_level;         ///< kind fixed: the result for 0 < x <= x_above
  std::int64_t fixed_status;  ///< kind fixed: its status (1)
  double cfull;               ///< kind nodes: the level at x = mu
  std::int64_t n;             ///< kind nodes: table nodes; node n + 1 is (mu, cfull)
  double X[46];               ///< X[1..n+1], expected counts of the nodes
  double Y[46];               ///< Y[1..n+1], their levels
};

/// Prepares the nodes that ConfLevNew(m, x, mu, status) uses for every x,
/// including the hand-over to ConfLev for mu > 12, m > 5 or the fine table
/// switched off. Loads the tables on first use exactly as the plain call
/// does (CLtableNew.txt on the first call, CLtable.txt when a case is handed
/// over). Calls GAMDIS at most once.
///
///     uplim::ConfLevNodes nodes;
///     uplim::PrepareConfLevNew(m, mu, nodes);
///     for (double x : widths_times_mu) {
///       std::int64_t status;
///       double c = uplim::EvaluateConfLev(nodes, x, status);  // == ConfLevNew(m, x, mu, status)
///     }
void PrepareConfLevNew(const std::int64_t& m, const double& mu, ConfLevNodes& nodes);

/// As PrepareConfLevNew, for ConfLev(m, x, mu, status) and its table alone.
void PrepareConfLev(const std::int64_t& m, const double& mu, ConfLevNodes& nodes);

/// The level at x from prepared nodes: the result and status of the plain
/// call for the (m, mu) that the nodes were prepared for. Reads no table and
/// allocates nothing.
double EvaluateConfLev(const ConfLevNodes& nodes, const double& x, std::int64_t& status);

}  // namespace uplim
