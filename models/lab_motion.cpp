/*
 * Models the lab's velocity through the halo and averages the mean inverse speed over it. The lab
 * velocity is the Sun's velocity plus a circular orbital term, whose phase follows from a day
 * number counted from 2000-01-01. Date texts are converted to and from that same day number. For
 * an annual average, the phases of the slowest and fastest lab speed bound two monotone arcs;
 * crossings found on these arcs split the phase integral where its integrand has kinks.
 */
#include "uplim/models/lab_motion.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <numbers>
#include <vector>

#include "model_text.hpp"
#include "uplim/analysis/quadrature.hpp"
#include "uplim/models/constants.hpp"

namespace uplim::models {

namespace {

using detail::shown;

double norm(const Vector3& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its end and January and February belong
  // to the year before. For 2000-01-01 this makes y 1999.
  y -= m <= 2;
  // Eras of 400 years repeat exactly, with 146097 days each. Subtracting 399 from a negative year
  // makes the truncating division round down, which keeps yoe in 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months from March on follow a pattern of 153 days per five months. 2000-01-01 gives doy 306,
  // and with era 4 and doe 146037 the result is 10957.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Day zero of the day numbers, 10957 days after 1970-01-01. It must stay defined above kOrbitT1,
// which is computed from it (81 days) in order of definition.
const long long kDay2000 = days_from_civil(2000, 1, 1);
// The orbit's reference time t1: 22 March 2000, 00:00 UTC.
const double kOrbitT1 = static_cast<double>(days_from_civil(2000, 3, 22) - kDay2000);

// The orbital phase w (t - t1) of a day.
double phase(double day) {
  return 2 * std::numbers::pi * (day - kOrbitT1) / kDaysPerYear;
}

// At phase 0 the orbital term points along e1, and a quarter turn later along e2.
Vector3 at_phase(const Vector3& sun, const LabMotion& m, double p) {
  const double c = std::cos(p), s = std::sin(p);
  Vector3 v;
  for (int i = 0; i < 3; ++i)
    v[i] = sun[i] + m.orbital_speed * (m.orbit_e1[i] * c + m.orbit_e2[i] * s);
  return v;
}

// The phases of the lab's slowest and fastest speed: the best points of a
// grid, refined by golden sections. Over a circular orbit the speed squared
// is a constant plus a sinusoid of the phase (and a second harmonic of
// relative size below 1e-3 where the orbit's vectors are not exactly
// orthonormal): one minimum and one maximum, with the speed monotone between.
std::array<double, 2> extreme_phases(const Vector3& sun, const LabMotion& m) {
  // The neighbours of the best grid point bracket the extreme, and the golden section needs such a
  // bracket with a single extreme inside. The grid has to be fine enough to keep the minimum and
  // the maximum apart.
  constexpr int kGrid = 64;
  const double step = 2 * std::numbers::pi / kGrid;
  auto speed = [&](double p) { return norm(at_phase(sun, m, p)); };
  double lo = INFINITY, hi = -INFINITY;
  int ilo = 0, ihi = 0;
  for (int k = 0; k < kGrid; ++k) {
    const double v = speed(k * step);
    if (v < lo) lo = v, ilo = k;
    if (v > hi) hi = v, ihi = k;
  }
  // A sign of 1 seeks the maximum and -1 the minimum. A best point at k = 0 gives a bracket that
  // starts below 0, so a returned phase can be slightly negative.
  auto refine = [&](int k, double sign) {
    double a = (k - 1) * step, b = (k + 1) * step;
    const double r = 0.5 * (std::sqrt(5.0) - 1);
    for (int i = 0; i < 100 && b - a > 1e-15; ++i) {
      const double c = b - r * (b - a), d = a + r * (b - a);
      if (sign * speed(c) > sign * speed(d))
        b = d;
      else
        a = c;
    }
    return 0.5 * (a + b);
  };
  return {refine(ilo, -1), refine(ihi, 1)};
}

// The phases in [0, 2 pi) at which the lab speed crosses `speed`: one on each
// arc between the extremes where the speed runs monotonically through it,
// found by bisection (two crossings close to an extreme are both found).
std::vector<double> crossing_phases(const Vector3& sun, const LabMotion& m, double speed) {
  const auto [slow, fast] = extreme_phases(sun, m);
  auto g = [&](double p) { return norm(at_phase(sun, m, p)) - speed; };
  std::vector<double> out;
  // The end of an arc is moved on by a full turn where needed, so that both arcs run forwards.
  // With slow = 5 and fast = 2 they are 5 to 8.28 and 2 to 5. With no orbital motion both phases
  // coincide, and the empty arcs give no crossing.
  const double arcs[2][2] = {{slow, fast < slow ? fast + 2 * std::numbers::pi : fast},
                             {fast, slow < fast ? slow + 2 * std::numbers::pi : slow}};
  for (const auto& arc : arcs) {
    double a = arc[0], b = arc[1], ga = g(a);
    // Equal signs at both ends mean that this monotone arc never passes through the speed. Zero
    // counts as not negative, here and in the bisection.
    if ((ga < 0) == (g(b) < 0)) continue;
    // The sign change stays between a and b. Beyond 8 neighbouring doubles are more than 1e-15
    // apart, so there the cap on the steps ends the loop.
    for (int i = 0; i < 200 && b - a > 1e-15; ++i) {
      const double mid = 0.5 * (a + b), gm = g(mid);
      if ((gm < 0) == (ga < 0)) {
        a = mid;
        ga = gm;
      } else {
        b = mid;
      }
    }
    // fmod keeps the sign of its argument, so a negative phase still needs a full turn added.
    double p = std::fmod(0.5 * (a + b), 2 * std::numbers::pi);
    if (p < 0) p += 2 * std::numbers::pi;
    out.push_back(p);
  }
  return out;
}

}  // namespace

// A rotation speed of NaN means that the rotation follows the halo's v0: with v0 = 220 and a
// peculiar component of 12, the second component is 232.
Vector3 LabMotion::sun_velocity(const Halo& halo) const {
  const double rotation = std::isnan(rotation_speed) ? halo.v0 : rotation_speed;
  return {sun_peculiar[0], rotation + sun_peculiar[1], sun_peculiar[2]};
}

Vector3 LabMotion::lab_velocity(const Halo& halo, double t) const {
  return at_phase(sun_velocity(halo), *this, phase(t));
}

// For an annual average this is the Sun's speed without the orbit, a representative value only;
// the average itself is taken over the phases.
double LabMotion::nominal_speed(const Halo& halo) const {
  switch (kind) {
    case Kind::fixed_speed:
      return speed;
    case Kind::date:
      return norm(lab_velocity(halo, day));
    case Kind::annual_average:
      break;
  }
  return norm(sun_velocity(halo));
}

// Without an average both ends are the same speed, so callers can treat every kind of motion as a
// range.
std::array<double, 2> LabMotion::speed_range(const Halo& halo) const {
  if (kind != Kind::annual_average) {
    const double v = nominal_speed(halo);
    return {v, v};
  }
  const Vector3 sun = sun_velocity(halo);
  const auto [slow, fast] = extreme_phases(sun, *this);
  return {norm(at_phase(sun, *this, slow)), norm(at_phase(sun, *this, fast))};
}

void LabMotion::check() const {
  auto finite = [](double v, const char* name) {
    if (!std::isfinite(v))
      throw ModelError(std::string(name) + " " + shown(v) + ": not a finite number");
  };
  for (int i = 0; i < 3; ++i) {
    finite(sun_peculiar[i], "the Sun's peculiar velocity");
    finite(orbit_e1[i], "the orbit's vector e1");
    finite(orbit_e2[i], "the orbit's vector e2");
  }
  // NaN is the marker for "use v0" and passes; an infinite value is still refused.
  if (!std::isnan(rotation_speed)) finite(rotation_speed, "the rotation speed");
  if (!(orbital_speed >= 0) || !std::isfinite(orbital_speed)) {
    throw ModelError("the Earth's orbital speed " + shown(orbital_speed) +
                     ": needs a finite number >= 0");
  }
  // The speed and the day are tested only for the kind that uses them. The negated comparison also
  // catches NaN.
  if (kind == Kind::fixed_speed && (!(speed >= 0) || !std::isfinite(speed))) {
    throw ModelError("lab speed " + shown(speed) + ": needs a finite number >= 0 (km/s)");
  }
  if (kind == Kind::date) finite(day, "the date's day number");
}

std::string LabMotion::description() const {
  switch (kind) {
    case Kind::fixed_speed:
      return "fixed lab speed " + shown(speed) + " km/s";
    case Kind::date:
      return "Earth's velocity on " + date_from_day(day);
    case Kind::annual_average:
      break;
  }
  return "averaged over the Earth's orbit";
}

double day_from_date(std::string_view text) {
  auto fail = [&] {
    return ModelError("date '" + std::string(text) +
                      "': expected YYYY-MM-DD, optionally with THH:MM or THH:MM:SS (UTC)");
  };
  // Requires the digits to fill the whole width, so "1-" fails as a two-character field.
  // from_chars would accept a minus sign, but the lower bounds shut out negative values.
  auto field = [&](std::size_t at, std::size_t width, int lo, int hi) {
    if (at + width > text.size()) throw fail();
    int v = 0;
    const auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + width, v);
    if (ec != std::errc() || p != text.data() + at + width || v < lo || v > hi) throw fail();
    return v;
  };
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') throw fail();
  const int y = field(0, 4, 1, 9999), m = field(5, 2, 1, 12), d = field(8, 2, 1, 31);
  static constexpr int kDaysIn[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The table allows 29 days in February, and the second test takes the 29th back outside leap
  // years.
  if (d > kDaysIn[m - 1] || (m == 2 && d == 29 && !leap)) throw fail();
  double seconds = 0;
  if (text.size() > 10) {
    if (text[10] != 'T' && text[10] != ' ') throw fail();
    // The only lengths with a time are 16 (THH:MM) and 19 (THH:MM:SS). "2000-03-22T12:00" gives
    // 81.5.
    if (text.size() != 16 && text.size() != 19) throw fail();
    if (text[13] != ':') throw fail();
    seconds = 3600.0 * field(11, 2, 0, 23) + 60.0 * field(14, 2, 0, 59);
    if (text.size() == 19) {
      if (text[16] != ':') throw fail();
      seconds += field(17, 2, 0, 59);
    }
  }
  return static_cast<double>(
             days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kDay2000) +
         seconds / kSecondsPerDay;
}

std::string date_from_day(double day) {
  // Rounding down rather than towards zero keeps the time of day positive before 2000: -0.25
  // becomes day -1 plus 0.75, written 1999-12-31T18:00:00.
  const double whole = std::floor(day);
  long long z = static_cast<long long>(whole) + kDay2000 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Undoes days_from_civil. The corrections take out the leap days, so that the last day of a
  // 4-year or 400-year cycle is not counted into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  char text[64];
  const long long seconds = std::llround((day - whole) * kSecondsPerDay);
  if (seconds == 0) {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", y, m, d);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return text;
}

double mean_inverse_speed(const Halo& halo, const LabMotion& motion, double v_min) {
  if (motion.kind != LabMotion::Kind::annual_average) {
    return mean_inverse_speed(halo, motion.nominal_speed(halo), v_min);
  }
  const Vector3 sun = motion.sun_velocity(halo);
  std::vector<double> points = {0.0};
  // eta has kinks in the lab speed v_E where v_min = v_esc - v_E, v_E - v_esc
  // or (a lab faster than the escape speed) v_E - v_esc = v_min.
  for (double kink :
       {halo.escape_speed - v_min, v_min - halo.escape_speed, halo.escape_speed + v_min}) {
    // A lab speed is never negative, so only positive kink speeds can be crossed.
    if (kink > 0) {
      for (double p : crossing_phases(sun, motion, kink)) points.push_back(p);
    }
  }
  points.push_back(2 * std::numbers::pi);
  std::sort(points.begin(), points.end());
  const auto r = analysis::integrate(
      [&](double p) { return mean_inverse_speed(halo, norm(at_phase(sun, motion, p)), v_min); },
      points, {1e-11, 1e-14 / halo.v0});
  // The phase advances evenly in time, so dividing by the full turn gives the mean over the year.
  return r.value / (2 * std::numbers::pi);
}

}  // namespace uplim::models
