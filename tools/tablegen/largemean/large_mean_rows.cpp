/*
 * Computes one table row, from the closed form in exact_row or by Monte Carlo in simulated_row,
 * and turns it into text and back. Both ways first fill the levels at the fixed columns and then
 * use them to find the deviations at the fixed level grid: the exact row as brackets for a root
 * search, the simulated row by interpolation. serialise and parse share one order of words and
 * values, so a field added to one must be added to the other at the same place.
 */
#include "largemean/large_mean_rows.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "largemean/exact_level.hpp"
#include "largemean/survival_estimate.hpp"
#include "largemean/window_min_simulation.hpp"
#include "random.hpp"

namespace uplim::tablegen::largemean {
namespace {

// Hexadecimal floating point holds a finite double exactly, so a row read back from text equals
// the computed one bit for bit.
void put_hex(std::ostringstream& out, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " %a", v);
  out << buf;
}

double get_hex(std::istringstream& in) {
  std::string tok;
  if (!(in >> tok)) throw std::runtime_error("large-mean row: value missing");
  char* end = nullptr;
  const double v = std::strtod(tok.c_str(), &end);
  // The whole token must be a number, so a value with text stuck to it is refused and not cut
  // short.
  if (end == tok.c_str() || *end != '\0')
    throw std::runtime_error("large-mean row: bad value " + tok);
  return v;
}

// The fixed words act as markers: a missing or surplus value makes the next one fail here before
// numbers can slip into the wrong field.
void expect(std::istringstream& in, const char* word) {
  std::string tok;
  if (!(in >> tok) || tok != word)
    throw std::runtime_error(std::string("large-mean row: expected '") + word + "', found '" + tok +
                             "'");
}

}  // namespace

std::string RowResult::serialise() const {
  std::ostringstream out;
  out << "row " << row << " method " << (exact ? "exact" : "simulated") << " experiments "
      << experiments << " window_steps " << window_steps << "\nerrors";
  put_hex(out, level_sd_max);
  put_hex(out, tail_rel_sd);
  put_hex(out, quantile_sd_max);
  put_hex(out, resolution_step_max);
  put_hex(out, extrapolation_residual_max);
  put_hex(out, extrapolation_residual_z);
  out << "\nlevels";
  for (double v : levels) put_hex(out, v);
  out << "\ndeviations";
  for (double v : deviations) put_hex(out, v);
  out << "\nend\n";
  return out.str();
}

RowResult RowResult::parse(const std::string& text) {
  std::istringstream in(text);
  RowResult r;
  std::string method;
  expect(in, "row");
  in >> r.row;
  expect(in, "method");
  in >> method;
  expect(in, "experiments");
  in >> r.experiments;
  expect(in, "window_steps");
  in >> r.window_steps;
  // If an earlier header number fails to read, the stream stays failed and the next expect throws;
  // the test of `in` here covers window_steps, which has no expect after it yet.
  if (!in || (method != "exact" && method != "simulated") || r.row < 1 || r.row > kRows)
    throw std::runtime_error("large-mean row: bad header");
  r.exact = method == "exact";
  expect(in, "errors");
  r.level_sd_max = get_hex(in);
  r.tail_rel_sd = get_hex(in);
  r.quantile_sd_max = get_hex(in);
  r.resolution_step_max = get_hex(in);
  r.extrapolation_residual_max = get_hex(in);
  r.extrapolation_residual_z = get_hex(in);
  expect(in, "levels");
  for (double& v : r.levels) v = get_hex(in);
  expect(in, "deviations");
  for (double& v : r.deviations) v = get_hex(in);
  // Catches text cut off after the last deviation and lists that are too long.
  expect(in, "end");
  return r;
}

// Returns a multiple of 4 i near `target`, and at least 4 i. For i = 3 and target 1000, 1000/12
// rounds to 83, so 332 steps per hundredth and 996 in all; for i = 50 and target 64 the quotient
// rounds to 0 and is raised to 1, giving 200.
std::int64_t row_window_steps(int i, int target) {
  const long per_hundredth = 4 * std::max(1L, std::lround(static_cast<double>(target) / (4.0 * i)));
  return static_cast<std::int64_t>(i) * per_hundredth;
}

// Inverts the levels by linear interpolation, and returns the first or last column for a level
// outside their range.
double deviation_at_level(const std::array<double, kColumns>& levels, double level) {
  // levels[j - 1] is column j; they do not increase with j.
  if (level >= levels.front()) return column_y(1);
  for (int j = 1; j < kColumns; ++j) {
    const double a = levels[j - 1], b = levels[j];
    // With level >= b excluded by the strict side, a - b is positive even where the levels have
    // flat stretches. For a = 0.90, b = 0.88 and level 0.885 the result lies 0.75 of a step past
    // column j.
    if (a >= level && level > b) return column_y(j) + (a - level) / (a - b) * column_step();
  }
  return column_y(kColumns);
}

// Needs a row of at least kFirstExactRow, because the closed form holds for T <= 1; row 50 has T =
// 1 exactly.
RowResult exact_row(int i) {
  RowResult r;
  r.row = i;
  r.exact = true;
  const ShortIntervalMax F(row_length(i));
  const double f = row_fraction(i);
  for (int j = 1; j <= kColumns; ++j) {
    const double y = deviation_of(column_y(j), f);
    // The level at y is F(-y): F rises with its argument, so the levels fall as the column number
    // grows.
    r.levels[j - 1] = static_cast<double>(F(-static_cast<long double>(y)));
  }
  for (int k = 1; k <= kLevels; ++k) {
    // Bracket from the columns: C falls from column j to j + 1 across the level.
    const double level = level_grid(k);
    long double lo = -12, hi = 12;
    for (int j = 1; j < kColumns; ++j)
      if (r.levels[j - 1] >= level && level > r.levels[j]) {
        // The sign change swaps the ends, so the higher column j + 1 gives the lower bound. If no
        // pair of columns encloses the level, the wide default bracket stays.
        lo = -deviation_of(column_y(j + 1), f);
        hi = -deviation_of(column_y(j), f);
        break;
      }
    const double y = -static_cast<double>(F.quantile(level, lo, hi));
    r.deviations[k - 1] = transformed_deviation(y, f);
  }
  return r;
}

RowResult simulated_row(int i, const RowSettings& settings, const Parallel& parallel) {
  const double f = row_fraction(i);
  const std::int64_t M = row_window_steps(i, settings.steps_per_window);
  WindowMinSetup setup;
  setup.window_steps = M;
  // M is a multiple of i, so the division is exact and the path covers 100/i windows without
  // rounding.
  setup.total_steps = M / i * kRows;  // the path covers [0, 1/f] in window units
  const double L = std::log(f);
  // Scale and offset repeat transformed_deviation, so the bins are laid out in Y and match the
  // table columns.
  setup.y_scale = 1 - 0.3 * L;
  setup.y_offset = -1.7 * L;
  setup.bin_low = kYLow;
  setup.bin_width = column_step();
  setup.bin_count = kColumns;
  setup.plain_share = settings.plain_share;
  setup.tail_levels = forcing_levels(process_length(setup), settings.tail_probabilities);
  setup.experiments = settings.experiments_per_block;
  setup.blocks = settings.blocks;
  // The row number is part of the key, so different rows get different keys under one seed.
  setup.key = StreamKey{settings.seed, kLargeMean, static_cast<std::uint32_t>(i), 0};

  const SurvivalEstimate est = estimate_survival(simulate_blocks(setup, parallel));
  RowResult r;
  r.row = i;
  r.experiments = est.experiments;
  r.window_steps = M;
  r.resolution_step_max = est.resolution_step_max;
  r.extrapolation_residual_max = est.extrapolation_residual_max;
  // Edge j of the histogram is column j.
  for (int j = 1; j <= kColumns; ++j) {
    // Edge 0 is kYLow itself, which is no column, hence the shift by one between the arrays.
    r.levels[j - 1] = est.survival[j];
    r.level_sd_max = std::max(r.level_sd_max, est.sd[j]);
    if (est.extrapolation_residual_sd[j] > 0)
      r.extrapolation_residual_z =
          std::max(r.extrapolation_residual_z,
                   std::fabs(est.extrapolation_residual[j]) / est.extrapolation_residual_sd[j]);
  }
  for (int k = 1; k <= kLevels; ++k) {
    const double level = level_grid(k);
    const double Y = deviation_at_level(r.levels, level);
    r.deviations[k - 1] = Y;
    // Error of Y: the level's error over the local slope of the levels.
    const int j =
        std::clamp(static_cast<int>(std::floor((Y - kYLow) / column_step())), 2, kColumns - 3);
    // The clamp holds j in 2..1997, so both indices stay within 0..1999. The two entries are four
    // columns apart, which smooths the noise of a single step.
    const double slope = (r.levels[j - 2] - r.levels[j + 2]) / (4 * column_step());
    const double sd = std::max(est.sd[j], est.sd[j + 1]);
    // Where the levels are flat or rise by noise the slope gives no usable error, so such a level
    // does not enter the maximum.
    if (slope > 0) r.quantile_sd_max = std::max(r.quantile_sd_max, sd / slope);
    // Taken at the highest level only, 0.9999: an sd of 2e-6 there is a relative error of 0.02 on
    // the tail of 1e-4.
    if (k == kLevels && 1 - level > 0) r.tail_rel_sd = sd / (1 - level);
  }
  return r;
}

}  // namespace uplim::tablegen::largemean
