// Numerical routines: root finder, log-gamma and gamma, normal distribution
// and quantile, incomplete gamma distribution.
#pragma once

#include <cstdint>

namespace uplim {

/// ln Gamma(X) for X > 0; prints a message and returns 0 for X <= 0.
///
///     double v = uplim::ALGAMA(0.5);  // ln sqrt(pi)
double ALGAMA(const double& X);
/// The same routine as ALGAMA under its second name.
double ALOGAM(const double& X);
/// Gamma(X) for X > 0; prints a message and returns 0 for X <= 0.
double GAMMA(const double& X);

/// Standard normal distribution function.
///
///     double p = uplim::DFREQ(1.0);  // 0.8413...
double DFREQ(const double& X);
/// Standard normal quantile: DFREQ(result) = P for 0 < P < 1. For P outside
/// (0, 1), or not a number, prints a message, sets IFAIL = 1 and returns 0;
/// else IFAIL = 0.
///
///     std::int64_t ifail;
///     double x = uplim::DGAUSN(0.975, ifail);  // 1.95996...
double DGAUSN(const double& P, std::int64_t& IFAIL);

/// Regularized lower incomplete gamma function P(A, X): the probability that
/// a gamma variable of shape A is at most X, for a whole A = n also that a
/// Poisson variable of mean X is at least n. GAMDIS(0, A) = 0 for every A.
/// For X < 0 or A <= 0, or when a series needs more than 300 terms, prints
/// one line and returns 0.
///
///     double p = uplim::GAMDIS(2.0, 1.0);  // 1 - exp(-2)
double GAMDIS(const double& X, const double& A);

namespace detail {
void rzero_same_sign_message();
void rzero_too_many_calls_message();
}  // namespace detail

/// Finds a zero of F in the interval between A and B, on whose ends F does not
/// have the same sign: bisection combined with quadratic interpolation. F is
/// any callable double(const double& X, const std::int64_t& I), where I is 1 for
/// the first evaluation, 3 for the closing one at the accepted zero, 2 otherwise.
/// On success X0 is the zero and R > 0 its accuracy; on failure a message is
/// printed, X0 = 0 and R < 0. The result is X0.
///
///     double x0, r;
///     uplim::RZERO(0.0, 2.0, x0, r, 1e-4, 500,
///                  [](const double& x, const std::int64_t&) { return x * x - 2; });
template <class F>
double RZERO(const double& A, const double& B, double& X0, double& R, const double& EPS,
             const std::int32_t& MXF, F&& Fn);

}  // namespace uplim

#include "uplim/detail/rzero_impl.hpp"
