// Long-double reference for the regularized incomplete gamma functions:
// the power series of gamma(a, x) below x = a + 1 and the Legendre continued
// fraction of Gamma(a, x) (modified Lentz evaluation) above, both summed to
// long-double precision.
#pragma once

#include <cmath>

namespace uplim::testing_reference {

struct IncompleteGamma {
  long double lower;  // P(a, x)
  long double upper;  // Q(a, x) = 1 - P(a, x)
};

inline IncompleteGamma incomplete_gamma(long double a, long double x) {
  const long double eps = 1e-21L;
  const long double log_front = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    // gamma(a, x) = x^a e^-x sum_n x^n / (a (a + 1) ... (a + n)).
    long double term = 1 / a;
    long double sum = term;
    for (int n = 1; n < 1000000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (term < sum * eps) break;
    }
    const long double p = sum * std::exp(log_front);
    return {p, 1 - p};
  }
  // Gamma(a, x) = x^a e^-x / (x + 1 - a - 1(1 - a) / (x + 3 - a - 2(2 - a) / (x + 5 - a - ...))).
  const long double tiny = 1e-4000L;
  long double b = x + 1 - a;
  long double c = 1 / tiny;
  long double d = 1 / b;
  long double h = d;
  for (int i = 1; i < 1000000; ++i) {
    const long double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::abs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::abs(c) < tiny) c = tiny;
    d = 1 / d;
    const long double delta = d * c;
    h *= delta;
    if (std::abs(delta - 1) < eps) break;
  }
  const long double q = std::exp(log_front) * h;
  return {1 - q, q};
}

}  // namespace uplim::testing_reference
