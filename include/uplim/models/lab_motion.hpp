// The lab's velocity through the halo: the Sun's (the local standard of rest
// rotating at v0 plus the Sun's peculiar motion) plus the Earth's orbital
// velocity, in Galactic coordinates (towards the Galactic centre, in the
// direction of rotation, towards the north pole). Either for a date, averaged
// over a year, or a fixed lab speed for comparisons.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "uplim/models/halo.hpp"

namespace uplim::models {

using Vector3 = std::array<double, 3>;

/// How the lab moves.
struct LabMotion {
  enum class Kind {
    annual_average,  ///< eta averaged over one orbit of the Earth (the default)
    date,            ///< the Earth's velocity on `day`
    fixed_speed,     ///< a fixed lab speed `speed`, nothing else
  };
  Kind kind = Kind::annual_average;
  /// The Sun's peculiar velocity relative to the local standard of rest, km/s.
  Vector3 sun_peculiar = {11.1, 12.24, 7.25};
  /// The rotation speed of the local standard of rest; NaN: the halo's v0.
  double rotation_speed = std::nan("");
  /// The Earth's mean orbital speed (km/s) and the unit vectors e1, e2 of its
  /// orbit in Galactic coordinates: u_E(t) = speed (e1 cos w(t - t1) + e2
  /// sin w(t - t1)), w = 2 pi / 365.25 days, t1 = 22 March.
  double orbital_speed = 29.8;
  Vector3 orbit_e1 = {0.9940, 0.1095, 0.003116};
  Vector3 orbit_e2 = {-0.05173, 0.4945, -0.8677};
  /// For Kind::date: days since 2000-01-01 00:00 UTC (see day_from_date).
  double day = 0;
  /// For Kind::fixed_speed: the lab speed in km/s.
  double speed = std::nan("");

  /// The Sun's velocity through the halo (km/s).
  Vector3 sun_velocity(const Halo& halo) const;
  /// The lab's velocity through the halo on `day` (days since 2000-01-01).
  Vector3 lab_velocity(const Halo& halo, double day) const;
  /// The lab speed of a fixed speed or a date; for the annual average, the
  /// Sun's speed (the mean of the orbit's velocities).
  double nominal_speed(const Halo& halo) const;
  /// The smallest and largest lab speed over the year (both the fixed
  /// speed for Kind::fixed_speed, the date's for Kind::date).
  std::array<double, 2> speed_range(const Halo& halo) const;
  /// Throws ModelError for a speed or vector that is not finite, a fixed
  /// speed < 0, or an orbital speed < 0.
  void check() const;
  /// "annual average", "2024-06-02" or "fixed lab speed 250 km/s".
  std::string description() const;
};

/// Days since 2000-01-01 00:00 UTC of a date "YYYY-MM-DD" (optionally with a
/// time "THH:MM" or "THH:MM:SS" in UTC). Throws ModelError naming the text.
double day_from_date(std::string_view date);
/// The date (and time, when not midnight) of a day number, as day_from_date reads it.
std::string date_from_day(double day);

/// eta(v_min) in s/km for the lab's motion: the closed form at the lab speed
/// for a date or a fixed speed; for the annual average, the closed form
/// averaged over the orbital phase by adaptive quadrature (split where the
/// lab speed crosses v_esc - v_min or v_min - v_esc, where eta has kinks), to
/// a relative accuracy of 1e-11.
double mean_inverse_speed(const Halo& halo, const LabMotion& motion, double v_min);

}  // namespace uplim::models
