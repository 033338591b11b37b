// y_vs_CLf: the standardized deviation y at which an interval of fraction f
// reaches level CL for large means, from the table of "y_vs_CLf.txt" of the
// transformed deviation Y = y (1 - 0.3 ln f) - 1.7 ln f.
#include <cmath>
#include <cstdint>
#include <span>

#include "diagnostics/warnings.hpp"
#include "load_checks.hpp"
#include "numerics/numerics_core.hpp"
#include "tables/status_codes.hpp"
#include "tables/table_data.hpp"
#include "uplim/detail/table_grids.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {
// Reads the header, then one group of 425 values per row, and derives the CL grid last. The
// relation is filled while reading, so after a throw its contents are partial and must not be
// used.
void load_y_vs_clf(records::TextInput& in, DeviationRelation& c) {
  static const records::Format header("(2F9.5,3I5,I9)");
  static const records::Format values("(10F9.5)");
  float h1 = 0, h2 = 0;
  std::int32_t h3 = 0, n = 0, h5 = 0, h6 = 0;
  require_complete(in, in.read(header, {h1, h2, h3, n, h5, h6}),
                   "the header in format (2F9.5,3I5,I9)");
  // Checked before the count drives the row loop; at least two rows are needed because the lookup
  // interpolates between rows i and i + 1.
  if (n < 2 || n > 100) in.reject("N = " + num(std::int64_t(n)) + " is outside 2..100");
  c.hdr1 = h1;
  c.hdr2 = h2;
  c.hdr3 = h3;
  c.nf = n;
  c.hdr5 = h5;
  c.hdr6 = h6;
  for (std::int64_t i = 1; i <= c.nf; ++i) {
    float row[kDeviationLevels];
    require_complete(in, in.read(values, {std::span<float>(row, kDeviationLevels)}),
                     "row group " + num(i) + " of " + num(c.nf) + " (425 values in 43 lines)");
    for (std::int64_t j = 1; j <= kDeviationLevels; ++j) c.ytab[i][j] = row[j - 1];
  }
  c.rnf = static_cast<double>(c.nf);
  // The grid has two step sizes that join without a gap: k = 1 gives 0.800 and k = 175 gives 0.974
  // in steps of 0.001, then k = 176 gives 0.9750 and k = 425 gives 0.9999 in steps of 0.0001.
  for (std::int64_t k = 1; k <= 175; ++k) c.clgrid[k] = k * 0.001 + 0.799;
  for (std::int64_t k = 176; k <= kDeviationLevels; ++k) c.clgrid[k] = k * 0.0001 + 0.9574;
}

DeviationRangeError::DeviationRangeError(double v, const char* t)
    : std::domain_error(t), value(v), text(t) {}

namespace {
[[noreturn]] void stop_out_of_range(double value, const char* text) {
  throw DeviationRangeError(value, text);
}
}  // namespace

double y_vs_clf(const DeviationRelation& c, double CL, double f, std::int64_t& status) {
  status = kDeviationFromTable;
  constexpr double refused = -10;
  if (CL > deviation_top_cl) {
    status = kDeviationCLAboveTop;
    return refused;
  }
  if (f > 1) {
    status = kDeviationFAboveOne;
    return refused;
  }
  // A low CL is refused only for f from 0.01 up, since for smaller f the power law below can raise
  // it into the grid.
  if (f >= 0.01 && CL < deviation_bottom_cl) {
    status = kDeviationCLBelowGrid;
    return refused;
  }
  // Arguments that are not numbers pass every test above, and a negative CL
  // has no real power: neither may reach the index computation.
  if (std::isnan(CL) || std::isnan(f) || (f < 0.01 && CL < 0)) {
    status = kDeviationNotANumber;
    return refused;
  }

  double cl_point = CL, g = f;
  if (f < deviation_lowest_f) {
    status = kDeviationPowerLaw;
    // Trades a small f for a tabulated one at a higher CL: CL = 0.9 at f = 0.005 has exponent
    // 99.06 / 199.06 = 0.498, giving about 0.949 at f = 0.01.
    cl_point = std::pow(CL, (1 / deviation_lowest_f - 0.94) / (1 / f - 0.94));
    g = deviation_lowest_f;
    if (cl_point < deviation_bottom_cl) {
      // Still below the grid, so carry to f = 0.1, whose smaller exponent lifts CL further: 0.5 at
      // f = 0.005 gives 0.708 above but about 0.969 here.
      cl_point = std::pow(CL, (1 / deviation_power_law_f - 0.94) / (1 / f - 0.94));
      g = deviation_power_law_f;
    }
    if (cl_point > deviation_top_cl || cl_point < deviation_bottom_cl) {
      status = kDeviationNormalQuantile;
      const double p = std::pow(CL, 0.051 / (1 / f - 0.946));
      std::int64_t ifail = 0;
      const double quantile = normal_quantile(p, ifail);
      if (ifail == 1) {
        if (Warnings* w = active_warnings()) w->dgausn_out_of_range(p);
        status = kDeviationQuantileFailed;
        return refused;
      }
      return -quantile;
    }
  }

  // The negated conditions also stop a NaN before the cell lookups.
  if (!(g <= 1)) stop_out_of_range(g, " is an out of range value of f in y_vs_CLf");
  if (!(cl_point >= deviation_bottom_cl && cl_point <= deviation_top_cl)) {
    stop_out_of_range(cl_point, " is an out of range value of CL in y_vs_CLf");
  }

  const auto [i, df] = deviation_row_cell(g, c.rnf, c.nf);

  const auto [k, dc] = deviation_grid_cell(cl_point, c.clgrid);

  const double Y =
      bilinear(dc, df, c.ytab[i][k], c.ytab[i + 1][k], c.ytab[i][k + 1], c.ytab[i + 1][k + 1]);
  const double L = std::log(g);
  // Solves the transformed deviation for y, using g because the table was read there, not at f. As
  // g <= 1, L is not positive and the divisor is at least 1.
  return (Y + 1.7 * L) / (1 - 0.3 * L);
}

}  // namespace uplim::detail
