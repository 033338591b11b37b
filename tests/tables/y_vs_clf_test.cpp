// y_vs_CLf against a fixture whose transformed deviations are multiples of
// 1/8 (exact in the file and in single precision): Y(k, i) = k/8 + (k mod 2)/2
// + i/4. The zigzag in k makes a value read from the wrong CL cell visible.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "stop_capture.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

namespace ut = uplim::testing;
using uplim::y_vs_CLf;

double zigzag_value(int k, int i) {
  return 0.125 * k + 0.5 * (k % 2) + 0.25 * i;
}

void write_zigzag(int nf) {
  ut::YvsClfFile f;
  f.nf = nf;
  f.value = [nf](int k, double, double frac) {
    return zigzag_value(k, static_cast<int>(std::lround(frac * nf)));
  };
  f.write();
}

// Position of c on the CL grid as a real index (175 steps of 0.001, then
// steps of 0.0001 from 0.975), in long double.
long double grid_position(long double c) {
  if (c <= 0.975L) return (c - 0.799L) / 0.001L;
  return 176 + (c - 0.975L) / 0.0001L;
}

// y at the lookup point (c, g) of a table with N rows, recomputed from the
// fixture's function: bilinear interpolation is exact in the row direction
// (Y is linear in i) and linear between neighbouring CL points.
long double zigzag_y(long double c, long double g, int nf) {
  long double pos = grid_position(c);
  int k = static_cast<int>(std::floor(pos));
  if (k > 424) k = 424;
  long double dc = pos - k;
  long double zig = 0.125L * pos + 0.5L * ((1 - dc) * (k % 2) + dc * ((k + 1) % 2));
  long double Y = zig + 0.25L * nf * g;
  long double L = std::log(g);
  return (Y + 1.7L * L) / (1 - 0.3L * L);
}

struct Call {
  double y;
  std::int64_t status;
};
Call call(double CL, double f) {
  std::int64_t status = -99;
  double y = y_vs_CLf(CL, f, status);
  return {y, status};
}

TEST(YvsCLf, TableLookupForFractionsFrom001) {
  ut::TempDir dir;
  write_zigzag(100);
  for (double CL : {0.8, 0.8005, 0.85, 0.9, 0.974, 0.9745, 0.975, 0.97505, 0.99, 0.99985, 0.9999}) {
    for (double f : {0.01, 0.0123, 0.05, 0.5, 0.55555, 0.999, 1.0}) {
      Call r = call(CL, f);
      EXPECT_EQ(r.status, 0);
      EXPECT_NEAR(r.y, zigzag_y(CL, f, 100), 1e-11) << "CL " << CL << " f " << f;
    }
  }
  // Grid points read their own values: 0.8 is point 1, 0.975 point 176 and
  // 0.9999 point 425 (the last cell with weight 1); f = 0.01 is row 1.
  EXPECT_NEAR(call(0.8, 0.01).y, ut::untransform_y(zigzag_value(1, 1), 0.01), 1e-12);
  EXPECT_NEAR(call(0.975, 0.5).y, ut::untransform_y(zigzag_value(176, 50), 0.5), 1e-12);
  EXPECT_NEAR(call(0.9999, 1.0).y, ut::untransform_y(zigzag_value(425, 100), 1.0), 1e-11);
  // Continuous across 0.975, where the grid step changes.
  EXPECT_NEAR(call(std::nextafter(0.975, 0.0), 0.5).y, call(0.975, 0.5).y, 1e-9);
}

TEST(YvsCLf, RowsBelowTheFirstAreExtendedLinearly) {
  ut::TempDir dir;
  write_zigzag(10);  // rows at f = 0.1, 0.2, ..., 1
  // f = 0.01 gives u = 0.1: row 1 with weight -0.9 on row 2's difference.
  for (double f : {0.01, 0.05, 0.1, 0.95, 1.0}) {
    Call r = call(0.9, f);
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.y, zigzag_y(0.9, f, 10), 1e-11) << f;
  }
}

TEST(YvsCLf, SmallFractionsAreCarriedByThePowerLaw) {
  ut::TempDir dir;
  write_zigzag(100);
  struct Case {
    double CL, f, g;
  };
  // CL below 0.8 is not refused when f < 0.01; 0.5 at f = 0.009 needs the
  // second power (the first gives about 0.536) and is served at g = 0.1.
  for (Case c : {Case{0.79, 0.005, 0.01}, Case{0.9, 0.009, 0.01}, Case{0.95, 0.0099, 0.01},
                 Case{0.5, 0.009, 0.1}, Case{0.7, 0.002, 0.01}, Case{0.3, 0.004, 0.1}}) {
    long double exponent = (1 / (long double)c.g - 0.94L) / (1 / (long double)c.f - 0.94L);
    long double carried = std::pow((long double)c.CL, exponent);
    Call r = call(c.CL, c.f);
    EXPECT_EQ(r.status, 1) << c.CL << " " << c.f;
    EXPECT_NEAR(r.y, zigzag_y(carried, c.g, 100), 1e-9) << c.CL << " " << c.f;
  }
  // Just below 0.01 the power is almost 1 and the lookup the one at 0.01.
  Call below = call(0.9, std::nextafter(0.01, 0.0)), at = call(0.9, 0.01);
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(at.status, 0);
  EXPECT_NEAR(below.y, at.y, 1e-12);
  // The first example of the power law: 0.79 carried to just below 0.89.
  long double carried = std::pow(0.79L, (100 - 0.94L) / (200 - 0.94L));
  EXPECT_GT(carried, 0.88L);
  EXPECT_LT(carried, 0.89L);
}

TEST(YvsCLf, NormalQuantileWhereThePowerLawLeavesTheGrid) {
  ut::TempDir dir;
  write_zigzag(100);
  // 0.999 at f = 0.001 is carried just above 0.9999.
  Call r = call(0.999, 0.001);
  EXPECT_EQ(r.status, 2);
  double P = std::pow(0.999, 0.051 / (1000 - 0.946));
  EXPECT_NEAR(r.y, -ut::normal_quantile(P), 1e-6);
  EXPECT_NEAR(r.y, -5.32, 0.01);
  // A CL carried below 0.8 even by the second power: 1e-5 at f = 0.005.
  Call low = call(1e-5, 0.005);
  EXPECT_EQ(low.status, 2);
  EXPECT_NEAR(low.y, -ut::normal_quantile(std::pow(1e-5, 0.051 / (200 - 0.946))), 1e-6);
}

TEST(YvsCLf, RefusalsReturnMinus10WithTheirStatus) {
  ut::TempDir dir;
  write_zigzag(10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double CL, f;
    std::int64_t status;
  };
  for (Case c : {Case{0.99991, 0.5, 3}, Case{inf, 0.5, 3}, Case{0.99991, 2.0, 3},
                 Case{0.9999, 1.000001, 4}, Case{0.5, 1.000001, 4}, Case{0.9, inf, 4},
                 Case{nan, 1.5, 4}, Case{0.79, 0.5, 5}, Case{-inf, 0.5, 5}, Case{0.0, 0.01, 5},
                 Case{nan, 0.5, 7}, Case{0.9, nan, 7}, Case{nan, nan, 7}, Case{nan, 0.001, 7},
                 Case{-0.5, 0.005, 7}, Case{-inf, 0.001, 7}, Case{-1e-300, 0.009, 7}}) {
    Call r = call(c.CL, c.f);
    EXPECT_EQ(r.status, c.status) << c.CL << " " << c.f;
    EXPECT_EQ(r.y, -10.0) << c.CL << " " << c.f;
  }
}

TEST(YvsCLf, FailedNormalQuantileGivesStatus6) {
  ut::TempDir dir;
  write_zigzag(10);
  // P = 1 for f = 1e-17 and f = 0, above 1 for a negative f: DGAUSN reports
  // its range on standard output, y_vs_CLf adds nothing.
  for (double f : {1e-17, 0.0, -0.0, -0.5}) {
    ::testing::internal::CaptureStdout();
    Call r = call(0.9, f);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, 6) << f;
    EXPECT_EQ(r.y, -10.0) << f;
    EXPECT_NE(out, "") << f;
    EXPECT_EQ(out.find("y_vs_CLf"), std::string::npos) << out;
  }
}

TEST(YvsCLf, FirstCallLoadsEvenWhenRefused) {
  ut::TempDir dir;
  ut::YvsClfFile f;
  f.nf = 3;
  f.hdr1 = 0.1;
  f.hdr6 = 987654321;
  f.value = [](int k, double, double frac) { return k == 7 && frac > 0.9 ? 0.9 : 1.5; };
  f.write();
  Call r = call(std::numeric_limits<double>::quiet_NaN(), 0.5);
  EXPECT_EQ(r.status, 7);
  EXPECT_FALSE(uplim::y_vs_clf_state.first);
  const auto& c = uplim::y_vs_clfcom;
  EXPECT_EQ(c.nf, 3);
  EXPECT_EQ(c.rnf, 3.0);
  EXPECT_EQ(c.hdr6, 987654321);
  // Header and table values pass through single precision.
  EXPECT_EQ(c.hdr1, 0.10000000149011612);
  EXPECT_EQ(c.ytab[3][7], 0.8999999761581421);
  EXPECT_EQ(uplim::y_vs_clf_table4[3][7], 0.9f);
  EXPECT_EQ(c.ytab[2][7], 1.5);
  EXPECT_EQ(c.clgrid[1], 0.8);
  EXPECT_EQ(c.clgrid[176], 176 * 0.0001 + 0.9574);
}

}  // namespace
