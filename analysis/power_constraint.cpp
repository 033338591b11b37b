/*
 * Keeps an observed upper limit from falling below a chosen quantile of the expected limits, so
 * that a downward fluctuation cannot claim more than the experiment's power supports.
 */
#include "uplim/analysis/power_constraint.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "uplim/core/errors.hpp"

namespace uplim::analysis {

PowerConstrainedLimit power_constrained_limit(double observed,
                                              std::span<const double> expected_limits,
                                              double probability) {
  if (!(observed >= 0) || !std::isfinite(observed)) {
    throw InvalidArgument("an observed limit must be a finite number >= 0, not " +
                          std::to_string(observed));
  }
  if (expected_limits.empty()) {
    throw InvalidArgument("a power constraint needs the expected limits of the band");
  }
  std::vector<double> sorted(expected_limits.begin(), expected_limits.end());
  std::sort(sorted.begin(), sorted.end());
  PowerConstrainedLimit pcl;
  pcl.probability = probability;
  pcl.constraint = quantile_estimate(sorted, probability);
  pcl.observed = observed;
  // The comparison is strict: with a quantile of 2.0, an observed 1.5 is raised to 2.0, while 2.0
  // itself stays and is not marked as constrained.
  pcl.constrained = observed < pcl.constraint.value;
  pcl.limit = pcl.constrained ? pcl.constraint.value : observed;
  return pcl;
}

}  // namespace uplim::analysis
