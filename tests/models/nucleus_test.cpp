// The Helm form factor against a numerical Fourier transform of the Helm
// density (a uniform sphere smeared by a Gaussian), the targets' isotopes and
// mass fractions, and exposures with units.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "reference_integral.hpp"
#include "uplim/models/constants.hpp"
#include "uplim/models/exposure.hpp"
#include "uplim/models/form_factor.hpp"
#include "uplim/models/halo.hpp"
#include "uplim/models/target.hpp"

namespace uplim::models {
namespace {

using test::tanh_sinh;
using ::testing::HasSubstr;

TEST(HelmFormFactor, IsTheFourierTransformOfTheHelmDensity) {
  const double pi = std::numbers::pi;
  const double s = 0.9, a = 0.52;
  for (int mass_number : {19, 73, 131}) {
    const double c = 1.23 * std::cbrt(mass_number) - 0.60;
    const double radius = std::sqrt(c * c + 7.0 / 3 * pi * pi * a * a - 5 * s * s);
    // The density at r: the sphere of that radius convolved with a Gaussian
    // of width s, its integral over the sphere done in closed form,
    //   rho(r) = [erf((R - r)/(sqrt2 s)) + erf((R + r)/(sqrt2 s))] / 2
    //            + s / (r sqrt(2 pi)) [exp(-(R + r)^2 / 2s^2) - exp(-(R - r)^2 / 2s^2)].
    auto density = [&](double r) {
      const double k = std::numbers::sqrt2 * s;
      const double d = radius - r, e = radius + r;
      return 0.5 * (std::erf(d / k) + std::erf(e / k)) +
             s / (r * std::sqrt(2 * pi)) *
                 (std::exp(-e * e / (2 * s * s)) - std::exp(-d * d / (2 * s * s)));
    };
    // F(q) = integral rho(r) sin(qr)/(qr) r^2 dr / integral rho(r) r^2 dr,
    // over pieces of 1 fm out to 12 s beyond the radius.
    auto transform = [&](double q_fm) {
      double sum = 0;
      for (double r = 0; r < radius + 12 * s; r += 1) {
        sum += tanh_sinh(
            [&](double x) {
              const double j0 = q_fm > 0 ? std::sin(q_fm * x) / (q_fm * x) : 1.0;
              return density(x) * j0 * x * x;
            },
            r, r + 1, 1e-12);
      }
      return sum;
    };
    const double total = transform(0);
    for (double qr : {0.05, 0.5, 2.0, 4.4934, 6.0}) {
      const double q_fm = qr / radius;
      const double expected = transform(q_fm) / total;
      EXPECT_NEAR(helm_form_factor(q_fm * kHbarC, mass_number), expected, 1e-9)
          << mass_number << " " << qr;
    }
    EXPECT_DOUBLE_EQ(helm_form_factor(0, mass_number), 1);
  }
  // The series below q r_n = 1 joins the closed form above it (F changes by
  // about 4e-16 over the step).
  const double q = 1.0 / HelmParameters{}.radius(131) * kHbarC;
  EXPECT_NEAR(helm_form_factor(q * (1 - 1e-15), 131), helm_form_factor(q * (1 + 1e-15), 131),
              2e-15);
}

TEST(Target, MaterialsAndTheirMassFractions) {
  // Element shares of each compound's mass from the standard atomic weights
  // (python3-periodictable): the isotopes' fractions must add up to them.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> shares;
  };
  const Case cases[] = {
      {"xenon", {{"Xe", 1}}},
      {"argon", {{"Ar", 1}}},
      {"germanium", {{"Ge", 1}}},
      {"silicon", {{"Si", 1}}},
      {"NaI",
       {{"Na", 22.98977 / (22.98977 + 126.90447)}, {"I", 126.90447 / (22.98977 + 126.90447)}}},
      {"CaWO4",
       {{"Ca", 40.078 / 287.9156}, {"W", 183.84 / 287.9156}, {"O", 4 * 15.9994 / 287.9156}}},
      {"CF3I",
       {{"C", 12.0107 / 195.9103796},
        {"F", 3 * 18.9984032 / 195.9103796},
        {"I", 126.90447 / 195.9103796}}},
      {"C3F8", {{"C", 3 * 12.0107 / 188.0193256}, {"F", 8 * 18.9984032 / 188.0193256}}},
  };
  for (const auto& c : cases) {
    const Target t = Target::parse(c.name);
    double sum = 0;
    for (const auto& [symbol, share] : c.shares) {
      double element = 0;
      for (const Isotope& iso : t.isotopes()) {
        if (iso.symbol == symbol) element += iso.mass_fraction;
      }
      EXPECT_NEAR(element, share, 2e-5 * share) << c.name << " " << symbol;
    }
    for (const Isotope& iso : t.isotopes()) sum += iso.mass_fraction;
    EXPECT_NEAR(sum, 1, 1e-15) << c.name;
  }
  EXPECT_EQ(Target::parse("xenon").isotopes().size(), 9u);
  EXPECT_EQ(Target::parse("Sodium-Iodide").name(), "NaI");
  EXPECT_EQ(Target::parse("GeO2").isotopes().size(), 8u);
  // A nucleus's mass is the atom's less its electrons.
  const Isotope xe131 = Target::parse("Xe-131").isotopes()[0];
  EXPECT_EQ(xe131.name(), "Xe-131");
  EXPECT_NEAR(xe131.nuclear_mass(), 130.9050819 * 0.93149410242 - 54 * 0.51099895e-3, 1e-12);
}

TEST(Target, IsotopeListsAndRefusals) {
  const Target two = Target::parse("Xe-129:0.25, Xe-131:0.75");
  ASSERT_EQ(two.isotopes().size(), 2u);
  EXPECT_EQ(two.isotopes()[1].mass_number, 131);
  EXPECT_DOUBLE_EQ(two.isotopes()[1].mass_fraction, 0.75);
  const Target h = Target::parse("H-1@1.00782503:0.2,C-12:0.8");
  EXPECT_EQ(h.isotopes()[0].z, 1);
  EXPECT_DOUBLE_EQ(h.isotopes()[0].atomic_mass, 1.00782503);
  const struct {
    const char* text;
    const char* says;
  } bad[] = {
      {"Xe-129:0.5", "sum to 0.5"},
      {"Xe-125:1", "give its atomic mass"},
      {"Qq-1@1", "no element symbol 'Qq'"},
      {"Xe-129,Xe-131:0.5", "needs its mass fraction"},
      {"Xe-129:x", "is not a mass fraction"},
      {"Xe-129:-1,Xe-131:2", "not a number > 0"},
      {"Co", "no natural isotopes tabulated for 'Co'"},
      {"CaWO4x", "not a chemical formula"},
      {"Xe-12", "mass number below its atomic number"},
      {"", "empty"},
  };
  for (const auto& b : bad) {
    try {
      (void)Target::parse(b.text);
      ADD_FAILURE() << b.text;
    } catch (const ModelError& e) {
      EXPECT_THAT(e.what(), HasSubstr(b.says)) << b.text;
    }
  }
}

TEST(Exposure, UnitsAndRefusals) {
  const struct {
    const char* text;
    double kg_day;
  } good[] = {{"1 t*yr", 365250},     {"1000 kg*day", 1000},
              {"250 kg d", 250},      {"5.5 tonne year", 5.5 * 365250},
              {"2 g*days", 0.002},    {"42", 42},
              {" 3e2 KG * Day ", 300}};
  for (const auto& g : good) EXPECT_DOUBLE_EQ(parse_exposure(g.text), g.kg_day) << g.text;
  for (const char* bad :
       {"t*yr", "1 kg", "1 kg*s", "-1 kg*day", "0 t*yr", "1 lb*day", "nan kg*day", "1 kg*day*s"}) {
    EXPECT_THROW(parse_exposure(bad), ModelError) << bad;
  }
}

}  // namespace
}  // namespace uplim::models
