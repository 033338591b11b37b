// The node interpolation shared by ConfLev and ConfLevNew: building the nodes
// of one grid cell at one mean, and evaluating them at x.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numerics/numerics_core.hpp"
#include "tables/status_codes.hpp"
#include "tables/table_data.hpp"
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

/// prepare_from_table followed by evaluate_in_range, without building the
/// nodes: each node that the interpolation reads is computed where it is
/// read, by the expression of build_nodes, so result and status are the same
/// bit for bit; ln mu comes from `L` (the value std::log(mu) gives), also as
/// GAMDIS's log of its argument. Same preconditions as prepare_from_table,
/// and x has passed the range tests of the plain call.
///
/// `bound` (LevelBound, or NoLevelBound for the plain routines) is for a caller that needs the
/// level only where it exceeds bound.floor_level. The interpolated level is clipped to the level at
/// x = mu, cfull, at the end (a NaN aside, which is no larger than anything either), so when cfull
/// < floor_level the level cannot exceed floor_level, and cfull is returned in its place without
/// the interpolation; the status is the level's. Every other result is the level itself.
template <class Table, class Bound>
double level_from_table(const Table& t, std::int64_t sections, double cells_per_unit,
                        std::int64_t m, double x, MeanLog& L, std::int64_t& status, Bound& bound) {
  const double mu = L.mu();
  const double a = static_cast<double>(m) + 1;
  if (mu < 1 || mu >= t.mutab[sections]) {
    const double level = detail::gamdis_reported(mu, a, L());
    status = kLevelApproximated;
    bound.saw_gamdis(level);
    return level;
  }
  const double ln_mu = L();
  auto i = static_cast<std::int64_t>(cells_per_unit * ln_mu + 1);
  i = std::clamp<std::int64_t>(i, 1, sections - 1);
  const std::int64_t n = std::min(t.nlev[i][m], t.nlev[i + 1][m]);
  if (n <= 1) {
    status = kLevelApproximated;
    return t.cllev[2];
  }
  const double cfull = detail::gamdis_reported(mu, a, ln_mu);
  bound.saw_gamdis(cfull);
  status = kLevelFromTable;
  if (x > 0.99999 * mu) return cfull;
  if (cfull < bound.floor_level) return cfull;

  const double ln_low = t.lnmutab[i], ln_high = t.lnmutab[i + 1];
  // Node k of build_nodes; node n + 1 is (mu, cfull).
  const auto X = [&](std::int64_t k) -> double {
    if (k == n + 1) return mu;
    const double lo = t.xtab[i][k][m], hi = t.xtab[i + 1][k][m];
    return lo + (ln_mu - ln_low) * (hi - lo) / (ln_high - ln_low);
  };
  const auto Y = [&](std::int64_t k) -> double { return k == n + 1 ? cfull : t.cllev[k]; };

  // The node choice of evaluate_in_range.
  std::int64_t j;
  bool straight = false;
  if (x < X(1)) {
    j = 1;
    straight = true;
  } else if (x <= X(2)) {
    j = 1;
  } else if (x >= X(n)) {
    j = n - 1;
  } else {
    std::int64_t l = 3;
    while (l < n && X(l) < x) ++l;
    j = (x - X(l - 2)) > (X(l + 1) - x) ? l - 1 : l - 2;
  }

  const double a0 = X(j), b = X(j + 1);
  const double A = Y(j), B = Y(j + 1);
  double result;
  if (straight) {
    result = A + (x - a0) * (B - A) / (b - a0);
  } else {
    const double c = X(j + 2), C = Y(j + 2);
    result =
        A + ((x - a0) / (b - c)) * ((b - x) * (C - A) / (c - a0) + (x - c) * (B - A) / (b - a0));
  }
  if (result < 0) result = 0;
  if (result > cfull) result = cfull;
  return result;
}

/// The plain call of either routine once its table is chosen: the argument
/// and range tests in their order, then the level at x from the table
/// (`level_in_range(m, x, L)`, with L the MeanLog of mu).
template <class Bound, class LevelInRange>
double plain_level(std::int64_t m, double x, MeanLog& L, std::int64_t& status, Bound& bound,
                   LevelInRange level_in_range) {
  bound.saw_gamdis(-1);
  const double mu = L.mu();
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
  return level_in_range(m, x, L);
}

}  // namespace uplim::detail
