// Closed-form limits quoted beside the interval limit: the Poisson limit for a
// count of events and the limit from the largest empty interval alone.
#pragma once

#include <cstdint>

namespace uplim {

/// The classical Poisson upper limit for n observed events without
/// background: the mean mu with P(N <= n; mu) = 1 - cl, that is half the
/// cl-quantile of the chi-square distribution with 2n + 2 degrees of freedom.
/// Throws InvalidArgument for n < 0 or cl outside (0, 1).
///
///     double a = uplim::poisson_upper_limit(0, 0.9);  // ln 10 = 2.302585...
///     double b = uplim::poisson_upper_limit(1, 0.9);  // 3.889720...
double poisson_upper_limit(std::int64_t n, double cl);

/// C_0(x, mu): the probability that no interval free of events has an
/// expected count of x or more, for a Poisson process of total mean mu
/// (x = mu times the interval's fraction of the range). From the finite sum
///   sum_{k=0}^{floor(mu/x)} exp(-k x) [(k x - mu)^k - k (k x - mu)^(k-1)] / k!
/// evaluated in long double with compensated summation up to mu/x = 25.
/// Beyond, where the terms cancel past any precision, from the delay equation
/// u'(t) = -exp(-x) u(t - x) that the sum solves, integrated numerically
/// (agreeing with the sum to about 1e-8 where both work). 0 for x <= 0, 1
/// for x > mu; at x = mu it is 1 - exp(-mu).
///
///     double c = uplim::empty_interval_level(2.0, 4.0);  // 1 - 3 exp(-2)
double empty_interval_level(double x, double mu);

/// The empty-interval limit: the mean mu at which the widest interval free of
/// events, of fraction `largest_empty_fraction` of the range, reaches
/// empty_interval_level(mu * fraction, mu) = cl. Never below ln(1/(1 - cl)),
/// the value for fraction 1 (no events). Throws InvalidArgument for a
/// fraction outside (0, 1] or cl outside (0, 1).
///
///     double mu = uplim::empty_interval_limit(1.0, 0.9);  // ln 10
double empty_interval_limit(double largest_empty_fraction, double cl);

namespace detail {
/// The same sum as empty_interval_level, in long double (the table
/// generator's reference for the m = 0 entries).
long double empty_interval_level_ld(long double x, long double mu);
}  // namespace detail

}  // namespace uplim
