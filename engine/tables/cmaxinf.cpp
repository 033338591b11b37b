// CMaxinf: the threshold of CMax by confidence level, width selector and
// mean, from the fine low-mean table (mu <= 12), the CMaxfLow.txt table
// (mu <= 54.5), or the CMaxf.txt blocks and their large-mean form.
#include <cmath>
#include <cstdint>

#include "tables/table_data.hpp"
#include "uplim/detail/table_grids.hpp"

namespace uplim::detail {

ThresholdRangeError::ThresholdRangeError(Kind k, double v)
    : std::domain_error(k == Kind::selector ? "width selector outside the threshold table"
                                            : "confidence level outside the threshold table"),
      kind(k),
      value(v) {}

namespace {

[[noreturn]] void stop_outside_ifmin(std::int64_t If) {
  throw ThresholdRangeError(ThresholdRangeError::Kind::selector, static_cast<double>(If));
}

[[noreturn]] void stop_outside_cl(double CL) {
  throw ThresholdRangeError(ThresholdRangeError::Kind::confidence_level, CL);
}

// The CL index trunc(p), with 0 raised to 1, where p must lie in (-1, limit)
// for the index to fall in 1..limit-1. The range is tested on p itself, so
// that a CL that is not a number, or far outside, is refused before any
// conversion to an integer.
std::int64_t cl_index(double p, double limit, double CL) {
  if (!(p > -1 && p < limit)) stop_outside_cl(CL);
  const auto k = static_cast<std::int64_t>(p);
  return k == 0 ? 1 : k;
}

// Index j of the block at or above mu for the log-mean interpolation, from
// the quartile hint; j = 0 if every tabulated mean lies below mu.
std::int64_t block_above(const ThresholdTable& c, double mu) {
  std::int64_t start;
  if (mu <= c.mutab[c.ihalf]) {
    start = mu <= c.mutab[c.iquart] ? 2 : c.iquart;
  } else {
    start = mu <= c.mutab[c.i3quart] ? c.ihalf : c.i3quart;
  }
  if (start < 2) start = 2;
  for (std::int64_t j = start; j <= c.nmu; ++j) {
    if (c.mutab[j] >= mu) return j;
  }
  return 0;
}

}  // namespace

double cmax_threshold(const ThresholdView& view, double CL, std::int64_t If, double mu) {
  const auto& c = *view.com;
  const auto table2 = view.low;
  if (If > c.nif || If < 1) stop_outside_ifmin(If);

  double result;
  if (view.use_fine && mu <= fine_threshold_top_mean) {
    const std::int64_t k = cl_index((CL - 0.7975) * 400, 80, CL);
    // Every interval level below 1.6 is at most 1 - e^-mu < 0.8 <= CL, so no
    // such mean can be excluded: the threshold CL says exactly that.
    if (mu < 1.6) return CL;
    const double t = (CL - c.clnew[k]) / (c.clnew[k + 1] - c.clnew[k]);
    const double u = fine_threshold_row_position(mu);
    const auto n = static_cast<std::int64_t>(u);
    const double s = u - n;
    result = bilinear(t, s, c.cmaxnew[n][k], c.cmaxnew[n + 1][k], c.cmaxnew[n][k + 1],
                      c.cmaxnew[n + 1][k + 1]);
  } else {
    const std::int64_t k = cl_index((CL - 0.795) * 200, static_cast<double>(c.ncl), CL);
    const bool low_table = view.use_low && mu <= low_threshold_top_mean;
    std::int64_t b = 0, j = 0;
    double s = 0, lambda = 0;
    if (low_table) {
      const double u = low_threshold_block_position(mu);
      if (mu < 6 && u < 1) return 0;
      b = static_cast<std::int64_t>(u);
      s = u - b;
    } else {
      lambda = std::log(mu);
      j = block_above(c, mu);
      if (j == 0) {
        j = c.nmu;
        lambda = c.lnmutab[c.nmu];
      }
    }
    const double t = (CL - c.clval[k]) / (c.clval[k + 1] - c.clval[k]);
    if (mu > c.mutab[c.nmu] && c.cmaxa[1][1] != 0) {
      const double r = std::sqrt(mu);
      result = (1 - t) * (c.cmaxa[If][k] + c.cmaxb[If][k] / r) +
               t * (c.cmaxa[If][k + 1] + c.cmaxb[If][k + 1] / r);
    } else if (low_table) {
      result = bilinear(t, s, table2[b][If][k], table2[b + 1][If][k], table2[b][If][k + 1],
                        table2[b + 1][If][k + 1]);
    } else {
      const std::int64_t i = j - 1;
      const double w = (lambda - c.lnmutab[i]) / (c.lnmutab[j] - c.lnmutab[i]);
      result = bilinear(t, w, c.cmaxtab[i][If][k], c.cmaxtab[j][If][k], c.cmaxtab[i][If][k + 1],
                        c.cmaxtab[j][If][k + 1]);
    }
  }
  if (result < CL || std::isnan(result)) result = CL;
  return result;
}

}  // namespace uplim::detail
