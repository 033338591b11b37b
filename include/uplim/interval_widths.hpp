// Widths of the widest intervals between ordered event positions.
//
// These are the only parts of the limit computation whose cost grows as the
// square of the number of events, so they are written to be vectorised by the
// compiler. Every result is bit-identical to the plain loop
//
//     f = 0;  for i = 0..n-m:  w = x[i+m+1] - x[i];  f = (w > f) ? w : f;
//
// which keeps the largest difference and ignores a difference that is not a
// number (the comparison is false for it).
#pragma once

#include <cstdint>

namespace uplim {

/// Width of the widest interval that holds exactly `m` of the `n` events at the
/// ordered positions x[1..n], with x[0] and x[n+1] standing for the ends of the
/// range: the largest x[i+m+1] - x[i] for i = 0..n-m, and 0 if none is larger
/// than 0. Requires 0 <= m <= n and room for x[0..n+1].
///
///     const double x[] = {0, 0.3, 1};
///     double f0 = uplim::widest_interval(x, 1, 0);  // 0.7
double widest_interval(const double x[], std::int64_t n, std::int64_t m) noexcept;

/// widest_interval for every m = 0..n, into f[0..n].
///
///     double f[2];
///     uplim::interval_widths(x, 1, f);  // f = {0.7, 1}
void interval_widths(const double x[], std::int64_t n, double f[]) noexcept;

/// Widest interval for a mixture of two distributions: the largest
/// (bkg[i+m+1] - bkg[i]) * s + (1 - s) * (sig[i+m+1] - sig[i]) for i = 0..n-m,
/// the two products formed first and then added, and 0 if none is larger than 0.
/// With s the background share of the total mean, this is the share of all
/// expected events that falls into the interval.
///
///     const double sig[] = {0, 0.3, 1}, bkg[] = {0, 0.6, 1};
///     double f0 = uplim::widest_mixed_interval(sig, bkg, 0.5, 1, 0);  // 0.55
double widest_mixed_interval(const double sig[], const double bkg[], double s, std::int64_t n,
                             std::int64_t m) noexcept;

}  // namespace uplim
