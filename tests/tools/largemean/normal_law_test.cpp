// The bivariate normal distribution against independent values: closed forms,
// limits and a direct one-dimensional integral by a different rule.
#include "largemean/normal_law.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace uplim::tablegen::largemean {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// Phi2(h, k; rho) = integral over x < h of phi(x) Phi((k - rho x) / sqrt(1 - rho^2)),
// by composite Simpson on [-12, h] with 20000 panels.
long double simpson_reference(long double h, long double k, long double rho) {
  const long double lo = -12, c = std::sqrt(1 - rho * rho);
  const int n = 20000;
  const long double step = (h - lo) / n;
  auto g = [&](long double x) {
    return std::exp(-x * x / 2) / std::sqrt(2 * kPi) *
           std::erfc(-(k - rho * x) / c / std::sqrt(2.0L)) / 2;
  };
  long double sum = g(lo) + g(h);
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * g(lo + i * step);
  return sum * step / 3;
}

TEST(BivariateNormal, MatchesADirectIntegral) {
  struct Case {
    long double h, k, rho;
  };
  const Case cases[] = {{0.3L, -0.7L, 0.5L},  {2.0L, 2.0L, 0.99L},  {-1.5L, 1.0L, -0.6L},
                        {4.5L, 4.5L, 0.2L},   {-3.0L, -3.0L, 0.9L}, {1.0L, 2.5L, -0.95L},
                        {5.5L, 5.5L, 0.999L}, {-0.2L, 0.1L, 0.01L}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "h " << static_cast<double>(c.h) << " k " << static_cast<double>(c.k) << " rho "
                 << static_cast<double>(c.rho));
    const long double ref = simpson_reference(c.h, c.k, c.rho);
    EXPECT_NEAR(static_cast<double>(bivariate_normal_cdf(c.h, c.k, c.rho)),
                static_cast<double>(ref), 1e-13);
    EXPECT_EQ(bivariate_normal_cdf(c.h, c.k, c.rho), BivariateNormalAtCorrelation(c.rho)(c.h, c.k));
  }
}

TEST(BivariateNormal, ClosedFormsAndLimits) {
  // Orthant probability: 1/4 + asin(rho) / (2 pi).
  for (long double rho : {-0.99L, -0.5L, 0.0L, 0.3L, 0.9L, 0.999999L}) {
    EXPECT_NEAR(static_cast<double>(bivariate_normal_cdf(0, 0, rho)),
                static_cast<double>(0.25L + std::asin(rho) / (2 * kPi)), 1e-17);
  }
  // Independence, and the degenerate correlations +-1.
  for (long double h : {-2.0L, 0.5L, 3.0L}) {
    for (long double k : {-1.0L, 1.5L}) {
      const long double ph = normal_cdf(h), pk = normal_cdf(k);
      EXPECT_NEAR(static_cast<double>(bivariate_normal_cdf(h, k, 0)), static_cast<double>(ph * pk),
                  1e-18);
      EXPECT_NEAR(static_cast<double>(bivariate_normal_cdf(h, k, 1)),
                  static_cast<double>(std::fmin(ph, pk)), 1e-18);
      EXPECT_NEAR(static_cast<double>(bivariate_normal_cdf(h, k, -1)),
                  static_cast<double>(std::fmax(0.0L, ph + pk - 1)), 1e-18);
      // Approaching rho = 1 the quadrature (whose integrand stays smooth) joins the limit.
      EXPECT_NEAR(static_cast<double>(bivariate_normal_cdf(h, k, 1 - 1e-14L)),
                  static_cast<double>(std::fmin(ph, pk)), 1e-7);
    }
  }
  // On the diagonal at rho -> 1 the distance to Phi(h) is phi(h) sqrt((1 - rho)/pi) to first order.
  const long double h = 1.2L, eps = 1e-10L;
  const long double gap = normal_cdf(h) - bivariate_normal_cdf(h, h, 1 - eps);
  EXPECT_NEAR(static_cast<double>(gap / (normal_pdf(h) * std::sqrt(eps / kPi))), 1.0, 1e-4);
}

TEST(NormalLaw, DistributionFunctionInTheFarTails) {
  // Phi(-x) = phi(x)/x (1 - 1/x^2 + 3/x^4 - ... + 10395/x^12 - ...): at x = 12
  // the first omitted term is 1.1e-10 relative.
  const long double x = 12;
  long double series = 0, term = 1;
  for (int n = 0; n <= 6; ++n) {
    series += term;
    term *= -(2 * n + 1) / (x * x);
  }
  series *= normal_pdf(x) / x;
  EXPECT_NEAR(static_cast<double>(normal_cdf(-x) / series), 1.0, 3e-10);
  EXPECT_NEAR(static_cast<double>(normal_cdf(x) + normal_cdf(-x)), 1.0, 1e-18);
}

}  // namespace
}  // namespace uplim::tablegen::largemean
