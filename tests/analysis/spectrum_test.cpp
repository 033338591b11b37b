// Tabulated spectra: exact integrals under the stated interpolation rule,
// fractions and their inverse, efficiency, and the refusals.
#include "uplim/analysis/spectrum.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uplim/analysis/events.hpp"

namespace uplim::analysis {
namespace {

using ::testing::HasSubstr;

// r(E) = A exp(-E / E0) tabulated every h from 0 to 60.
Spectrum exponential(double a, double e0, double h, Interpolation rule) {
  std::vector<double> e, r;
  for (double x = 0; x <= 60 + 1e-9; x += h) {
    e.push_back(x);
    r.push_back(a * std::exp(-x / e0));
  }
  return Spectrum(e, r, rule);
}

double exponential_integral(double a, double e0, double lo, double hi) {
  return a * e0 * (std::exp(-lo / e0) - std::exp(-hi / e0));
}

TEST(Spectrum, ExponentialFamilyMatchesTheClosedForm) {
  const Window window{2.5, 37.3};  // ends between tabulated points
  for (double e0 : {3.0, 10.0, 30.0}) {
    const double a = 7.0, h = 0.5;
    const double mu = exponential_integral(a, e0, window.lo, window.hi);
    // Log-linear interpolation is exact for an exponential.
    const WindowedSpectrum exact(exponential(a, e0, h, Interpolation::log_linear), window);
    EXPECT_NEAR(exact.mu(), mu, 1e-12 * mu) << e0;
    // Linear: the trapezoid error on [x, x + h] is h^3 |r''| / 12 at most, so
    // over the window below (hi - lo) h^2 max|r''| / 12, with r'' = r / E0^2.
    const WindowedSpectrum linear(exponential(a, e0, h, Interpolation::linear), window);
    const double bound =
        (window.hi - window.lo) * h * h * a * std::exp(-window.lo / e0) / (12 * e0 * e0);
    EXPECT_NEAR(linear.mu(), mu, bound) << e0;
    EXPECT_GT(linear.mu(), mu) << "a trapezoid overestimates a convex rate";
    for (double e : {2.5, 3.1, 10.0, 20.25, 37.3}) {
      const double f = exponential_integral(a, e0, window.lo, e) / mu;
      EXPECT_NEAR(exact.fraction(e), f, 1e-12) << e0 << " " << e;
      EXPECT_NEAR(linear.fraction(e), f, 2 * bound / mu) << e0 << " " << e;
    }
  }
}

TEST(Spectrum, LinearPiecesIntegrateAsExactTrapezoids) {
  // A triangle 0 -> 4 -> 0 on [0, 2] and [2, 4], then zero from 4 to 6.
  const std::vector<double> e = {0, 2, 4, 6}, r = {0, 4, 0, 0};
  const Spectrum s(e, r);
  EXPECT_DOUBLE_EQ(s.integral(0, 6), 8);
  EXPECT_DOUBLE_EQ(s.integral(1, 3), 6);  // 1.5 + 1.5 (rates 2 -> 4 -> 2)
  EXPECT_DOUBLE_EQ(s.rate_at(3), 2);
  // Outside the table the rate is 0, and a window may reach beyond it when
  // that is asked for.
  EXPECT_DOUBLE_EQ(s.integral(-5, 1), 1);
  EXPECT_EQ(s.rate_at(-1), 0);
  EXPECT_EQ(s.rate_at(7), 0);
  const WindowedSpectrum w(s, {-5, 10}, OutsideTable::zero);
  EXPECT_DOUBLE_EQ(w.mu(), 8);
  EXPECT_DOUBLE_EQ(w.fraction(2), 0.5);
  // The flat stretch beyond 4 shares the fraction 1.
  EXPECT_EQ(w.fraction(5), 1);
  const WindowedSpectrum empty(s, {4.5, 5.5});
  EXPECT_FALSE(empty.sensitive());
  EXPECT_EQ(empty.mu(), 0);
}

TEST(Spectrum, WindowBeyondTheTableIsAnErrorNamingBoth) {
  // Tabulated from 0 to 30: a window that reaches beyond either end would
  // otherwise count the missing part as zero rate without saying so.
  const std::vector<double> e = {0, 10, 30}, r = {2, 2, 1};
  const Spectrum s(e, r);
  for (const Window w : {Window{2, 40}, Window{-1, 20}, Window{30, 31}}) {
    try {
      const WindowedSpectrum windowed(s, w);
      ADD_FAILURE() << "window [" << w.lo << ", " << w.hi << "]: mu " << windowed.mu()
                    << " without an error";
    } catch (const SpectrumError& error) {
      EXPECT_THAT(error.what(), HasSubstr("tabulated from 0 to 30 only"));
      EXPECT_THAT(error.what(), HasSubstr("window [" + std::to_string(int(w.lo)) + ", " +
                                          std::to_string(int(w.hi)) + "]"));
    }
  }
  const WindowedSpectrum whole(s, {0, 30});
  EXPECT_DOUBLE_EQ(whole.mu(), 20 + 30);
  EXPECT_FALSE(whole.zero_outside_table());
  // Asked for, the part beyond the table adds nothing, and the windowed
  // spectrum says what it covers.
  const WindowedSpectrum beyond(s, {2, 40}, OutsideTable::zero);
  EXPECT_DOUBLE_EQ(beyond.mu(), s.integral(2, 30));
  EXPECT_TRUE(beyond.zero_outside_table());
  EXPECT_EQ(beyond.tabulated().lo, 2);
  EXPECT_EQ(beyond.tabulated().hi, 30);
  EXPECT_EQ(beyond.fraction(35), 1);
  EXPECT_THROW(check_covers(Spectrum(), {0, 1}, "nothing"), SpectrumError);
}

TEST(Spectrum, EnergyAtInvertsTheFraction) {
  const std::vector<double> e = {1, 2, 3, 5, 8}, r = {0.5, 3, 3, 0.2, 0.01};
  for (Interpolation rule : {Interpolation::linear, Interpolation::log_linear}) {
    const WindowedSpectrum w(Spectrum(e, r, rule), {1.5, 7});
    for (double u = 0.01; u < 1; u += 0.07) {
      EXPECT_NEAR(w.fraction(w.energy_at(u)), u, 1e-12) << interpolation_name(rule) << u;
    }
    EXPECT_EQ(w.energy_at(0), 1.5);
    EXPECT_EQ(w.energy_at(1), 7);
  }
  // Where F is flat (zero rate from 1 to 2) the lowest energy is returned.
  const std::vector<double> e2 = {0, 1, 2, 3}, r2 = {1, 0, 0, 1};
  const WindowedSpectrum w(Spectrum(e2, r2), {0, 3});
  EXPECT_DOUBLE_EQ(w.fraction(1.5), 0.5);
  EXPECT_DOUBLE_EQ(w.energy_at(0.5), 1.0);
  EXPECT_NEAR(w.energy_at(0.125), 1 - std::sqrt(0.75), 1e-12);  // t - t^2/2 = 0.125
}

TEST(Spectrum, EfficiencyMultipliesOnTheUnionGrid) {
  const std::vector<double> e = {0, 10}, r = {2, 2};
  const std::vector<double> ee = {5, 7, 20}, ev = {0, 1, 1};
  const Spectrum s = Spectrum(e, r).with_efficiency(Spectrum(ee, ev));
  EXPECT_EQ(std::vector<double>(s.energy().begin(), s.energy().end()),
            (std::vector<double>{5, 7, 10}));
  // 0 below 5 (no efficiency tabulated), a ramp to 7, flat to 10.
  EXPECT_DOUBLE_EQ(s.integral(0, 20), 2 + 6);
  const std::vector<double> too_high = {0, 1.5};
  EXPECT_THROW(Spectrum(e, r).with_efficiency(Spectrum(e, too_high)), SpectrumError);
  const std::vector<double> far = {30, 40};
  EXPECT_THROW(Spectrum(e, r).with_efficiency(Spectrum(far, r)), SpectrumError);
}

TEST(Spectrum, RefusesBrokenTables) {
  struct Case {
    std::vector<double> e, r;
    Interpolation rule;
    const char* message;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{1}, {1}, Interpolation::linear, "at least two points"},
      {{1, 2}, {1}, Interpolation::linear, "2 energies but 1 rates"},
      {{1, 1}, {1, 1}, Interpolation::linear, "point 2: energy 1 does not increase"},
      {{1, nan}, {1, 1}, Interpolation::linear, "not a finite number"},
      {{1, 2}, {1, -1}, Interpolation::linear, "rate -1 is not a finite number >= 0"},
      {{1, 2}, {1, nan}, Interpolation::linear, "rate nan"},
  };
  for (const Case& c : cases) {
    try {
      Spectrum(c.e, c.r, c.rule);
      ADD_FAILURE() << c.message;
    } catch (const SpectrumError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  // Zero on both ends of a segment is fine for log-linear: the segment is zero.
  const std::vector<double> e = {1, 2, 3}, r = {0, 0, 0};
  EXPECT_EQ(Spectrum(e, r, Interpolation::log_linear).integral(1, 3), 0);
  // A zero joined to a positive rate has no log-linear form: refused where a
  // window meets it, not elsewhere.
  const Spectrum edge(e, std::vector<double>{1, 0, 0}, Interpolation::log_linear);
  EXPECT_EQ(WindowedSpectrum(edge, {2, 3}).mu(), 0);
  try {
    WindowedSpectrum(edge, {1.5, 3});
    ADD_FAILURE() << "a zero joined to a positive rate in the window";
  } catch (const SpectrumError& error) {
    EXPECT_THAT(error.what(), HasSubstr("one zero end"));
  }
  const std::vector<double> ok_e = {1, 2}, ok_r = {1, 1};
  EXPECT_THROW(WindowedSpectrum(Spectrum(ok_e, ok_r), {2, 2}), SpectrumError);
  EXPECT_THROW(WindowedSpectrum(Spectrum(ok_e, ok_r), {1, nan}), SpectrumError);
}

TEST(SelectEvents, SortsDropsAndCountsOutsideTheWindow) {
  const std::vector<double> energies = {12, 3.5, 40, 1, 2, 30};
  const EventSelection s = select_events(energies, {2, 30});
  EXPECT_EQ(s.energies, (std::vector<double>{2, 3.5, 12, 30}));  // ends belong to the window
  EXPECT_EQ(s.below, 1u);
  EXPECT_EQ(s.above, 1u);
  EXPECT_FALSE(s.was_sorted);
  const std::vector<double> bad = {1, std::nan("")};
  EXPECT_THROW(select_events(bad, {0, 2}), SpectrumError);
}

}  // namespace
}  // namespace uplim::analysis
