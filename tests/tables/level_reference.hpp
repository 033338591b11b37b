// An independent evaluation of the interval level from a fixture table: the
// nodes in long double, the cell found by searching the stored means, and
// the parabola in the standard Lagrange form.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "table_fixtures.hpp"
#include "uplim/faithful/numerics.hpp"

namespace uplim::testing {

/// The numbers of a level table as a reader holds them: the decimals of the
/// file, optionally read in single precision.
struct StoredLevelTable {
  std::vector<long double> levels;                       // levels[k - 1]
  std::vector<long double> means;                        // means[i - 1]
  std::vector<std::vector<int>> counts;                  // counts[i - 1][m]
  std::vector<std::vector<std::vector<long double>>> x;  // x[i - 1][m][k - 1]

  static StoredLevelTable of(const LevelTableFile& f, bool single, int level_decimals) {
    auto stored = [single](double v, int w, int d) -> long double {
      return single ? printed_single(v, w, d) : printed(v, w, d);
    };
    StoredLevelTable t;
    for (double l : f.levels) t.levels.push_back(stored(l, 9, level_decimals));
    for (int i = 1; i <= f.sections; ++i) {
      t.means.push_back(stored(f.mean(i), 9, 5));
      t.counts.emplace_back();
      t.x.emplace_back();
      for (int m = 0; m <= f.mmax; ++m) {
        int n = f.count_at(m, i);
        t.counts.back().push_back(n);
        t.x.back().emplace_back();
        for (int k = 1; k <= n; ++k) t.x.back().back().push_back(stored(f.x_at(m, k, i), 9, 5));
      }
    }
    return t;
  }
};

struct ReferenceLevel {
  long double level;      // after the clamps
  long double unclamped;  // the interpolated value before them
  bool from_nodes;        // false: a fixed return (cllev(2) for too few levels)
};

/// The level of m events at x for a mean mu inside the table's grid
/// (means[0] <= mu < means.back(), 0 < x <= 0.99999 mu), with the level at
/// x = mu taken from GAMDIS as the routines do.
inline ReferenceLevel reference_level(const StoredLevelTable& t, int m, double x, double mu) {
  std::size_t i = 0;
  while (i + 2 < t.means.size() && t.means[i + 1] <= mu) ++i;
  const int n = std::min(t.counts[i][m], t.counts[i + 1][m]);
  if (n <= 1) return {t.levels[1], t.levels[1], false};
  const long double L = std::log((long double)mu);
  const long double l0 = std::log(t.means[i]), l1 = std::log(t.means[i + 1]);
  std::vector<long double> X(n + 2), Y(n + 2);
  for (int k = 1; k <= n; ++k) {
    long double a = t.x[i][m][k - 1], b = t.x[i + 1][m][k - 1];
    X[k] = a + (L - l0) / (l1 - l0) * (b - a);
    Y[k] = t.levels[k - 1];
  }
  const double a_param = m + 1.0;
  const long double full = uplim::GAMDIS(mu, a_param);
  X[n + 1] = mu;
  Y[n + 1] = full;

  long double v;
  if (x < X[1]) {
    v = Y[1] + (x - X[1]) / (X[2] - X[1]) * (Y[2] - Y[1]);
  } else {
    int j;
    if (x <= X[2]) {
      j = 1;
    } else if (x >= X[n]) {
      j = n - 1;
    } else {
      int l = 3;
      while (X[l] < x) ++l;
      j = (x - X[l - 2]) > (X[l + 1] - x) ? l - 1 : l - 2;
    }
    const long double a = X[j], b = X[j + 1], c = X[j + 2];
    v = Y[j] * (x - b) * (x - c) / ((a - b) * (a - c)) +
        Y[j + 1] * (x - a) * (x - c) / ((b - a) * (b - c)) +
        Y[j + 2] * (x - a) * (x - b) / ((c - a) * (c - b));
  }
  long double clamped = v < 0 ? 0 : v;
  if (clamped > full) clamped = full;
  return {clamped, v, true};
}

}  // namespace uplim::testing
