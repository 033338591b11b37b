// The interval level for m = 0 in closed form, and the Poisson tail that
// bounds every level: both in long double, as references for the level tables.
#pragma once

#include <cstdint>

namespace uplim::tablegen {

/// C_0(x, mu) = P(largest gap of a Poisson process of total mean mu, measured
/// in expected counts, is below x), from the finite alternating sum
///   sum_{k=0}^{floor(mu/x)} exp(-k x) [(k x - mu)^k - k (k x - mu)^(k-1)] / k!
/// It is 0 for x <= 0 and 1 for x > mu.
long double max_gap_level(long double x, long double mu);

/// P(n > m) for n ~ Poisson(mu): the level at x = mu, GAMDIS(mu, m + 1).
long double poisson_above(std::int64_t m, long double mu);

/// The x in (0, mu) with max_gap_level(x, mu) = level, by bisection to the
/// resolution of long double; level must be below poisson_above(0, mu).
long double max_gap_quantile(long double level, long double mu);

}  // namespace uplim::tablegen
