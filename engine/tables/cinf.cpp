// Cinf: the confidence level of one interval for large means, from the table
// of "ymintable.txt" by fraction f and transformed deviation
// Y = (1 - 0.3 ln f) y - 1.7 ln f, with a power-law extension below f = 0.01.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "load_checks.hpp"
#include "tables/status_codes.hpp"
#include "tables/table_data.hpp"
#include "uplim/detail/table_grids.hpp"
#include "uplim/faithful/records.hpp"
#include "value_checks.hpp"

namespace uplim::detail {
namespace {}  // namespace

void load_ymintable(records::TextInput& in, LargeMeanLevelTable& c) {
  static const records::Format header("(2F9.5,3I5,I9)");
  static const records::Format values("(10F9.6)");
  float ylow = 0, yhigh = 0;
  std::int32_t unused1 = 0, nf = 0, ny = 0, unused2 = 0;
  require_complete(in, in.read(header, {ylow, yhigh, unused1, nf, ny, unused2}),
                   "the header in format (2F9.5,3I5,I9)");
  if (nf < 2 || nf > 100) in.reject("nf = " + num(std::int64_t(nf)) + " is outside 2..100");
  if (ny < 2 || ny > 2000) in.reject("ny = " + num(std::int64_t(ny)) + " is outside 2..2000");
  if (!(yhigh > ylow)) {
    in.reject("yhigh = " + num(double(yhigh)) + " is not above ylow = " + num(double(ylow)));
  }
  c.nf = nf;
  c.ny = ny;
  c.ylow = ylow;
  c.yhigh = yhigh;
  for (std::int64_t i = 1; i <= c.nf; ++i) {
    float row[2000];
    require_complete(in, in.read(values, {std::span<float>(row, c.ny)}),
                     "row " + num(i) + " of " + num(c.nf) + " (" + num(c.ny) + " levels)");
    require_range(in, {c.ny, 10}, 0, std::span<const float>(row, c.ny), 0, 1, "level", kLevelRule);
    for (std::int64_t j = 1; j <= c.ny; ++j) c.ctab[i][j] = row[j - 1];
  }
  c.ystep = (c.yhigh - c.ylow) / static_cast<double>(c.ny);
  c.rnf = static_cast<double>(c.nf);
}

namespace {

// The level at the transformed deviation Y of a fraction f, with F the row
// fraction (f, or the power law's base below it); status says which.
double level_at_transformed(const LargeMeanLevelTable& c, double Y, double f, double F,
                            std::int64_t& status) {
  constexpr double f0 = large_mean_power_law_f;
  if (Y < c.ylow) {
    status = kLargeLevelBelowTable;
    return 1;
  }
  if (Y > c.yhigh) {
    status = kLargeLevelAboveTable;
    return 0;
  }

  const double g = c.rnf * F;
  auto i = static_cast<std::int64_t>(g);
  if (i <= 0) i = 1;
  if (i > c.nf - 1) i = c.nf - 1;
  const double p = g - i;

  const double h = (Y - c.ylow) / c.ystep;
  auto j = static_cast<std::int64_t>(h);
  if (j <= 1) j = 2;
  if (j > c.ny - 1) j = c.ny - 1;
  const double q = h - j;

  // Products and sums in the written order; a product's operands commute exactly.
  double C = bilinear(p, q, c.ctab[i][j], c.ctab[i][j + 1], c.ctab[i + 1][j], c.ctab[i + 1][j + 1]);
  // Below f = 0.01 the row at 0.01 may itself be extrapolated (a table of
  // fewer than 100 rows) to below 0; a negative base has no real power, so it
  // is extended as the level 0 it stands for, instead of becoming NaN.
  if (status == kLargeLevelPowerLaw)
    C = std::pow(C < 0 ? 0.0 : C, (1 / f - 0.94) / (1 / f0 - 0.94));
  return C;
}

}  // namespace

double cinf(const LargeMeanLevelTable& c, double y, double f, std::int64_t& status) {
  constexpr double f0 = large_mean_power_law_f;
  status = kLargeLevelFromTable;
  if (f > 1) {
    status = kLargeLevelFAboveOne;
    return 1;
  }
  if (f < 1e-10) {
    status = kLargeLevelFTiny;
    return 1;
  }
  // A deviation or fraction that is not a number has no level; it must not
  // reach the index computation.
  if (std::isnan(f) || std::isnan(y)) {
    status = kLargeLevelNotANumber;
    return std::numeric_limits<double>::quiet_NaN();
  }
  double F = f;
  if (f < 0.01) {
    status = kLargeLevelPowerLaw;
    F = f0;
  }
  const double L = std::log(F);
  const double Y = (1 - 0.3 * L) * y - 1.7 * L;
  return level_at_transformed(c, Y, f, F, status);
}

double cinf_transformed(const LargeMeanLevelTable& c, double Y, double f, std::int64_t& status) {
  status = kLargeLevelFromTable;
  return level_at_transformed(c, Y, f, f, status);
}
}  // namespace uplim::detail
