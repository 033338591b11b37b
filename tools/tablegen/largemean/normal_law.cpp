#include "largemean/normal_law.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace uplim::tablegen::largemean {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// Gauss-Legendre nodes and weights on [-1, 1], computed once by Newton's
// method on the Legendre recurrence (long double, converged to rounding).
template <int N>
struct GaussLegendre {
  std::array<long double, N> x{};
  std::array<long double, N> w{};
  GaussLegendre() {
    for (int i = 0; i < N; ++i) {
      long double z = std::cos(kPi * (i + 0.75L) / (N + 0.5L));
      long double dp = 0;
      for (int iter = 0; iter < 100; ++iter) {
        long double p0 = 1, p1 = z;
        for (int n = 2; n <= N; ++n) {
          const long double p2 = ((2 * n - 1) * z * p1 - (n - 1) * p0) / n;
          p0 = p1;
          p1 = p2;
        }
        dp = N * (z * p1 - p0) / (z * z - 1);
        const long double dz = p1 / dp;
        z -= dz;
        if (std::fabs(dz) < 1e-19L) break;
      }
      x[i] = z;
      w[i] = 2 / ((1 - z * z) * dp * dp);
    }
  }
};

const GaussLegendre<BivariateNormalAtCorrelation::kPointsPerPanel>& rule() {
  static const GaussLegendre<BivariateNormalAtCorrelation::kPointsPerPanel> r;
  return r;
}

}  // namespace

long double normal_pdf(long double x) {
  return std::exp(-x * x / 2) / std::sqrt(2 * kPi);
}

long double normal_cdf(long double x) {
  return std::erfc(-x / std::sqrt(2.0L)) / 2;
}

BivariateNormalAtCorrelation::BivariateNormalAtCorrelation(long double rho) : rho_(rho) {
  if (rho >= 1 || rho <= -1) return;
  // Plackett: d Phi2 / d rho is the bivariate density phi2(h, k; rho). With
  // rho = sin(theta) the factor 1/sqrt(1 - rho^2) cancels and the integrand
  //   exp(-(h^2 - 2 h k sin(theta) + k^2) / (2 cos^2(theta))) / (2 pi)
  // is smooth up to theta = pi/2, so composite Gauss-Legendre converges fast.
  const long double top = std::asin(rho);
  const auto& r = rule();
  const long double width = top / kPanels;
  for (int p = 0; p < kPanels; ++p) {
    const long double mid = (p + 0.5L) * width;
    for (std::size_t i = 0; i < r.x.size(); ++i) {
      const long double theta = mid + 0.5L * width * r.x[i];
      const long double c = std::cos(theta);
      sin_[nodes_] = std::sin(theta);
      two_cos2_[nodes_] = 2 * c * c;
      weight_[nodes_] = r.w[i] * 0.5L * width / (2 * kPi);
      ++nodes_;
    }
  }
}

long double BivariateNormalAtCorrelation::operator()(long double h, long double k) const {
  if (rho_ >= 1) return normal_cdf(std::fmin(h, k));
  if (rho_ <= -1) return std::fmax(0.0L, normal_cdf(h) + normal_cdf(k) - 1);
  long double sum = 0;
  for (int n = 0; n < nodes_; ++n)
    sum += weight_[n] * std::exp(-(h * h - 2 * h * k * sin_[n] + k * k) / two_cos2_[n]);
  return normal_cdf(h) * normal_cdf(k) + sum;
}

long double bivariate_normal_cdf(long double h, long double k, long double rho) {
  return BivariateNormalAtCorrelation(rho)(h, k);
}

}  // namespace uplim::tablegen::largemean
