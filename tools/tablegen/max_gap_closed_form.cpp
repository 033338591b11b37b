#include "max_gap_closed_form.hpp"

#include <cmath>

#include "uplim/core/closed_forms.hpp"

namespace uplim::tablegen {

long double max_gap_level(long double x, long double mu) {
  // The closed form lives in the core, where the command line quotes the
  // empty-interval limit with it.
  return uplim::detail::empty_interval_level_ld(x, mu);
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
