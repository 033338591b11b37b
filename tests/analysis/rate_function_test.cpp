// Spectra given as rate functions: adaptive integrals within their stated
// error, fractions and their inverse, the efficiency product, refusals, and
// the same limits as an exact table of the same rate.
#include "uplim/analysis/rate_function.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uplim/analysis/curve.hpp"
#include "uplim/analysis/events.hpp"
#include "uplim/analysis/expected.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/core.hpp"

namespace uplim::analysis {
namespace {

using ::testing::HasSubstr;

const TableSet& tables() {
  static const TableSet t = TableSet::load(UPLIM_TEST_DATA_DIR);
  return t;
}

// r(E) = a exp(-E / e0) as a function on [0, 100] and its closed-form integral.
constexpr double kA = 3.0, kE0 = 7.0;
Spectrum exponential_function(Accuracy accuracy = {}) {
  return Spectrum(function_rate(
      [](std::span<const double> e, std::span<double> r) {
        for (std::size_t i = 0; i < e.size(); ++i) r[i] = kA * std::exp(-e[i] / kE0);
      },
      0, 100, accuracy, {}, "an exponential"));
}
double exponential_integral(double lo, double hi) {
  return kA * kE0 * (std::exp(-lo / kE0) - std::exp(-hi / kE0));
}
// The same rate tabulated log-linearly, which is exact for it.
Spectrum exponential_table() {
  std::vector<double> e, r;
  for (int i = 0; i <= 100; ++i) {
    e.push_back(i);
    r.push_back(kA * std::exp(-e.back() / kE0));
  }
  return Spectrum(e, r, Interpolation::log_linear);
}

TEST(RateFunction, MuAndFractionsWithinTheStatedError) {
  const Window window{1.5, 62.0};
  for (double rel : {1e-6, 1e-10}) {
    const WindowedSpectrum w(exponential_function({rel, 0}), window);
    const double mu = exponential_integral(window.lo, window.hi);
    EXPECT_LE(std::abs(w.mu() - mu), w.integration_error() * mu + 1e-15 * mu) << rel;
    for (double e : {1.5, 1.7, 4.0, 9.99, 33.3, 61.9, 62.0}) {
      const double f = exponential_integral(window.lo, e) / mu;
      EXPECT_NEAR(w.fraction(e), f, w.integration_error() + 1e-15) << rel << " " << e;
    }
    EXPECT_GT(w.integration_error(), 0);
    EXPECT_LE(w.integration_error(), rel);
    EXPECT_TRUE(w.integration_converged());
    // energy_at inverts the fraction.
    for (double u : {1e-9, 0.01, 0.3, 0.5, 0.97, 1 - 1e-9}) {
      EXPECT_NEAR(w.fraction(w.energy_at(u)), u, 2 * rel) << u;
    }
  }
}

TEST(RateFunction, EfficiencyProductAndItsRange) {
  // A ramp from 0 at E = 2 to 1 at E = 12, then 1 up to 80.
  const std::vector<double> e = {2, 12, 80}, v = {0, 1, 1};
  const Spectrum efficiency(e, v);
  const Spectrum product = exponential_function().with_efficiency(efficiency);
  ASSERT_FALSE(product.is_table());
  EXPECT_EQ(product.function()->domain(), std::make_pair(2.0, 80.0));
  EXPECT_DOUBLE_EQ(product.rate_at(7), kA * std::exp(-1.0) * 0.5);
  // The ramp's part in closed form: int_2^12 a e^(-E/e0) (E - 2) / 10 dE.
  auto antiderivative = [](double x) {
    return -kA * kE0 * std::exp(-x / kE0) * (x - 2 + kE0) / 10;
  };
  const double exact = antiderivative(12) - antiderivative(2) + exponential_integral(12, 80);
  EXPECT_NEAR(product.integral(2, 80), exact, 1e-6 * exact);
  // A window beyond the product's range is refused, naming the range.
  try {
    WindowedSpectrum(product, {1, 50});
    FAIL() << "a window below the efficiency's range";
  } catch (const SpectrumError& error) {
    EXPECT_THAT(error.what(), HasSubstr("is defined from 2 to 80 only, but the window [1, 50]"));
  }
}

TEST(RateFunction, RefusesBadRatesAndDomains) {
  auto negative = [](std::span<const double> e, std::span<double> r) {
    for (std::size_t i = 0; i < e.size(); ++i) r[i] = e[i] < 5 ? 1.0 : -1.0;
  };
  const Spectrum s(function_rate(negative, 0, 10, {}, {}, "my rate"));
  try {
    (void)s.integral(0, 10);
    FAIL() << "a negative rate";
  } catch (const SpectrumError& error) {
    EXPECT_THAT(error.what(), HasSubstr("my rate gives the rate -1 at energy"));
  }
  EXPECT_THROW(function_rate(negative, 10, 0), SpectrumError);
  EXPECT_THROW(function_rate(negative, 0, 10, {0, 0}), SpectrumError);
  EXPECT_THROW(function_rate({}, 0, 10), SpectrumError);
  EXPECT_THROW(Spectrum(std::shared_ptr<const RateFunction>()), SpectrumError);
}

TEST(RateFunction, SameLimitsAsAnExactTable) {
  // The curve and the band on a function and on a table that is exact for
  // the same rate agree to the integration accuracy.
  const std::vector<double> energies = {2.2, 3.9, 8.1, 15.0, 31.0};
  CurveSettings settings;
  settings.window = {2, 40};
  const Model function{"function", 1, exponential_function({1e-9, 0})};
  const Model table{"table", 1, exponential_table()};
  const CurvePoint pf = curve_point(tables(), function, energies, settings);
  const CurvePoint pt = curve_point(tables(), table, energies, settings);
  EXPECT_NEAR(pf.mu_ref, pt.mu_ref, 1e-9 * pt.mu_ref);
  EXPECT_NEAR(pf.limit_events, pt.limit_events, 1e-7 * pt.limit_events);
  EXPECT_GT(pf.integration_error, 0);
  EXPECT_LE(pf.integration_error, 1e-9);
  EXPECT_EQ(pt.integration_error, 0);

  // Events drawn from the function are those drawn from the table.
  const WindowedSpectrum wf(function.spectrum, settings.window);
  const WindowedSpectrum wt(table.spectrum, settings.window);
  for (std::uint64_t j = 0; j < 5; ++j) {
    const auto ef = background_experiment(wf, 6.0, 11, j);
    const auto et = background_experiment(wt, 6.0, 11, j);
    ASSERT_EQ(ef.size(), et.size());
    for (std::size_t i = 0; i < ef.size(); ++i) EXPECT_NEAR(ef[i], et[i], 1e-6) << j;
  }
}

}  // namespace
}  // namespace uplim::analysis
