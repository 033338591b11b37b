// The power-constrained limit: the observed limit not allowed below a chosen
// quantile of the expected limits under the background-only hypothesis.
//
// Where the observed limit falls far below the band (a downward fluctuation
// of the background, or a known background that over-predicts the events),
// it excludes signals the experiment had little power to see. The
// power-constrained limit is max(observed, q_p) with q_p the p-quantile of
// the expected limits (p = 0.16: the -1 sigma line). It is reported beside
// the observed limit, never in its place.
#pragma once

#include <span>

#include "uplim/analysis/quantiles.hpp"

namespace uplim::analysis {

/// The -1 sigma line of the band, the usual constraint.
inline constexpr double kPowerConstraintProbability = 0.16;

/// One model's observed limit with its power constraint, in signal events.
struct PowerConstrainedLimit {
  double probability = 0;       ///< the quantile of the band that bounds the limit
  QuantileEstimate constraint;  ///< that quantile of the expected limits, with its error
  double observed = 0;          ///< the observed limit, unconstrained
  double limit = 0;             ///< max(observed, constraint.value)
  bool constrained = false;     ///< observed < constraint.value: the constraint set the limit
};

/// The power-constrained limit of an observed limit (>= 0) against the
/// expected limits of the same model and settings (any order, not empty), at
/// the quantile `probability` in (0, 1) (the quantile as quantile_estimate
/// takes it). Throws InvalidArgument otherwise.
///
///     auto pcl = uplim::analysis::power_constrained_limit(point.limit_events,
///                                                         band.limits[m], 0.16);
///     // pcl.limit >= pcl.observed; pcl.constrained says whether the band set it
PowerConstrainedLimit power_constrained_limit(double observed,
                                              std::span<const double> expected_limits,
                                              double probability = kPowerConstraintProbability);

}  // namespace uplim::analysis
