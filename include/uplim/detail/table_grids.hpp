// The grids of the threshold tables and the interpolation on them, written
// once for the readers, the loaders and the table generator.
#pragma once

#include <cstdint>

namespace uplim::detail {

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

/// Linear interpolation in two directions in the order the table routines
/// use: (1 - t) ((1 - s) a00 + s a10) + t ((1 - s) a01 + s a11), with t the
/// weight along the first grid and s along the second (a10 is one step
/// along the second grid from a00, a01 one step along the first).
constexpr double bilinear(double t, double s, double a00, double a10, double a01, double a11) {
  return (1 - t) * ((1 - s) * a00 + s * a10) + t * ((1 - s) * a01 + s * a11);
}

}  // namespace uplim::detail
