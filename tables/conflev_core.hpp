// The node interpolation shared by ConfLev and ConfLevNew: building the nodes
// of one grid cell at one mean, and evaluating them at x.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numerics/numerics_core.hpp"
#include "tables/status_codes.hpp"
#include "uplim/faithful/conflev_nodes.hpp"

namespace uplim::detail {

/// Starts a preparation for mean mu: the x bounds of the range tests.
inline void begin_nodes(ConfLevNodes& nodes, double mu) {
  nodes.mu = mu;
  nodes.x_above = 1.00001 * mu;
  nodes.x_full = 0.99999 * mu;
  // Fields that the kind prepared does not use are left defined, so that a
  // copy of the nodes never reads indeterminate values.
  nodes.fixed_level = 0;
  nodes.fixed_status = 0;
  nodes.cfull = 0;
  nodes.n = 0;
}

/// A result that does not depend on x once x lies in (0, x_above].
inline void set_fixed(ConfLevNodes& nodes, double level, std::int64_t status) {
  nodes.kind = ConfLevNodes::Kind::fixed;
  nodes.fixed_level = level;
  nodes.fixed_status = status;
}

/// Nodes 1..n interpolated linearly in ln mu between the two grid means of
/// the cell (x_low(k) and x_high(k) the tabulated x of level k at each), and
/// node n + 1 = (mu, cfull).
template <class XLow, class XHigh>
void build_nodes(ConfLevNodes& nodes, std::int64_t n, double L, double ln_low, double ln_high,
                 const double* levels, XLow x_low, XHigh x_high, double cfull) {
  for (std::int64_t k = 1; k <= n; ++k) {
    const double lo = x_low(k), hi = x_high(k);
    nodes.X[k] = lo + (L - ln_low) * (hi - lo) / (ln_high - ln_low);
    nodes.Y[k] = levels[k];
  }
  nodes.X[n + 1] = nodes.mu;
  nodes.Y[n + 1] = cfull;
  nodes.n = n;
  nodes.cfull = cfull;
  nodes.kind = ConfLevNodes::Kind::nodes;
}

/// The level at x for prepared nodes of kind fixed or nodes, once x has
/// passed the range tests (0 < x <= x_above, x a number).
double evaluate_in_range(const ConfLevNodes& nodes, double x, std::int64_t& status);

/// Prepares the nodes of count m at mean mu from a level table whose grid
/// means are e^((i-1)/cells_per_unit), i = 1..sections (`Table` has cllev,
/// mutab, xtab[i][k][m], nlev[i][m], lnmutab), once the caller has settled
/// that m lies in the table: the level at x = mu outside the grid means, the
/// second level when a cell has too few levels, and the nodes otherwise.
template <class Table>
void prepare_from_table(const Table& t, std::int64_t sections, double cells_per_unit,
                        std::int64_t m, double mu, ConfLevNodes& nodes) {
  const double a = static_cast<double>(m) + 1;
  if (mu < 1 || mu >= t.mutab[sections]) {
    set_fixed(nodes, detail::gamdis_reported(mu, a), kLevelApproximated);
    return;
  }
  const double L = std::log(mu);
  // The cell with mutab(i) <= mu < mutab(i + 1) under the grid rule; the
  // bounds only guard against rounding at the ends.
  auto i = static_cast<std::int64_t>(cells_per_unit * L + 1);
  i = std::clamp<std::int64_t>(i, 1, sections - 1);
  const std::int64_t n = std::min(t.nlev[i][m], t.nlev[i + 1][m]);
  if (n <= 1) {
    set_fixed(nodes, t.cllev[2], kLevelApproximated);
    return;
  }
  const double cfull = detail::gamdis_reported(mu, a);
  build_nodes(
      nodes, n, L, t.lnmutab[i], t.lnmutab[i + 1], t.cllev,
      [&](std::int64_t k) { return t.xtab[i][k][m]; },
      [&](std::int64_t k) { return t.xtab[i + 1][k][m]; }, cfull);
}

/// The plain call of either routine once its table is chosen: the argument
/// and range tests in their order, then the prepared nodes at x.
template <class PrepareInRange>
double plain_level(std::int64_t m, double x, double mu, std::int64_t& status,
                   PrepareInRange prepare_in_range) {
  if (mu < 0 || m < 0 || std::isnan(mu) || std::isnan(x)) {
    status = kLevelInvalid;
    return -1;
  }
  if (x > 1.00001 * mu) {
    status = kLevelFromTable;
    return 1;
  }
  if (x <= 0) {
    status = kLevelFromTable;
    return 0;
  }
  ConfLevNodes nodes;
  begin_nodes(nodes, mu);
  prepare_in_range(m, mu, nodes);
  return evaluate_in_range(nodes, x, status);
}

}  // namespace uplim::detail
