#include "threshold_grid.hpp"

#include <cmath>
#include <stdexcept>

#include "uplim/detail/table_grids.hpp"

namespace uplim::tablegen::thresholds {

std::vector<Level> fine_levels() {
  std::vector<Level> levels;
  for (std::int64_t k = 1; k <= 80; ++k) levels.push_back({7975 + 25 * k, 10000});
  return levels;
}

std::vector<Level> coarse_levels() {
  std::vector<Level> levels;
  for (std::int64_t k = 1; k <= 40; ++k) levels.push_back({795 + 5 * k, 1000});
  return levels;
}

std::vector<double> fine_table_means() {
  std::vector<double> means;
  for (int n = 1; n <= 840; ++n) means.push_back(detail::fine_threshold_row_mean(n));
  return means;
}

std::vector<double> low_table_means() {
  std::vector<double> means;
  for (int b = 1; b <= 730; ++b) means.push_back(detail::low_threshold_block_mean(b));
  return means;
}

LargeMeanGrid large_mean_grid(std::size_t blocks, double top, std::size_t fit_blocks,
                              double check_mean) {
  // The reader needs at least 4 regular blocks and holds 50 with the
  // large-mean block.
  if (blocks < 4 || blocks > 49) throw std::invalid_argument("large_mean_grid: 4 to 49 blocks");
  if (fit_blocks < 2 || fit_blocks > blocks) throw std::invalid_argument("large_mean_grid: fit");
  LargeMeanGrid grid;
  const double first = 54.5;
  const double ratio = std::pow(top / first, 1.0 / static_cast<double>(blocks - 1));
  for (std::size_t b = 0; b < blocks; ++b) {
    const double mean = first * std::pow(ratio, static_cast<double>(b));
    // Thousandths, so that the simulated mean is the one the F9.3 line reads back as.
    const double milli = b == 0 ? 54500.0 : std::round(mean * 1000.0);
    grid.means.push_back(milli / 1000.0);
  }
  grid.fit_blocks = fit_blocks;
  grid.check_mean = std::round(check_mean * 1000.0) / 1000.0;
  if (!(grid.check_mean > grid.means.back())) {
    throw std::invalid_argument("large_mean_grid: the check must lie above the last block");
  }
  return grid;
}

LargeMeanGrid large_mean_grid(const GenConfig& config) {
  if (config.profile == Profile::quick) return large_mean_grid(6, 250.0, 3, 400.0);
  // Geometric from 54.5 with steps of 9.5 %, where the thresholds change
  // fastest. Above 10000 the form A + B/sqrt(mu) fitted below it fell short
  // of direct simulations (0.0028 at 20000 when fitted up to 10000; 0.0025 at
  // 10000 when fitted up to 3000, which cost coverage there), so blocks carry
  // the table to 200000, beyond the limits of the largest event sets the
  // faithful layer takes (149999 events, limits near 151000). The reader
  // holds 49 blocks, so above 531 only every second block of the geometric
  // grid is kept (steps of 20 %; the thresholds are smooth in ln mu there and
  // a block in between differs from the interpolation of its neighbours by
  // its own noise, on average 3e-5): then steps of about 40 % from 3000, on
  // which the curvature of the thresholds in ln mu costs less than 3e-5. The
  // form, used above 200000 only, is fitted to the last 6 blocks and checked
  // at twice the last mean.
  const LargeMeanGrid geometric = large_mean_grid(45, 3000.0, 2, 4000.0);
  LargeMeanGrid grid;
  for (std::size_t b = 0; b < geometric.means.size(); ++b) {
    if (b <= 25 || b % 2 == 0) grid.means.push_back(geometric.means[b]);
  }
  for (double mean : {4000.0, 5500.0, 7500.0, 10000.0, 15000.0, 20000.0, 30000.0, 40000.0, 60000.0,
                      80000.0, 120000.0, 160000.0, 200000.0}) {
    grid.means.push_back(mean);
  }
  grid.fit_blocks = 6;
  grid.check_mean = 400000.0;
  return grid;
}

}  // namespace uplim::tablegen::thresholds
