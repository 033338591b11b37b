// The mean inverse speed of the standard halo against a direct numerical
// integration of the truncated, boosted Maxwellian over the velocity ball,
// and the lab's motion: the Earth's orbit, dates and the annual average.
#include "uplim/models/halo.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "direct_eta.hpp"
#include "uplim/models/constants.hpp"
#include "uplim/models/eta_table.hpp"
#include "uplim/models/lab_motion.hpp"

namespace uplim::models {
namespace {

using test::direct_eta;

TEST(Halo, EtaMatchesDirectIntegration) {
  struct Case {
    Halo halo;
    double lab_speed;
  };
  const Case cases[] = {
      {{}, 250.5},             // the default halo at the Sun's speed
      {{0.3, 220, 600}, 232},  // older conventions
      {{0.3, 238, 544}, 20},   // a slow lab
      {{0.3, 238, 300}, 420},  // a lab faster than the escape speed
  };
  for (const auto& c : cases) {
    const double end = c.halo.escape_speed + c.lab_speed;
    for (double share : {0.0, 0.05, 0.3, 0.5, 0.62, 0.8, 0.95, 0.999, 1.01}) {
      const double vmin = share * end;
      const double direct = direct_eta(c.halo, c.lab_speed, vmin);
      const double closed = mean_inverse_speed(c.halo, c.lab_speed, vmin);
      // Relative 1e-9, or absolute near the end point where eta -> 0.
      EXPECT_NEAR(closed, direct, 1e-9 * direct + 1e-15) << c.lab_speed << " " << vmin;
    }
  }
  // A lab at rest: eta is the mean of 1/|v| above v_min of the Maxwellian.
  const Halo h;
  for (double vmin : {0.0, 100.0, 400.0}) {
    EXPECT_NEAR(mean_inverse_speed(h, 0, vmin), direct_eta(h, 0, vmin),
                1e-9 * direct_eta(h, 0, vmin));
  }
}

TEST(LabMotion, SunAndEarthVelocities) {
  const Halo halo;
  LabMotion m;
  const Vector3 sun = m.sun_velocity(halo);
  EXPECT_EQ(sun, (Vector3{11.1, 238 + 12.24, 7.25}));
  // Over 2024 the lab speed peaks around 1 June at 266.49 km/s and is lowest
  // half a year later at 237.38 km/s (the extremes of |S + u(phase)| over a
  // fine grid of the phase, computed separately).
  double best = 0, worst = 1e9, best_day = 0;
  const double jan1 = day_from_date("2024-01-01");
  for (int d = 0; d < 366; ++d) {
    const Vector3 v = m.lab_velocity(halo, jan1 + d);
    const double s = std::hypot(v[0], v[1], v[2]);
    if (s > best) best = s, best_day = d;
    worst = std::min(worst, s);
  }
  EXPECT_NEAR(best, 266.49, 0.02);
  EXPECT_NEAR(worst, 237.38, 0.02);
  EXPECT_GE(best_day, day_from_date("2024-05-28") - jan1);
  EXPECT_LE(best_day, day_from_date("2024-06-06") - jan1);
  const auto range = m.speed_range(halo);
  EXPECT_NEAR(range[0], worst, 0.01);
  EXPECT_NEAR(range[1], best, 0.01);
  m.kind = LabMotion::Kind::fixed_speed;
  m.speed = 250;
  EXPECT_EQ(m.speed_range(halo), (std::array<double, 2>{250, 250}));
  EXPECT_EQ(mean_inverse_speed(halo, m, 300), mean_inverse_speed(halo, 250, 300));
}

TEST(LabMotion, AnnualAverageIsTheMeanOverTheYear) {
  // The mean of the closed form over the orbit's phase by a plain midpoint sum
  // of many points (the kinks cost it only O(h^2)).
  const Halo halo;
  LabMotion m;
  LabMotion dated = m;
  dated.kind = LabMotion::Kind::date;
  constexpr int kDays = 20000;
  for (double vmin : {0.0, 150.0, 290.0, 300.0, 500.0, 790.0, 805.0}) {
    double sum = 0;
    for (int k = 0; k < kDays; ++k) {
      dated.day = (k + 0.5) * kDaysPerYear / kDays;
      sum += mean_inverse_speed(halo, dated, vmin);
    }
    const double mean = sum / kDays;
    EXPECT_NEAR(mean_inverse_speed(halo, m, vmin), mean, 1e-8 * mean + 1e-14) << vmin;
  }
}

TEST(AnnualEtaTable, HoldsTheDirectAverageToItsStatedAccuracy) {
  // The table against the direct average (adaptive quadrature over the
  // orbit's phase) on a fine grid of v_min, through every kink and up to the
  // end point: within kRelative of eta plus kAbsolute of eta(0).
  struct Case {
    Halo halo;
    double orbital_speed;
  };
  const Case cases[] = {
      {{}, 29.8},               // the recommended halo
      {{0.3, 220, 600}, 29.8},  // older conventions
      {{0.3, 238, 544}, 60},    // a faster orbit: wider kinks
      {{0.3, 238, 260}, 29.8},  // the lab speed sweeps through the escape speed
  };
  for (const auto& c : cases) {
    LabMotion m;
    m.orbital_speed = c.orbital_speed;
    const AnnualEtaTable table(c.halo, m);
    const double eta0 = mean_inverse_speed(c.halo, m, 0);
    const auto speeds = m.speed_range(c.halo);
    const double end = c.halo.escape_speed + speeds[1];
    EXPECT_DOUBLE_EQ(table.end(), end);
    std::vector<double> vs;
    for (int k = 0; k <= 1500; ++k) vs.push_back(end * (k + 0.37) / 1500);
    const double vesc = c.halo.escape_speed;
    for (double kink :
         {std::fabs(vesc - speeds[0]), std::fabs(vesc - speeds[1]), vesc + speeds[0], end}) {
      for (double d : {-1e-3, -1e-7, 0.0, 1e-7, 1e-3}) vs.push_back(kink + d);
    }
    for (double v : vs) {
      const double direct = mean_inverse_speed(c.halo, m, v);
      EXPECT_NEAR(table(v), direct,
                  AnnualEtaTable::kRelative * direct + AnnualEtaTable::kAbsolute * eta0)
          << c.halo.v0 << " " << c.halo.escape_speed << " " << c.orbital_speed << " v " << v;
    }
    EXPECT_EQ(table(end), 0);
    EXPECT_EQ(table(-5), table(0));
  }
  // One table per halo and motion, shared; the density does not enter eta.
  LabMotion m;
  Halo denser;
  denser.density = 0.4;
  EXPECT_EQ(annual_eta_table({}, m), annual_eta_table(denser, m));
  Halo slower;
  slower.v0 = 220;
  EXPECT_NE(annual_eta_table({}, m), annual_eta_table(slower, m));
  m.kind = LabMotion::Kind::date;
  EXPECT_THROW(AnnualEtaTable({}, m), ModelError);
}

TEST(LabMotion, DatesReadAndWrite) {
  EXPECT_EQ(day_from_date("2000-01-01"), 0);
  EXPECT_EQ(day_from_date("2000-03-01"), 60);  // a leap year
  EXPECT_EQ(day_from_date("2001-01-01"), 366);
  EXPECT_EQ(day_from_date("1999-12-31"), -1);
  EXPECT_DOUBLE_EQ(day_from_date("2024-06-02T12:00"), day_from_date("2024-06-02") + 0.5);
  EXPECT_DOUBLE_EQ(day_from_date("2024-06-02T06:00:36"),
                   day_from_date("2024-06-02") + 0.25 + 36.0 / 86400);
  for (const char* d : {"2024-06-02", "1987-02-28", "2100-12-31T23:59:59"}) {
    EXPECT_EQ(date_from_day(day_from_date(d)), d);
  }
  for (const char* bad : {"", "2024-6-2", "2023-02-29", "2024-13-01", "2024-06-31", "2024/06/02",
                          "2024-06-02T25:00", "2024-06-02x", "2024-06-02T12"}) {
    EXPECT_THROW(day_from_date(bad), ModelError) << bad;
  }
}

TEST(Halo, RefusesBadValues) {
  for (const Halo h : {Halo{0, 238, 544}, Halo{0.3, -1, 544}, Halo{0.3, 238, NAN}}) {
    EXPECT_THROW(h.check(), ModelError);
  }
  LabMotion m;
  m.kind = LabMotion::Kind::fixed_speed;
  m.speed = -1;
  EXPECT_THROW(m.check(), ModelError);
  m.speed = 250;
  EXPECT_NO_THROW(m.check());
}

}  // namespace
}  // namespace uplim::models
