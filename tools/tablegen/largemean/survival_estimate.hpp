// From the weighted histograms of the simulated blocks to the survival
// function P(min Z > y) at the histogram edges, with the discretisation bias
// extrapolated away and a batch-means statistical error.
//
// Each resolution's minima were already shifted by the sampling correction
// 0.5826 * sqrt(2 * step), which removes the leading sqrt(step) term of the
// bias; what is left is linear in the step, so the Richardson combination
// 2 S(h) - S(2h) of the two finest resolutions removes it too. The coarsest
// resolution gives the same combination one step coarser, 2 S(2h) - S(4h),
// and the difference of the two shows what the extrapolation leaves.
#pragma once

#include <cstdint>
#include <vector>

#include "largemean/window_min_simulation.hpp"

namespace uplim::tablegen::largemean {

struct SurvivalEstimate {
  /// At edge e = 0..bin_count (Y = bin_low + e * bin_width): the extrapolated
  /// survival, clamped to [0, 1] and made non-increasing.
  std::vector<double> survival;
  /// One standard deviation of `survival` from the spread of the blocks.
  std::vector<double> sd;
  /// The corrected survival of each resolution, before extrapolation.
  std::vector<double> by_resolution[kResolutions];
  /// At each edge, (2 S(h) - S(2h)) - (2 S(2h) - S(4h)): what the
  /// extrapolation leaves one resolution coarser, and its 1-sd noise.
  std::vector<double> extrapolation_residual;
  std::vector<double> extrapolation_residual_sd;
  double resolution_step_max = 0;         // max |S(h) - S(2h)|
  double extrapolation_residual_max = 0;  // max |extrapolation_residual|
  std::uint64_t experiments = 0;
};

/// Combines the blocks (in their order). Needs at least two blocks.
SurvivalEstimate estimate_survival(const std::vector<WindowMinHistograms>& blocks);

}  // namespace uplim::tablegen::largemean
