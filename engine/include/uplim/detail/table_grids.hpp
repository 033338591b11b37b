// The grids of the threshold tables and the interpolation on them, written
// once for the readers, the loaders and the table generator.
#pragma once

#include <cstdint>

namespace uplim::detail {

/// Highest mean of CMaxflowNew.txt (the fine thresholds, mucut3).
inline constexpr double fine_threshold_top_mean = 12.0;
/// Highest mean of CMaxfLow.txt (mucut).
inline constexpr double low_threshold_top_mean = 54.5;
/// Highest and lowest CL that y_vs_CLf serves (ctop, cbot), the lowest f
/// its table serves (f0) and the second target of its power law below it (f0a).
inline constexpr double deviation_top_cl = 0.9999;
inline constexpr double deviation_bottom_cl = 0.8;
inline constexpr double deviation_lowest_f = 0.01;
inline constexpr double deviation_power_law_f = 0.1;
/// Base f of Cinf's power-law extension below its table (f0).
inline constexpr double large_mean_power_law_f = 0.01;

/// Mean of row n (1..840) of CMaxflowNew.txt: (n + 127) / 80, 1.6 to 12.1.
constexpr double fine_threshold_row_mean(std::int64_t n) {
  return static_cast<double>(n + 127) / 80.0;
}
/// The row position of mean mu in CMaxflowNew.txt: row trunc(u), weight u - trunc(u).
constexpr double fine_threshold_row_position(double mu) {
  return 80 * mu - 127;
}

/// Mean of block b (1..730) of CMaxfLow.txt: (b + 63) / 40 up to b = 177,
/// (b - 57) / 20 up to b = 297, (b - 177) / 10 above (1.6 to 55.3).
constexpr double low_threshold_block_mean(std::int64_t b) {
  if (b <= 177) return static_cast<double>(b + 63) / 40.0;
  if (b <= 297) return static_cast<double>(b - 57) / 20.0;
  return static_cast<double>(b - 177) / 10.0;
}
/// The block position of mean mu in CMaxfLow.txt, the inverse of the above.
constexpr double low_threshold_block_position(double mu) {
  return mu < 6 ? 40 * mu - 63 : (mu < 12 ? 20 * mu + 57 : 10 * mu + 177);
}

/// The CL levels of y_vs_CLf.txt: 175 from 0.800 in steps of 0.001, then 250
/// from 0.9750 in steps of 0.0001 (columns 1..425).
constexpr std::int64_t kDeviationLevels = 425;

/// The cell of f on the f grid of y_vs_CLf.txt (rows i / nf, rnf = nf as a
/// double): the row i (1..nf - 1) and the weight df toward row i + 1.
struct DeviationRowCell {
  std::int64_t i;
  double df;
};
inline DeviationRowCell deviation_row_cell(double f, double rnf, std::int64_t nf) {
  const double u = rnf * f;
  auto i = static_cast<std::int64_t>(u);
  if (i < 1) i = 1;
  if (i > nf - 1) i = nf - 1;
  return {i, u - i};
}

/// The cell of confidence level cl on the CL grid of y_vs_CLf.txt (steps of
/// 0.001 from 0.800, then of 0.0001 from 0.9750; clgrid holds the levels):
/// the column k and the weight dc toward column k + 1. For every cl from 0.8
/// to 0.9999 k already lies in 1..424; the bounds only keep k + 1 on the grid
/// whatever rounding does.
struct DeviationGridCell {
  std::int64_t k;
  double dc;
};
inline DeviationGridCell deviation_grid_cell(double cl, const double clgrid[]) {
  std::int64_t k;
  double step;
  if (cl < 0.975) {
    k = static_cast<std::int64_t>((cl - 0.799) * 1000);
    step = 0.001;
  } else {
    k = static_cast<std::int64_t>((cl - 0.9574) * 10000);
    if (k < 176) k = 176;
    step = 0.0001;
  }
  if (k < 1) k = 1;
  if (k > kDeviationLevels - 1) k = kDeviationLevels - 1;
  return {k, (cl - clgrid[k]) / step};
}

/// Linear interpolation in two directions in the order the table routines
/// use: (1 - t) ((1 - s) a00 + s a10) + t ((1 - s) a01 + s a11), with t the
/// weight along the first grid and s along the second (a10 is one step
/// along the second grid from a00, a01 one step along the first).
constexpr double bilinear(double t, double s, double a00, double a10, double a01, double a11) {
  return (1 - t) * ((1 - s) * a00 + s * a10) + t * ((1 - s) * a01 + s * a11);
}

}  // namespace uplim::detail
