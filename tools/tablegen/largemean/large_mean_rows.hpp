// One row (one interval fraction f = i / 100) of the large-mean pair: the
// levels at the ymintable columns and the Y values at the y_vs_CLf levels,
// either from the closed form (f >= 1/2) or from the simulation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "job.hpp"
#include "largemean/large_mean_grid.hpp"

namespace uplim::tablegen::largemean {

struct RowSettings {
  std::uint64_t seed = 0;
  int steps_per_window = 128;  // target grid steps per window (the row adjusts it)
  std::uint64_t experiments_per_block = 0;
  std::uint32_t blocks = 2;
  double plain_share = 0.7;
  std::vector<double> tail_probabilities{3e-2, 1e-2, 3e-3, 1e-3, 3e-4,
                                         1e-4, 3e-5, 1e-5, 3e-6, 1e-6};
};

struct RowResult {
  int row = 0;
  bool exact = false;
  std::uint64_t experiments = 0;  // 0 for exact rows
  std::int64_t window_steps = 0;  // grid steps per window of the simulation
  double level_sd_max = 0;        // largest 1-sd error of a level
  double tail_rel_sd = 0;         // 1-sd error of 1 - C, relative, at C = 0.9999
  double quantile_sd_max = 0;     // largest 1-sd error of a Y value of y_vs_CLf
  double resolution_step_max = 0;
  double extrapolation_residual_max = 0;
  double extrapolation_residual_z = 0;       // largest |residual| / its sd over the columns
  std::array<double, kColumns> levels{};     // C at column j = 1..kColumns (index j - 1)
  std::array<double, kLevels> deviations{};  // Y at level k = 1..kLevels (index k - 1)

  std::string serialise() const;
  /// Parses serialise()'s text; throws std::runtime_error on anything else.
  static RowResult parse(const std::string& text);
};

/// Grid steps per window used for row i: a multiple of 4 times i, near `target`.
std::int64_t row_window_steps(int i, int target);

RowResult exact_row(int i);
RowResult simulated_row(int i, const RowSettings& settings, const Parallel& parallel);

/// The Y at which the piecewise linear interpolation of `levels` between
/// the columns (as the reader interpolates) falls to `level`.
double deviation_at_level(const std::array<double, kColumns>& levels, double level);

}  // namespace uplim::tablegen::largemean
