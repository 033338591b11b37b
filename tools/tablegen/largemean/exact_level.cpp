#include "largemean/exact_level.hpp"

#include <cmath>

namespace uplim::tablegen::largemean {

ShortIntervalMax::ShortIntervalMax(long double T)
    : T_(T), s_(std::sqrt(T * (2 - T))), r_(std::sqrt(T / (2 - T))), phi2_(1 - T) {}

long double ShortIntervalMax::operator()(long double h) const {
  if (T_ <= 0) return normal_cdf(h);
  return phi2_(h, h) - normal_pdf(h) * (T_ * h * normal_cdf(h * r_) + s_ * normal_pdf(h * r_));
}

long double ShortIntervalMax::quantile(long double level, long double lo, long double hi) const {
  // Bisection down to a bracket of 1e-4, then the Illinois variant of regula
  // falsi: F is smooth and increasing, so a few steps reach rounding level.
  if (!((*this)(lo) < level && level <= (*this)(hi))) lo = -12, hi = 12;
  while (hi - lo > 1e-4L) {
    const long double mid = (lo + hi) / 2;
    ((*this)(mid) < level ? lo : hi) = mid;
  }
  long double flo = (*this)(lo)-level, fhi = (*this)(hi)-level;
  int side = 0;
  long double last = lo;
  for (int it = 0; it < 40; ++it) {
    const long double x = (flo == fhi) ? (lo + hi) / 2 : lo - flo * (hi - lo) / (fhi - flo);
    const long double fx = (*this)(x)-level;
    if (fx == 0 || std::fabs(x - last) < 1e-14L) return x;
    last = x;
    if (fx < 0) {
      lo = x;
      flo = fx;
      if (side == -1) fhi /= 2;
      side = -1;
    } else {
      hi = x;
      fhi = fx;
      if (side == 1) flo /= 2;
      side = 1;
    }
  }
  return (lo + hi) / 2;
}

long double max_below_short(long double h, long double T) {
  return ShortIntervalMax(T)(h);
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
