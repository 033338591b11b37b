// The one loader of the two level tables, CLtable.txt and CLtableNew.txt:
// the levels, then for each grid mean a section head (the mean and the
// number of levels of every count m) and the x values of each count. The two
// files differ only in their sizes, formats, grid and precision, which the
// layout gives.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "load_checks.hpp"
#include "uplim/faithful/records.hpp"
#include "value_checks.hpp"

namespace uplim::detail {

struct LevelTableLayout {
  const char* levels_format;   // the levels, one read statement
  const char* section_format;  // mean and counts of one section
  const char* values_format;   // the x values of one count
  std::int64_t values_per_line;
  std::int64_t levels;  // number of levels
  std::int64_t sections;
  std::int64_t max_count;      // counts m = 0..max_count
  double cells_per_unit;       // section i holds the mean e^((i-1)/cells_per_unit)
  const char* grid_rule;       // "e^((i-1)/10)"
  double top;                  // the last grid mean may not exceed e^top
  const char* top_text;        // "e^4"
  const char* precision_note;  // appended to the rule on the order of x values
};

/// Reads the levels and sections after any header lines into `t` (cllev,
/// mutab, nlev, xtab, lnmutab), reading the numbers as `Real` and the counts
/// as `Count`; a rule broken throws records::InputError (`in` throws).
template <class Real, class Count, class Table>
void load_level_sections(records::TextInput& in, const LevelTableLayout& layout, Table& t) {
  const records::Format levels_format(layout.levels_format);
  const records::Format section_format(layout.section_format);
  const records::Format values_format(layout.values_format);
  const std::int64_t nl = layout.levels;

  Real levels[45];
  require_complete(in, in.read(levels_format, {std::span<Real>(levels, nl)}),
                   "the " + num(nl) + " levels in format " + layout.levels_format);
  require_range(in, {nl, layout.values_per_line}, 0, std::span<const Real>(levels, nl), 0, 1,
                "level", kLevelRule);
  for (std::int64_t k = 1; k <= nl; ++k) t.cllev[k] = levels[k - 1];
  for (std::int64_t k = 2; k <= nl; ++k) {
    if (!(t.cllev[k] > t.cllev[k - 1])) {
      in.reject_at(value_line(in.line(), nl, layout.values_per_line, k - 1),
                   "level " + num(k) + " is " + num(t.cllev[k]) + " after " + num(t.cllev[k - 1]) +
                       "; the levels must increase strictly");
    }
  }
  for (std::int64_t i = 1; i <= layout.sections; ++i) {
    Real mean = 0;
    Count counts[51] = {};
    require_complete(
        in, in.read(section_format, {mean, std::span<Count>(counts, layout.max_count + 1)}),
        "the head of section " + num(i) + " of " + num(layout.sections) + " in format " +
            layout.section_format);
    t.mutab[i] = mean;
    for (std::int64_t m = 0; m <= layout.max_count; ++m) t.nlev[i][m] = counts[m];
    const double grid = std::exp((i - 1) / layout.cells_per_unit);
    if (!near_relative(t.mutab[i], grid)) {
      in.reject("section " + num(i) + " has mean " + num(t.mutab[i]) + "; the grid requires " +
                layout.grid_rule + " = " + num(grid));
    }
    if (i == layout.sections && t.mutab[i] > std::exp(layout.top)) {
      in.reject("the last grid mean " + num(t.mutab[i]) + " exceeds " + layout.top_text + " = " +
                num(std::exp(layout.top)));
    }
    for (std::int64_t m = 0; m <= layout.max_count; ++m) {
      if (t.nlev[i][m] > nl) {
        in.reject("section " + num(i) + ": " + num(t.nlev[i][m]) + " levels for m = " + num(m) +
                  ", at most " + num(nl));
      }
    }
    for (std::int64_t m = 0; m <= layout.max_count; ++m) {
      const std::int64_t n = t.nlev[i][m];
      if (n <= 0) continue;
      Real x[45];
      require_complete(in, in.read(values_format, {std::span<Real>(x, n)}),
                       num(n) + " x values for m = " + num(m) + " of section " + num(i));
      require_range(in, {n, layout.values_per_line}, 0, std::span<const Real>(x, n), 0, HUGE_VAL,
                    "x value", kCountRule);
      for (std::int64_t k = 1; k <= n; ++k) t.xtab[i][k][m] = x[k - 1];
      for (std::int64_t k = 2; k <= n; ++k) {
        if (!(t.xtab[i][k][m] > t.xtab[i][k - 1][m])) {
          in.reject_at(value_line(in.line(), n, layout.values_per_line, k - 1),
                       "section " + num(i) + ", m = " + num(m) + ": x value " + num(k) + " is " +
                           num(t.xtab[i][k][m]) + " after " + num(t.xtab[i][k - 1][m]) +
                           layout.precision_note + "; x values must increase strictly");
        }
      }
    }
    t.lnmutab[i] = std::log(t.mutab[i]);
  }
}

}  // namespace uplim::detail
