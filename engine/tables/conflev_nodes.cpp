// Evaluation of prepared ConfLev/ConfLevNew nodes: the range tests on x, the
// level at x = mu, and the line or three-point parabola through the nodes
// nearest to x.
#include <cmath>
#include <cstdint>

#include "conflev_core.hpp"
#include "tables/status_codes.hpp"
#include "tables/table_data.hpp"

namespace uplim::detail {

double evaluate_in_range(const ConfLevNodes& nodes, double x, std::int64_t& status) {
  if (nodes.kind == ConfLevNodes::Kind::fixed) {
    status = nodes.fixed_status;
    return nodes.fixed_level;
  }
  status = kLevelFromTable;
  if (x > nodes.x_full) return nodes.cfull;

  const double* X = nodes.X;
  const double* Y = nodes.Y;
  const std::int64_t n = nodes.n;
  std::int64_t j;
  bool straight = false;
  if (x < X[1]) {
    j = 1;
    straight = true;  // extrapolation below the first node
  } else if (x <= X[2]) {
    j = 1;
  } else if (x >= X[n]) {
    j = n - 1;
  } else {
    // The smallest l from 3 with X[l] >= x; X[n] > x here, so l <= n.
    std::int64_t l = 3;
    while (l < n && X[l] < x) ++l;
    // Of the two triples around the pair l - 1, l, drop the outer node that
    // lies farther from x.
    j = (x - X[l - 2]) > (X[l + 1] - x) ? l - 1 : l - 2;
  }

  const double a = X[j], b = X[j + 1];
  const double A = Y[j], B = Y[j + 1];
  double result;
  if (straight) {
    result = A + (x - a) * (B - A) / (b - a);
  } else {
    const double c = X[j + 2], C = Y[j + 2];
    result = A + ((x - a) / (b - c)) * ((b - x) * (C - A) / (c - a) + (x - c) * (B - A) / (b - a));
  }
  if (result < 0) result = 0;
  if (result > nodes.cfull) result = nodes.cfull;
  return result;
}

double evaluate_conf_lev(const ConfLevNodes& nodes, double x, std::int64_t& status) {
  if (nodes.kind == ConfLevNodes::Kind::invalid || std::isnan(x)) {
    status = kLevelInvalid;
    return -1;
  }
  if (x > nodes.x_above) {
    status = kLevelFromTable;
    return 1;
  }
  if (x <= 0) {
    status = kLevelFromTable;
    return 0;
  }
  return evaluate_in_range(nodes, x, status);
}

}  // namespace uplim::detail
