#include "max_gap_closed_form.hpp"

#include <cmath>

namespace uplim::tablegen {

long double max_gap_level(long double x, long double mu) {
  if (x <= 0) return 0;
  if (x > mu) return 1;
  // The terms alternate in sign and grow like (mu/x)^k / k! before the
  // factorial wins: compensated (Neumaier) summation keeps the cancellation
  // error near the long double resolution times the largest term, far below
  // 1e-12 at the levels tabulated (mu/x below about 30).
  const auto kmax = static_cast<std::int64_t>(std::floor(mu / x));
  long double sum = 1.0L;  // k = 0
  long double compensation = 0.0L;
  long double factorial = 1.0L;
  for (std::int64_t k = 1; k <= kmax; ++k) {
    factorial *= static_cast<long double>(k);
    const long double kl = static_cast<long double>(k);
    const long double d = kl * x - mu;  // <= 0
    long double power = 1.0L;           // d^(k-1), with 0^0 = 1
    for (std::int64_t j = 1; j < k; ++j) power *= d;
    const long double term = std::exp(-kl * x) * power * (d - kl) / factorial;
    const long double t = sum + term;
    if (std::fabs(sum) >= std::fabs(term)) {
      compensation += (sum - t) + term;
    } else {
      compensation += (term - t) + sum;
    }
    sum = t;
  }
  return sum + compensation;
}

long double poisson_above(std::int64_t m, long double mu) {
  if (m < 0) return 1;
  if (mu <= 0) return 0;
  long double p = std::exp(-mu);  // P(n = 0)
  if (mu < static_cast<long double>(m + 1)) {
    // Small tail: sum it directly from j = m + 1 on.
    for (std::int64_t j = 1; j <= m + 1; ++j) p *= mu / static_cast<long double>(j);
    long double tail = 0;
    for (std::int64_t j = m + 1; p > 1e-30L * tail || tail == 0; ++j) {
      tail += p;
      p *= mu / static_cast<long double>(j + 1);
      if (p == 0) break;
    }
    return tail;
  }
  long double below = 0;
  for (std::int64_t j = 0; j <= m; ++j) {
    below += p;
    p *= mu / static_cast<long double>(j + 1);
  }
  return 1.0L - below;
}

long double max_gap_quantile(long double level, long double mu) {
  long double lo = 0, hi = mu;  // level(lo) = 0 < level < level(mu) = P(n > 0)
  for (int iter = 0; iter < 200 && hi - lo > 1e-16L * mu; ++iter) {
    const long double mid = 0.5L * (lo + hi);
    if (max_gap_level(mid, mu) < level) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5L * (lo + hi);
}

}  // namespace uplim::tablegen
