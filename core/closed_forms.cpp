#include "uplim/core/closed_forms.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "uplim/core/errors.hpp"

namespace uplim {

namespace {

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void check_level(double cl) {
  if (!(cl > 0 && cl < 1)) {
    throw InvalidArgument("confidence level " + number(cl) + " is not between 0 and 1");
  }
}

// P(N <= n) for N ~ Poisson(mu), summed from the largest term outwards in
// log space so that no term underflows where it matters.
double poisson_cdf(std::int64_t n, double mu) {
  if (mu <= 0) return 1;
  const double log_mu = std::log(mu);
  auto term = [&](std::int64_t j) {
    const double jd = static_cast<double>(j);
    return std::exp(jd * log_mu - mu - std::lgamma(jd + 1));
  };
  // Downward from n: the terms p(j) for j <= n decrease below the mode.
  double sum = 0;
  const std::int64_t top = n;
  double t = term(top);
  for (std::int64_t j = top; j >= 0; --j) {
    sum += t;
    if (j == 0) break;
    t *= static_cast<double>(j) / mu;  // p(j-1) = p(j) j / mu
    if (j < mu && t < 1e-18 * sum) break;
  }
  return sum > 1 ? 1 : sum;
}

}  // namespace

double poisson_upper_limit(std::int64_t n, double cl) {
  if (n < 0) throw InvalidArgument("event count " + std::to_string(n) + " is negative");
  check_level(cl);
  if (n == 0) return std::log(1 / (1 - cl));
  const double target = 1 - cl;  // P(N <= n; mu) decreases in mu
  double lo = static_cast<double>(n) * 0.5, hi = static_cast<double>(n) + 1;
  while (poisson_cdf(n, lo) < target) lo *= 0.5;
  while (poisson_cdf(n, hi) > target) hi = hi * 1.5 + 1;
  for (int i = 0; i < 200 && hi - lo > 4 * std::numeric_limits<double>::epsilon() * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (poisson_cdf(n, mid) > target ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

namespace detail {

long double empty_interval_level_ld(long double x, long double mu) {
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

}  // namespace detail

double empty_interval_level(double x, double mu) {
  return static_cast<double>(detail::empty_interval_level_ld(x, mu));
}

double empty_interval_limit(double largest_empty_fraction, double cl) {
  const double f = largest_empty_fraction;
  if (!(f > 0 && f <= 1)) {
    throw InvalidArgument("largest empty fraction " + number(f) + " is not in (0, 1]");
  }
  check_level(cl);
  const double zero_events = std::log(1 / (1 - cl));
  if (f == 1) return zero_events;
  // C_0(mu f, mu) grows with mu at fixed f: bracket, then bisect.
  auto level = [&](long double mu) {
    return detail::empty_interval_level_ld(mu * static_cast<long double>(f), mu);
  };
  long double lo = zero_events, hi = 2 * zero_events / f;
  if (level(lo) >= cl) return zero_events;
  for (int i = 0; i < 200 && level(hi) < cl; ++i) hi *= 2;
  for (int i = 0; i < 200 && hi - lo > 1e-15L * hi; ++i) {
    const long double mid = 0.5L * (lo + hi);
    (level(mid) < cl ? lo : hi) = mid;
  }
  return static_cast<double>(0.5L * (lo + hi));
}

}  // namespace uplim
