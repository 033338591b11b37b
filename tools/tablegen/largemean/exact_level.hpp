// Exact distribution of the maximum of the stationary Gaussian process with
// covariance max(0, 1 - |t|) (the window difference W(t + 1) - W(t) of a
// standard Brownian motion) over a short interval, and bounds for long ones.
#pragma once

namespace uplim::tablegen::largemean {

/// F_T(h) = P(max over [0, T] < h) for 0 <= T <= 1, from the closed form
/// Phi2(h, h; 1 - T) - phi(h) [T h Phi(h r) + s phi(h r)],
/// s = sqrt(T (2 - T)), r = sqrt(T / (2 - T)).
///
///     long double c = max_below_short(1.5L, 1.0L);  // level of row f = 1/2 at y = -1.5
long double max_below_short(long double h, long double T);

/// An upper bound of F_T(h) for any T >= 0: the pieces [0, 1], [2, 3], ... are
/// independent, so F_T(h) <= F_1(h)^floor((T + 1) / 2) (and F_T <= F_T' for T' <= T).
long double max_below_upper_bound(long double h, long double T);

/// An upper bound of 1 - F_T(h) for any T >= 0: [0, T] is covered by ceil(T)
/// pieces of length T / ceil(T) <= 1, so 1 - F_T(h) <= ceil(T) (1 - F_(T/ceil T)(h)).
long double max_above_upper_bound(long double h, long double T);

}  // namespace uplim::tablegen::largemean
