// Exact distribution of the maximum of the stationary Gaussian process with
// covariance max(0, 1 - |t|) (the window difference W(t + 1) - W(t) of a
// standard Brownian motion) over a short interval, and bounds for long ones.
#pragma once

#include "largemean/normal_law.hpp"

namespace uplim::tablegen::largemean {

/// F_T(h) = P(max over [0, T] < h) for one 0 <= T <= 1, from the closed form
/// Phi2(h, h; 1 - T) - phi(h) [T h Phi(h r) + s phi(h r)],
/// s = sqrt(T (2 - T)), r = sqrt(T / (2 - T)).
///
///     ShortIntervalMax F(1.0L);       // row f = 1/2
///     long double c = F(1.5L);        // its level at y = -1.5
///     long double h = F.quantile(0.9L);
class ShortIntervalMax {
 public:
  explicit ShortIntervalMax(long double T);
  long double operator()(long double h) const;
  /// The h with F_T(h) = level, 0 < level < 1, to about 1e-15; a bracket
  /// lo < h < hi, where known, saves the bisection.
  long double quantile(long double level, long double lo = -12, long double hi = 12) const;

 private:
  long double T_, s_, r_;
  BivariateNormalAtCorrelation phi2_;
};

/// F_T(h) for one evaluation.
long double max_below_short(long double h, long double T);

/// An upper bound of F_T(h) for any T >= 0: the pieces [0, 1], [2, 3], ... are
/// independent, so F_T(h) <= F_1(h)^floor((T + 1) / 2) (and F_T <= F_T' for T' <= T).
long double max_below_upper_bound(long double h, long double T);

/// An upper bound of 1 - F_T(h) for any T >= 0: [0, T] is covered by ceil(T)
/// pieces of length T / ceil(T) <= 1, so 1 - F_T(h) <= ceil(T) (1 - F_(T/ceil T)(h)).
long double max_above_upper_bound(long double h, long double T);

}  // namespace uplim::tablegen::largemean
