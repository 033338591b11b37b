// The standard and the bivariate normal distribution in long double, accurate
// to a few units of 1e-18, for the exact rows of the large-mean tables.
#pragma once

namespace uplim::tablegen::largemean {

/// Standard normal density.
long double normal_pdf(long double x);
/// Standard normal distribution function Phi(x), accurate in both tails.
long double normal_cdf(long double x);
/// P(X < h, Y < k) for standard normals X, Y with correlation rho in [-1, 1].
///
///     long double q = bivariate_normal_cdf(0.0L, 0.0L, 0.5L);  // 1/4 + asin(0.5)/(2 pi) = 1/3
long double bivariate_normal_cdf(long double h, long double k, long double rho);

/// Phi2(h, k; rho) for one fixed rho and many (h, k): the quadrature nodes are
/// computed once. Same values as bivariate_normal_cdf.
class BivariateNormalAtCorrelation {
 public:
  explicit BivariateNormalAtCorrelation(long double rho);
  long double operator()(long double h, long double k) const;

  static constexpr int kPanels = 2;           // composite rule over [0, asin(rho)]
  static constexpr int kPointsPerPanel = 24;  // Gauss-Legendre points per panel

 private:
  long double rho_;
  int nodes_ = 0;
  long double sin_[kPanels * kPointsPerPanel] = {};
  long double two_cos2_[kPanels * kPointsPerPanel] = {};
  long double weight_[kPanels * kPointsPerPanel] = {};
};

}  // namespace uplim::tablegen::largemean
