#include "largemean/exact_level.hpp"

#include <cmath>

#include "largemean/normal_law.hpp"

namespace uplim::tablegen::largemean {

long double max_below_short(long double h, long double T) {
  if (T <= 0) return normal_cdf(h);
  const long double s = std::sqrt(T * (2 - T));
  const long double r = std::sqrt(T / (2 - T));
  return bivariate_normal_cdf(h, h, 1 - T) -
         normal_pdf(h) * (T * h * normal_cdf(h * r) + s * normal_pdf(h * r));
}

long double max_below_upper_bound(long double h, long double T) {
  if (T <= 1) return max_below_short(h, T);
  const long double pieces = std::floor((T + 1) / 2);
  return std::pow(max_below_short(h, 1), pieces);
}

long double max_above_upper_bound(long double h, long double T) {
  if (T <= 1) return 1 - max_below_short(h, T);
  const long double pieces = std::ceil(T);
  // 1 - F computed as the complement; near h = 6 it is about 1e-8, far above
  // the long double rounding of F.
  return pieces * (1 - max_below_short(h, T / pieces));
}

}  // namespace uplim::tablegen::largemean
