// The exclusion curve on the shipped tables: fractions and mu_ref of an
// exponential family against the closed form, limits equal to the core's on
// those fractions, events outside the window, models without signal.
#include "uplim/analysis/curve.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "uplim/core.hpp"

namespace uplim::analysis {
namespace {

using ::testing::HasSubstr;

const TableSet& tables() {
  static const TableSet t = TableSet::load(UPLIM_TEST_DATA_DIR);
  return t;
}

// r(E) = a exp(-E / e0) every 0.25 from 0 to 50.
Model exponential_model(double e0, double a, Interpolation rule) {
  std::vector<double> e, r;
  for (int i = 0; i <= 200; ++i) {
    e.push_back(0.25 * i);
    r.push_back(a * std::exp(-e.back() / e0));
  }
  return {"e0=" + std::to_string(e0), e0, Spectrum(e, r, rule)};
}

TEST(ExclusionCurve, ExponentialFamilyMatchesTheClosedFormAndTheCore) {
  const std::vector<double> energies = {3.3, 5.1, 9.8, 14.2, 27.0};
  CurveSettings settings;
  settings.window = {2, 40};
  settings.reference = 1e-45;
  for (Interpolation rule : {Interpolation::linear, Interpolation::log_linear}) {
    for (double e0 : {4.0, 12.0, 40.0}) {
      const double a = 20.0 / e0;
      const Model model = exponential_model(e0, a, rule);
      const CurvePoint p = curve_point(tables(), model, energies, settings);
      // Closed form: mu = a e0 (e^(-lo/e0) - e^(-hi/e0)), F(E) the same up to E.
      auto integral = [&](double lo, double hi) {
        return a * e0 * (std::exp(-lo / e0) - std::exp(-hi / e0));
      };
      const double mu = integral(2, 40);
      // The stated error of linear interpolation: (hi - lo) h^2 max|r''| / 12.
      const double bound = rule == Interpolation::log_linear
                               ? 1e-12 * mu
                               : 38 * 0.25 * 0.25 * a * std::exp(-2 / e0) / (12 * e0 * e0);
      EXPECT_NEAR(p.mu_ref, mu, bound);
      std::vector<double> closed, computed(energies.size());
      for (double e : energies) closed.push_back(integral(2, e) / mu);
      event_fractions(WindowedSpectrum(model.spectrum, settings.window), energies, computed);
      for (std::size_t i = 0; i < energies.size(); ++i) {
        EXPECT_NEAR(computed[i], closed[i], 2 * bound / mu + 1e-13);
      }
      // The limit is the core's on those fractions, bit for bit, and scales
      // to the reference as reference * UL / mu_ref.
      LimitRequest request;
      request.fractions = computed;
      const LimitResult direct = upper_limit(tables(), request);
      EXPECT_EQ(p.limit_events, direct.limit);
      EXPECT_EQ(p.limit.flags, direct.flags);
      EXPECT_EQ(p.limit_reference, 1e-45 * direct.limit / p.mu_ref);
      EXPECT_EQ(p.status, kStatusOk);
      // The deciding interval in energy is bounded by the events it names.
      const double lower = direct.interval_begin == 0 ? 2.0 : energies[direct.interval_begin - 1];
      const double upper = direct.interval_end == 6
                               ? 40.0
                               : energies[static_cast<std::size_t>(direct.interval_end - 1)];
      EXPECT_EQ(p.interval_lower_energy, lower);
      EXPECT_EQ(p.interval_upper_energy, upper);
      // On the closed-form fractions the limit differs by no more than the
      // fractions do, relative to the limit.
      request.fractions = closed;
      EXPECT_NEAR(upper_limit(tables(), request).limit, direct.limit, 1e-3 * direct.limit);
    }
  }
}

TEST(ExclusionCurve, EventsOutsideTheWindowAreDroppedNeverAZeroLimit) {
  std::vector<Model> models;
  for (double e0 : {2.0, 10.0, 30.0})
    models.push_back(exponential_model(e0, 1.0, Interpolation::linear));
  CurveSettings settings;
  settings.window = {2, 40};
  const std::vector<double> inside = {4.0, 7.5, 20.0};
  const std::vector<double> with_outside = {0.5, 20.0, 4.0, 45.0, 7.5, 2.0 - 1e-9, 1e9};
  const Curve clean = exclusion_curve(tables(), models, inside, settings);
  const Curve noisy = exclusion_curve(tables(), models, with_outside, settings);
  EXPECT_EQ(noisy.events.energies, inside);
  EXPECT_EQ(noisy.events.below, 2u);
  EXPECT_EQ(noisy.events.above, 2u);
  for (std::size_t i = 0; i < models.size(); ++i) {
    EXPECT_EQ(noisy.points[i].limit_events, clean.points[i].limit_events);
    EXPECT_GE(noisy.points[i].limit_events, std::log(10.0));
  }
}

TEST(ExclusionCurve, TablesThatDoNotCoverTheWindowAreErrorsNamingThem) {
  // The spectrum is tabulated to 50, the efficiency only from 5 to 30: the
  // window 2..40 reaches beyond the efficiency at both ends.
  const Model model = exponential_model(10.0, 1.0, Interpolation::linear);
  CurveSettings settings;
  settings.window = {2, 40};
  const std::vector<double> ee = {5, 30}, ev = {0.8, 0.8};
  settings.efficiency = Spectrum(ee, ev);
  const std::vector<double> energies = {6.0, 12.0};
  try {
    const Curve curve = exclusion_curve(tables(), std::span(&model, 1), energies, settings);
    ADD_FAILURE() << "limit " << curve.points[0].limit_events << " without an error";
  } catch (const SpectrumError& e) {
    EXPECT_THAT(e.what(), HasSubstr("efficiency"));
    EXPECT_THAT(e.what(), HasSubstr("tabulated from 5 to 30 only"));
    EXPECT_THAT(e.what(), HasSubstr("window [2, 40]"));
  }
  const std::vector<double> e = {0, 10, 20}, r = {1, 1, 1};
  const Model short_model{"short", 1.0, Spectrum(e, r)};
  settings.efficiency.reset();
  try {
    const Curve curve = exclusion_curve(tables(), std::span(&short_model, 1), energies, settings);
    ADD_FAILURE() << "limit " << curve.points[0].limit_events << " without an error";
  } catch (const SpectrumError& e) {
    EXPECT_THAT(e.what(), HasSubstr("model 'short'"));
    EXPECT_THAT(e.what(), HasSubstr("tabulated from 0 to 20 only"));
  }
  // Asked for, the rate beyond the tables is 0 and the point says where.
  settings.outside_table = OutsideTable::zero;
  settings.efficiency = Spectrum(ee, ev);
  const CurvePoint p = curve_point(tables(), short_model, energies, settings);
  EXPECT_TRUE(p.zero_outside_table);
  EXPECT_EQ(p.tabulated.lo, 5);
  EXPECT_EQ(p.tabulated.hi, 20);
  EXPECT_DOUBLE_EQ(p.mu_ref, 0.8 * 15);
}

TEST(ExclusionCurve, KnownBackgroundSpectrumGivesTheEventsBackgroundFractions) {
  // Signal falling (log-linear, exact), background flat on 0..50 and rising
  // linearly (exact trapezoids): their fractions in closed form.
  const Model model = exponential_model(10.0, 2.0, Interpolation::log_linear);
  const std::vector<double> energies = {3.3, 5.1, 9.8, 14.2, 27.0, 38.0};
  const std::vector<double> be = {0, 50}, flat = {1, 1}, rising = {0, 5};
  struct Case {
    std::vector<double> rate;
    double mean;
    double (*fraction)(double);  // on the window 2..40
  };
  const Case cases[] = {
      {flat, 1.5, [](double e) { return (e - 2) / 38; }},
      {rising, 4.0, [](double e) { return (e * e - 4) / (1600 - 4); }},
      {flat, 9.0, [](double e) { return (e - 2) / 38; }},
  };
  CurveSettings settings;
  settings.window = {2, 40};
  const double e0 = 10.0;
  for (const Case& c : cases) {
    settings.background = Spectrum(be, c.rate);
    settings.background_mean = c.mean;
    const Curve curve = exclusion_curve(tables(), std::span(&model, 1), energies, settings);
    const CurvePoint& p = curve.points[0];
    LimitRequest request;
    std::vector<double> f, g;
    for (double e : energies) {
      f.push_back((std::exp(-2 / e0) - std::exp(-e / e0)) / (std::exp(-2 / e0) - std::exp(-4.0)));
      g.push_back(c.fraction(e));
    }
    request.fractions = f;
    request.background_mean = c.mean;
    request.background_fractions = g;
    const LimitResult direct = upper_limit(tables(), request);
    EXPECT_NEAR(p.limit_events, direct.limit, 1e-9 * direct.limit + 1e-12) << c.mean;
    EXPECT_EQ(p.limit.flags, direct.flags) << c.mean;
    EXPECT_EQ(curve_point(tables(), model, energies, settings).limit_events, p.limit_events);
    request.background_mean = 0;
    EXPECT_NE(p.limit_events, upper_limit(tables(), request).limit) << "background not used";
  }
  // A background that cannot be used is an error, never an unknown one.
  settings.background_mean = 1;
  settings.background.reset();
  EXPECT_THROW(curve_point(tables(), model, energies, settings), InvalidBackground);
  settings.background = Spectrum(be, flat);
  settings.background_mean = -1;
  EXPECT_THROW(curve_point(tables(), model, energies, settings), InvalidBackground);
  settings.background_mean = 1;
  const std::vector<double> e_short = {10, 50};
  settings.background = Spectrum(e_short, flat);
  EXPECT_THROW(curve_point(tables(), model, energies, settings), SpectrumError);
  const std::vector<double> zero = {0, 0};
  settings.background = Spectrum(be, zero);
  EXPECT_THROW(curve_point(tables(), model, energies, settings), SpectrumError);
}

TEST(ExclusionCurve, SignalLimitWithAKnownBackgroundSpectrumCovers) {
  // Experiments of signal (falling, e0 = 8) and background (density rising
  // as E) on the window 1..30, drawn here by inverting their closed-form
  // distributions with another generator; the limit with the background
  // known must cover the true signal mean in CL of them, within 3 sigma.
  const double lo = 1, hi = 30, e0 = 8, mub = 3, cl = 0.9;
  std::vector<double> e, r, b;
  for (int i = 0; i <= 40; ++i) {
    e.push_back(i);
    r.push_back(std::exp(-i / e0));
    b.push_back(i);
  }
  const Model model{"signal", 1.0, Spectrum(e, r, Interpolation::log_linear)};
  CurveSettings settings;
  settings.window = {lo, hi};
  settings.cl = cl;
  settings.background = Spectrum(e, b);
  settings.background_mean = mub;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> uniform(0, 1);
  const double s_lo = std::exp(-lo / e0), s_hi = std::exp(-hi / e0);
  constexpr int kExperiments = 1000;
  LimitWorkspace workspace;
  for (double mu : {1.5, 4.0, 10.0}) {
    std::poisson_distribution<int> signal_count(mu), background_count(mub);
    int covered = 0;
    for (int j = 0; j < kExperiments; ++j) {
      std::vector<double> energies;
      for (int k = signal_count(rng); k > 0; --k) {
        energies.push_back(-e0 * std::log(s_lo - uniform(rng) * (s_lo - s_hi)));
      }
      for (int k = background_count(rng); k > 0; --k) {
        energies.push_back(std::sqrt(lo * lo + uniform(rng) * (hi * hi - lo * lo)));
      }
      const Curve curve = exclusion_curve(tables(), std::span(&model, 1), energies, settings);
      covered += curve.points[0].limit_events >= mu;
    }
    const double coverage = static_cast<double>(covered) / kExperiments;
    EXPECT_GE(coverage, cl - 3 * std::sqrt(cl * (1 - cl) / kExperiments)) << "mu " << mu;
  }
}

TEST(ExclusionCurve, ModelWithoutSignalInTheWindowHasNoSensitivity) {
  const std::vector<double> e = {0, 1, 1.5}, r = {5, 5, 0};  // ends below the window
  const std::vector<Model> models = {{"light", 1.0, Spectrum(e, r)},
                                     exponential_model(10.0, 1.0, Interpolation::linear)};
  CurveSettings settings;
  settings.window = {2, 40};
  settings.outside_table = OutsideTable::zero;  // the light model's end point
  const std::vector<double> energies = {5.0};
  const Curve curve = exclusion_curve(tables(), models, energies, settings);
  EXPECT_FALSE(curve.points[0].sensitive);
  EXPECT_EQ(curve.points[0].status, kStatusNoSensitivity);
  EXPECT_EQ(curve.points[0].mu_ref, 0);
  EXPECT_TRUE(std::isnan(curve.points[0].limit_events));
  EXPECT_TRUE(std::isnan(curve.points[0].limit_reference));
  EXPECT_TRUE(curve.points[1].sensitive);
  EXPECT_GT(curve.points[1].limit_events, std::log(10.0));
}

// A limit in reference units that is not a finite, normal number is no
// limit: mu_ref beyond the doubles, below the normal doubles, or a
// reference that scales the limit to nothing.
TEST(ExclusionCurve, ScalesOutOfTheRangeOfDoublesAreErrorsNamingTheModel) {
  struct Case {
    double amplitude, reference;
    const char* message;
  };
  const Case cases[] = {
      {1e308, 1, "is not a finite number"},
      {1e-310, 1, "below the smallest normal"},
      {1, 4.9e-324, "reference / mu_ref"},
      {1e-300, 1e300, "reference / mu_ref"},
  };
  const std::vector<double> energies = {5.0, 12.0};
  for (const Case& c : cases) {
    CurveSettings settings;
    settings.window = {2, 40};
    settings.reference = c.reference;
    const std::vector<Model> models = {exponential_model(10.0, c.amplitude, Interpolation::linear)};
    try {
      exclusion_curve(tables(), models, energies, settings);
      ADD_FAILURE() << c.amplitude << " " << c.reference;
    } catch (const SpectrumError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("model 'e0=10.000000'")) << c.message;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
    }
  }
}

// Log-linear pieces are refused only where they are integrated: an
// efficiency that is 0 below the window joins a zero to a positive rate
// there, which no fraction needs.
TEST(ExclusionCurve, ALogLinearSegmentOutsideTheWindowDoesNotMatter) {
  const Model model = exponential_model(10.0, 1.0, Interpolation::log_linear);
  CurveSettings settings;
  settings.window = {2, 40};
  settings.efficiency =
      Spectrum(std::vector<double>{0, 1.5, 2, 50}, std::vector<double>{0, 0, 1, 1});
  const CurvePoint p = curve_point(tables(), model, std::vector<double>{5.0}, settings);
  EXPECT_NEAR(p.mu_ref, 10 * (std::exp(-0.2) - std::exp(-4.0)), 1e-12);
  settings.window = {1, 40};  // now the segment from 1.5 to 2 is in the window
  EXPECT_THROW(curve_point(tables(), model, std::vector<double>{5.0}, settings), SpectrumError);
}

}  // namespace
}  // namespace uplim::analysis
