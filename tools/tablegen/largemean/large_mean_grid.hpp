// Grids of the large-mean pair as their readers hold them.
//
// Both files are indexed by the interval fraction f = i / 100 (rows) and use
// the transformed deviation Y = (1 - 0.3 ln f) y - 1.7 ln f, which makes the
// rows of very different interval lengths look alike. "ymintable.txt" holds
// the level C at the columns Y = ylow + j * ystep, j = 1..2000;
// "y_vs_CLf.txt" the Y at which the level reaches each of 425 fixed levels.
#pragma once

#include <cmath>
#include <cstdint>

namespace uplim::tablegen::largemean {

inline constexpr int kRows = 100;      // f = i / 100, i = 1..100
inline constexpr int kColumns = 2000;  // the reader's maximum
inline constexpr int kLevels = 425;    // the fixed level grid of y_vs_CLf.txt
/// Rows with T = 1/f - 1 <= 1 (f >= 1/2) come from the closed form.
inline constexpr int kFirstExactRow = 50;

// The column range. Exactly representable in single precision and in five
// decimals, so the reader holds these very values. Chosen from rigorous
// bounds (max_above_upper_bound, max_below_upper_bound): below -7 every row
// has 1 - C <= 1e-6 (the tightest row, f = 0.01, reaches 1e-6 at -6.994) and
// above 6.125 every row has C <= 1e-6 (the loosest bound reaches it at 6.08).
inline constexpr double kYLow = -7.0;
inline constexpr double kYHigh = 6.125;

/// Column spacing exactly as the reader computes it.
inline double column_step() {
  return (kYHigh - kYLow) / static_cast<double>(kColumns);
}
/// Y of column j (1..kColumns) as the reader computes it.
inline double column_y(int j) {
  return kYLow + static_cast<double>(j) * column_step();
}

/// Row fraction f = i / 100.
inline double row_fraction(int i) {
  return static_cast<double>(i) / kRows;
}
/// T = 1/f - 1 of row i, in units of the window: (100 - i) / i.
inline long double row_length(int i) {
  return static_cast<long double>(kRows - i) / i;
}

/// Level k = 1..425 of the y_vs_CLf grid, computed as the reader computes it.
inline double level_grid(int k) {
  return k <= 175 ? static_cast<double>(k) * 0.001 + 0.799
                  : static_cast<double>(k) * 0.0001 + 0.9574;
}

/// The deviation transform and its inverse, for fraction f.
inline double transformed_deviation(double y, double f) {
  const double L = std::log(f);
  return (1 - 0.3 * L) * y - 1.7 * L;
}
inline double deviation_of(double Y, double f) {
  const double L = std::log(f);
  return (Y + 1.7 * L) / (1 - 0.3 * L);
}

}  // namespace uplim::tablegen::largemean
