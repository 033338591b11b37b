// The node interpolation shared by ConfLev and ConfLevNew: building the nodes
// of one grid cell at one mean, and evaluating them at x.
#pragma once

#include <cstdint>

#include "uplim/conflev_nodes.hpp"

namespace uplim::tables_detail {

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

}  // namespace uplim::tables_detail
