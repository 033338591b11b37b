// Cinf against fixture tables of ymintable.txt, compared with a long-double
// evaluation from the levels as stored (the file's decimals in single
// precision).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "table_fixtures.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

namespace ut = uplim::testing;

struct Level {
  double value;
  std::int64_t status;
};
Level cinf(double y, double f) {
  std::int64_t status = -99;
  double c = uplim::Cinf(y, f, status);
  return {c, status};
}

// The level for a deviation inside the table, from the stored levels.
long double reference(const ut::YmintableFile& t, double y, double f) {
  const long double F = f < 0.01 ? 0.01L : f;
  const long double L = std::log(F);
  const long double Y = (1 - 0.3L * L) * y - 1.7L * L;
  const long double lo = ut::printed_single(t.ylow, 9, 5), hi = ut::printed_single(t.yhigh, 9, 5);
  const long double step = (hi - lo) / t.ny;
  const long double g = t.nf * F;
  const int i = std::max(1, std::min(t.nf - 1, static_cast<int>(std::floor(g))));
  const long double p = g - i;
  const long double h = (Y - lo) / step;
  int j = static_cast<int>(std::floor(h));
  if (j <= 1) j = 2;
  if (j > t.ny - 1) j = t.ny - 1;
  const long double q = h - j;
  auto c = [&](int jj, int ii) {
    return (long double)ut::printed_single(t.value(jj, t.column_y(jj), ii, double(ii) / t.nf), 9,
                                           6);
  };
  long double C = (1 - p) * (c(j, i) * (1 - q) + c(j + 1, i) * q) +
                  p * (c(j, i + 1) * (1 - q) + c(j + 1, i + 1) * q);
  if (f < 0.01) C = std::pow(C, (1 / (long double)f - 0.94L) / (1 / 0.01L - 0.94L));
  return C;
}

// y whose transformed deviation at fraction f is Y.
double deviation_for(double Y, double f) {
  return ut::untransform_y(Y, std::max(f, 0.01));
}

TEST(Cinf, InterpolatesTheTableAndExtendsBelow001) {
  ut::TempDir dir;
  ut::YmintableFile t;  // levels Phi(-y) on Y from -6 to 20
  t.nf = 100;           // row 1 is f = 0.01
  t.ny = 200;
  t.write();
  // The power below 0.01 multiplies relative errors by its exponent.
  auto tolerance = [](double f, long double level) {
    long double gain = f < 0.01 ? (1 / f - 0.94) / 99.06 : 1;
    return static_cast<double>(1e-13L * std::max(1.0L, gain) * std::max(1.0L, std::fabs(level)));
  };
  int served = 0;
  for (double f :
       {1e-10, 1e-5, 0.005, std::nextafter(0.01, 0.0), 0.01, 0.05, 0.1234, 0.5, 0.99, 1.0}) {
    for (double Y = -5.9; Y < 20; Y += 0.37) {
      const double y = deviation_for(Y, f);
      Level got = cinf(y, f);
      EXPECT_EQ(got.status, f < 0.01 ? 1 : 0) << f << " " << Y;
      const long double ref = reference(t, y, f);
      EXPECT_NEAR(got.value, ref, tolerance(f, ref)) << f << " " << Y;
      ++served;
    }
  }
  EXPECT_GT(served, 600);
  // f = 1: Y = y, and only the last row contributes.
  EXPECT_NEAR(cinf(1.0, 1.0).value, reference(t, 1.0, 1.0), 1e-12);
  // The extension joins the table at 0.01.
  for (double y : {-2.0, 0.0, 1.5}) {
    EXPECT_NEAR(cinf(y, std::nextafter(0.01, 0.0)).value, cinf(y, 0.01).value, 1e-12) << y;
  }
  // Y at the ends of the table: ylow by extrapolation from columns 2 and 3,
  // yhigh from columns ny - 1 and ny (at f = 1, Y = y).
  const double ylow = ut::printed_single(t.ylow, 9, 5), yhigh = ut::printed_single(t.yhigh, 9, 5);
  EXPECT_EQ(cinf(ylow, 1.0).status, 0);
  EXPECT_NEAR(cinf(ylow, 1.0).value, reference(t, ylow, 1.0), 1e-12);
  EXPECT_EQ(cinf(yhigh, 1.0).status, 0);
  EXPECT_NEAR(cinf(yhigh, 1.0).value, reference(t, yhigh, 1.0), 1e-12);
}

TEST(Cinf, FixedLevelsOutsideTheTable) {
  ut::TempDir dir;
  ut::YmintableFile().write();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double y, f, level;
    std::int64_t status;
  };
  for (Case c : {Case{0.0, std::nextafter(1.0, 2.0), 1, 4}, Case{0.0, inf, 1, 4},
                 Case{nan, 1.5, 1, 4}, Case{0.0, 9.9e-11, 1, 5}, Case{0.0, 0.0, 1, 5},
                 Case{0.0, -1.0, 1, 5}, Case{nan, -inf, 1, 5}, Case{-6.5, 1.0, 1, 2},
                 Case{-inf, 0.5, 1, 2}, Case{20.5, 1.0, 0, 3}, Case{inf, 0.3, 0, 3},
                 // Below 0.01 the status of the range replaces status 1, with no power.
                 Case{deviation_for(-6.2, 0.001), 0.001, 1, 2},
                 Case{deviation_for(21, 0.001), 0.001, 0, 3}}) {
    Level got = cinf(c.y, c.f);
    EXPECT_EQ(got.status, c.status) << c.y << " " << c.f;
    EXPECT_EQ(got.value, c.level) << c.y << " " << c.f;
  }
  // Arguments that are not numbers have no level.
  for (auto [y, f] : {std::pair{nan, 0.5}, {0.0, nan}, {nan, 0.001}, {nan, nan}}) {
    Level got = cinf(y, f);
    EXPECT_EQ(got.status, 6);
    EXPECT_TRUE(std::isnan(got.value));
  }
}

TEST(Cinf, LevelsOfOneAndZeroSurviveTheExtension) {
  ut::TempDir dir;
  ut::YmintableFile t;
  t.nf = 100;  // row 1 is f = 0.01, so no extrapolation between rows
  t.value = [](int j, double, int, double) {
    return j <= 10 ? 1.0 : (j >= 40 ? 0.0 : (40 - j) / 30.0);
  };
  t.write();
  for (double f : {0.009, 1e-4, 1e-10}) {
    Level one = cinf(deviation_for(-3.0, f), f), zero = cinf(deviation_for(19.0, f), f);
    EXPECT_EQ(one.value, 1.0) << f;
    EXPECT_EQ(zero.value, 0.0) << f;
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(zero.status, 1);
  }
}

// With 4 rows the row at f = 0.01 lies below the first (f = 1/4) and is
// extrapolated; where that gives a negative level the extension below 0.01
// once raised it to a fractional power and returned NaN (found by the fuzz
// target). It is extended as 0; above 0.01 the extrapolation is returned as
// it is.
TEST(Cinf, ANegativeExtrapolatedLevelIsExtendedAsZero) {
  ut::TempDir dir;
  ut::YmintableFile t;
  t.nf = 4;
  t.value = [](int, double, int i, double) { return i == 1 ? 0.1 : 0.9; };  // rising in f
  t.write();
  const Level below = cinf(0.0, 0.005);
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.value, 0.0);
  // At f = 0.01 itself: row 1 extrapolated toward f = 0, 0.1 - 0.96 * 0.8.
  const Level at = cinf(0.0, 0.01);
  EXPECT_EQ(at.status, 0);
  EXPECT_NEAR(at.value, 0.1 - 0.96 * 0.8, 1e-6);
}

TEST(Cinf, FirstCallLoadsEvenWhenItsArgumentsAreRefusedAndTwoColumnsUseColumn1) {
  ut::TempDir dir;
  ut::YmintableFile t;
  t.nf = 2;
  t.ny = 2;
  t.ylow = -0.1;
  t.yhigh = 0.9;
  t.value = [](int j, double, int i, double) { return j == 1 ? 0.9 : 0.2 + 0.1 * i; };
  t.write();
  EXPECT_EQ(cinf(0.0, std::nan("")).status, 6);
  const auto& c = uplim::cinfcom;
  EXPECT_FALSE(uplim::cinf_state.first);
  EXPECT_EQ(c.nf, 2);
  EXPECT_EQ(c.ny, 2);
  EXPECT_EQ(c.ylow, static_cast<double>(-0.1f));
  EXPECT_EQ(c.ystep, (static_cast<double>(0.9f) - static_cast<double>(-0.1f)) / 2);
  EXPECT_EQ(c.rnf, 2.0);
  EXPECT_EQ(c.ctab[2][1], static_cast<double>(0.9f));
  EXPECT_EQ(uplim::cinf_table4[1][2], 0.3f);
  // With two columns the lookup uses columns 1 and 2.
  for (double y : {-0.1, 0.2, 0.89})
    EXPECT_NEAR(cinf(y, 1.0).value, reference(t, y, 1.0), 1e-12) << y;
  // Y = ylow + ystep is column 1 of the last row.
  EXPECT_EQ(cinf(c.ylow + c.ystep, 1.0).value, static_cast<double>(0.9f));
}

}  // namespace
