// Load of CMaxf.txt, CMaxfLow.txt and CMaxflowNew.txt, with the checks that
// the lookup of CMaxinf relies on: dimensions within the arrays, CL and mean
// grids that follow their rules, ascending means and complete blocks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "load_checks.hpp"
#include "tables/table_data.hpp"
#include "uplim/detail/table_grids.hpp"
#include "uplim/faithful/records.hpp"
#include "value_checks.hpp"

namespace uplim::detail {
namespace {

using records::Format;
using records::ReadOutcome;
using records::TextInput;

constexpr std::int64_t kMaxBlocks = 50;        // CMaxf.txt, large-mean block included
constexpr std::int64_t kMinRegularBlocks = 4;  // so that iquart and ihalf are block indices
constexpr std::int64_t kLowBlocksUsed = 722;   // CMaxfLow.txt, means 1.6 to 54.5
constexpr std::int64_t kLowBlocksMax = 730;
constexpr std::int64_t kNewRowsUsed = 833;  // CMaxflowNew.txt, means 1.6 to 12.0
constexpr std::int64_t kNewRowsMax = 840;

const Format& values_format() {
  static const Format f("(10F9.5)");
  return f;
}
const Format& mean_format() {
  static const Format f("(F9.3)");
  return f;
}

// The largest threshold a file may hold. The thresholds up to a mean of 54.5
// (CMaxfLow.txt, CMaxflowNew.txt) are quantiles of CMax over levels of
// ConfLevNew and ConfLev, which never exceed 1. Those of CMaxf.txt come from
// Cinf, whose extrapolation at the edge of its table may pass 1 a little; the
// generator refuses a CMax above 1.1 as broken level tables, so a threshold
// there is at most 1.1.
constexpr double kMaxThreshold = 1;
constexpr double kMaxLargeMeanThreshold = 1.1;

// Reads the nif columns of one block into column(j) (ncl values each), each
// value at most `highest`.
template <class Column>
void read_columns(TextInput& in, const ThresholdTable& c, std::int64_t b, double highest,
                  Column column) {
  for (std::int64_t j = 1; j <= c.nif; ++j) {
    require_complete(in, in.read(values_format(), {column(j)}),
                     num(c.ncl) + " values of Ifmin column " + num(j) + " of block " + num(b));
    require_range(in, {c.ncl, 10}, 0, column(j), 0, highest, "threshold", kThresholdRule);
  }
}

void read_large_mean_block(TextInput& in, ThresholdTable& c) {
  const std::int64_t total = 2 * c.ncl * c.nif;
  double ab[2 * 40 * 7];
  std::fill(ab, ab + total, std::numeric_limits<double>::quiet_NaN());
  if (in.read(values_format(), {std::span<double>(ab, total)}) == ReadOutcome::end_of_file) {
    const auto read = std::find_if(ab, ab + total, [](double v) { return std::isnan(v); }) - ab;
    // A block that ends before its first coefficient only means that the
    // large-mean form is not available; one cut short would leave the
    // thresholds of the missing columns at zero or at older values.
    if (read == 0) return;
    in.reject_at(in.line() + 1, "the large-mean block ends after " + num(std::int64_t(read)) +
                                    " of its " + num(total) + " coefficients");
  }
  for (std::int64_t j = 1; j <= c.nif; ++j) {
    for (std::int64_t k = 1; k <= c.ncl; ++k) {
      const std::int64_t at = 2 * ((j - 1) * c.ncl + (k - 1));
      c.cmaxa[j][k] = ab[at];
      c.cmaxb[j][k] = ab[at + 1];
    }
  }
  for (std::int64_t i = 0; i < total; i += 2) {
    // A is the threshold that A + B / sqrt(mu) tends to for large means.
    require_range(in, {total, 10}, i, std::span<const double>(ab + i, 1), 0, kMaxLargeMeanThreshold,
                  "large-mean coefficient A", kThresholdRule);
  }
  if (c.cmaxa[1][1] == 0) {
    in.reject_at(value_line(in.line(), total, 10, 0),
                 "coefficient A(1,1) of the large-mean block is 0, which marks the form as absent");
  }
}

}  // namespace

void load_cmaxf(records::TextInput& in, ThresholdTable& c) {
  static const Format header("(2I4)");
  static const Format grid("(47F6.3)");
  require_complete(in, in.read(header, {c.ncl, c.nif}), "ncl and nif in format (2I4)");
  if (c.ncl < 2 || c.ncl > 40) in.reject("ncl = " + num(c.ncl) + " is outside 2..40");
  if (c.nif < 1 || c.nif > 7) in.reject("nif = " + num(c.nif) + " is outside 1..7");
  require_complete(
      in,
      in.read(grid, {std::span<double>(c.clval + 1, c.ncl), std::span<double>(c.ifval + 1, c.nif)}),
      "the CL grid and the Ifmin values in format (47F6.3)");
  for (std::int64_t k = 1; k <= c.ncl; ++k) {
    if (!near_absolute(c.clval[k], 0.795 + 0.005 * k)) {
      in.reject("CL grid point " + num(k) + " is " + num(c.clval[k]) +
                "; the grid must be CL = 0.795 + 0.005 k (" + num(0.795 + 0.005 * k) + ")");
    }
  }

  c.nmu = 0;
  c.cmaxa[1][1] = 0;
  for (std::int64_t b = 1;; ++b) {
    double mean = 0;
    if (in.read(mean_format(), {mean}) == ReadOutcome::end_of_file) break;
    if (b > kMaxBlocks) {
      in.reject("more than " + num(kMaxBlocks) + " blocks (the large-mean block included)");
    }
    c.mutab[b] = mean;
    if (mean == 0) {
      read_large_mean_block(in, c);
      break;  // the large-mean block is the last; whatever follows is not read
    }
    if (!(mean > 0))
      in.reject("block " + num(b) + " has mean " + num(mean) + "; means must be positive");
    if (b > 1 && !(mean > c.mutab[b - 1])) {
      in.reject("block " + num(b) + " has mean " + num(mean) + " after " + num(c.mutab[b - 1]) +
                "; the means must ascend");
    }
    c.lnmutab[b] = std::log(mean);
    read_columns(in, c, b, kMaxLargeMeanThreshold,
                 [&](std::int64_t j) { return std::span<double>(&c.cmaxtab[b][j][1], c.ncl); });
    c.nmu = b;
  }
  if (c.nmu < kMinRegularBlocks) {
    in.reject("only " + num(c.nmu) + " regular blocks; at least " + num(kMinRegularBlocks) +
              " are required");
  }
  c.ihalf = c.nmu / 2;
  c.iquart = c.ihalf / 2;
  c.i3quart = (3 * c.nmu) / 4;
}

void load_cmaxflow(records::TextInput& in, const ThresholdTable& c, double (*low)[8][41]) {
  std::int64_t b = 1;
  for (;; ++b) {
    double mean = 0;
    if (in.read(mean_format(), {mean}) == ReadOutcome::end_of_file) break;
    if (b > kLowBlocksMax) in.reject("more than " + num(kLowBlocksMax) + " blocks");
    if (!near_relative(mean, low_threshold_block_mean(b))) {
      in.reject("block " + num(b) + " has mean " + num(mean) + "; the grid requires " +
                num(low_threshold_block_mean(b)));
    }
    read_columns(in, c, b, kMaxThreshold,
                 [&](std::int64_t j) { return std::span<double>(&low[b][j][1], c.ncl); });
  }
  if (b - 1 < kLowBlocksUsed) {
    in.reject_at(in.line() + 1, "the file ends after " + num(b - 1) + " blocks; blocks 1 to " +
                                    num(kLowBlocksUsed) + " (means 1.6 to 54.5) must be present");
  }
}

void load_cmaxflownew(records::TextInput& in, ThresholdTable& c) {
  require_complete(in, in.read(values_format(), {std::span<double>(c.clnew + 1, 80)}),
                   "the 80 CL grid points in format (10F9.5)");
  for (std::int64_t k = 1; k <= 80; ++k) {
    if (!near_absolute(c.clnew[k], 0.7975 + 0.0025 * k)) {
      in.reject_at(value_line(in.line(), 80, 10, k - 1),
                   "CL grid point " + num(k) + " is " + num(c.clnew[k]) +
                       "; the grid must be CL = 0.7975 + 0.0025 k (" + num(0.7975 + 0.0025 * k) +
                       ")");
    }
  }
  std::int64_t n = 1;
  for (;; ++n) {
    if (n > kNewRowsMax) {
      double extra[81];
      if (in.read(values_format(), {std::span<double>(extra, 81)}) == ReadOutcome::end_of_file)
        break;
      in.reject_at(value_line(in.line(), 81, 10, 0), "more than " + num(kNewRowsMax) + " rows");
    }
    // The mean is the first value of the row: still NaN after an end of file
    // means that the file ended where a row would begin.
    const double previous = c.munew[n];
    c.munew[n] = std::numeric_limits<double>::quiet_NaN();
    if (in.read(values_format(), {c.munew[n], std::span<double>(&c.cmaxnew[n][1], 80)}) ==
        ReadOutcome::end_of_file) {
      if (std::isnan(c.munew[n])) {
        c.munew[n] = previous;
        break;
      }
      in.reject_at(in.line() + 1, "the file ends inside row " + num(n) + " (81 values in 9 lines)");
    }
    require_range(in, {81, 10}, 1, std::span<const double>(&c.cmaxnew[n][1], 80), 0, kMaxThreshold,
                  "threshold", kThresholdRule);
    const double want = fine_threshold_row_mean(n);
    if (!near_relative(c.munew[n], want)) {
      in.reject_at(
          value_line(in.line(), 81, 10, 0),
          "row " + num(n) + " has mean " + num(c.munew[n]) + "; the grid requires " + num(want));
    }
  }
  c.nmunew = n - 1;
  if (c.nmunew < kNewRowsUsed) {
    in.reject_at(in.line() + 1, "the file ends after " + num(c.nmunew) + " rows; rows 1 to " +
                                    num(kNewRowsUsed) + " (means 1.6 to 12.0) must be present");
  }
  // At the lowest CL point the threshold is 0.8 for the means 1.6125 to
  // 2.9875, whatever the file holds there.
  for (std::int64_t row = 2; row <= 112; ++row) c.cmaxnew[row][1] = 0.8;
}

}  // namespace uplim::detail
