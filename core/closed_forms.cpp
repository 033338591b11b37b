#include "uplim/core/closed_forms.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "uplim/core/errors.hpp"

namespace uplim {

namespace {

// Up to this mu / x the alternating sum in long double keeps about 12
// digits; beyond it the delay equation is integrated.
constexpr double kLargestSummedRatio = 25;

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

// P(N <= n) for N ~ Poisson(mu): summed outwards from the largest term with
// j <= n (computed in log space), so that nothing underflows where it matters.
double poisson_cdf(std::int64_t n, double mu) {
  if (mu <= 0) return 1;
  const double mode = std::floor(mu);
  const std::int64_t m = mode < static_cast<double>(n) ? static_cast<std::int64_t>(mode) : n;
  const double md = static_cast<double>(m);
  const double top = std::exp(md * std::log(mu) - mu - std::lgamma(md + 1));
  double sum = top;
  double t = top;
  for (std::int64_t j = m; j > 0; --j) {  // below the mode the terms fall
    t *= static_cast<double>(j) / mu;     // p(j - 1) = p(j) j / mu
    sum += t;
    if (t < 1e-18 * sum) break;
  }
  t = top;
  for (std::int64_t j = m + 1; j <= n; ++j) {  // above it too
    t *= mu / static_cast<double>(j);
    sum += t;
    if (t < 1e-18 * sum) break;
  }
  return sum > 1 ? 1 : sum;
}

// C_0(x, mu) = u(mu), where u(t) is the probability that a Poisson process of
// unit rate on [0, t] has no empty stretch of length x or more: u = 1 below
// x, u(x) = 1 - e^-x, and u'(t) = -e^-x u(t - x) beyond (the first event at
// s < x, then the same question on the rest). The alternating sum is this
// equation solved piece by piece in closed form; for mu/x large its terms
// cancel beyond any precision, so there the equation is integrated instead:
// trapezoids on a grid of kSteps points per x, the delayed values kept in a
// ring, no cancellation (u only falls).
double empty_interval_level_integrated(double x, double mu) {
  // 512 steps per x agree with the sum to about 1e-8 at mu/x = 5 .. 25; very
  // long ranges (mu/x of 10^4 and more, from many events) take fewer, so that
  // one evaluation stays near 10^7 steps.
  const int kSteps = static_cast<int>(std::clamp(2.0e6 / (mu / x), 32.0, 512.0));
  const double h = x / kSteps;
  const double rate = std::exp(-x);
  // ring[i % (kSteps + 1)] = u at t_i = i h (right limit); u = 1 below x.
  std::vector<double> ring(kSteps + 1, 1.0);
  auto left_of = [&](std::int64_t i, double right) {  // u just below t_i
    return i == kSteps ? 1.0 : right;
  };
  const auto n = static_cast<std::int64_t>(std::floor(mu / h));
  long double u = 1.0L - rate;  // at t = x
  ring[kSteps % (kSteps + 1)] = static_cast<double>(u);
  for (std::int64_t i = kSteps + 1; i <= n; ++i) {
    // The delayed interval [t_(i-1-K), t_(i-K)].
    const std::int64_t a = i - 1 - kSteps, b = i - kSteps;
    const double ua = ring[static_cast<std::size_t>(a % (kSteps + 1))];
    const double ub = left_of(b, ring[static_cast<std::size_t>(b % (kSteps + 1))]);
    u -= static_cast<long double>(rate * h * 0.5 * (ua + ub));
    ring[static_cast<std::size_t>(i % (kSteps + 1))] = static_cast<double>(u);
  }
  // The last partial step from t_n to mu, the delayed value interpolated.
  const double rest = mu - static_cast<double>(n) * h;
  if (n >= kSteps && rest > 0) {
    const std::int64_t a = n - kSteps;
    const double ua = ring[static_cast<std::size_t>(a % (kSteps + 1))];
    const double ub_full = left_of(a + 1, ring[static_cast<std::size_t>((a + 1) % (kSteps + 1))]);
    const double ub = ua + (ub_full - ua) * (rest / h);
    u -= static_cast<long double>(rate * rest * 0.5 * (ua + ub));
  }
  return u < 0 ? 0.0 : static_cast<double>(u);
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
  if (!(x > 0)) return 0;
  if (x > mu) return 1;
  if (mu / x <= kLargestSummedRatio) {
    return static_cast<double>(detail::empty_interval_level_ld(x, mu));
  }
  return empty_interval_level_integrated(x, mu);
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
    const double m = static_cast<double>(mu);
    return static_cast<long double>(empty_interval_level(m * f, m));
  };
  long double lo = zero_events, hi = 2 * zero_events / f;
  if (level(lo) >= cl) return zero_events;
  for (int i = 0; i < 200 && level(hi) < cl; ++i) hi *= 2;
  for (int i = 0; i < 200 && hi - lo > 1e-13L * hi; ++i) {
    const long double mid = 0.5L * (lo + hi);
    (level(mid) < cl ? lo : hi) = mid;
  }
  return static_cast<double>(0.5L * (lo + hi));
}

}  // namespace uplim
