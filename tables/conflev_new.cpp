// ConfLevNew: the confidence level of one interval from the fine table of
// "CLtableNew.txt" (means up to 12, counts up to 5, read in single
// precision), handing every other case to ConfLev; UseNewConfL switches the
// fine table off or on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "conflev_core.hpp"
#include "load_checks.hpp"
#include "tables/table_data.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {
namespace {

using tables_detail::num;
using tables_detail::require_complete;

// The last section mean is e^2.5, about 12.18, just above the limit of 12 in handed_to_conflev, so
// means from 1 to 12 lie inside the grid.
constexpr std::int64_t kSections = 51;
constexpr std::int64_t kMaxCount = 5;
constexpr std::int64_t kLevels = 44;

// Everything that ConfLevNew computes for (m, mu) once x lies in
// (0, 1.00001 mu] and the case stays in the fine table.
void prepare_in_range(const ClTabNew& t, std::int64_t m, double mu, ConfLevNodes& nodes) {
  // Twenty cells per unit of ln mu: for mu = 2, 20 * 0.693 + 1 = 14.86 gives cell 14, between
  // e^0.65 = 1.916 and e^0.7 = 2.014. Below mu = 1 the result is the fixed level at x = mu.
  tables_detail::prepare_from_table(t, kSections, 20.0, m, mu, nodes);
}

// A NaN mean fails mu > 12 and a negative count fails m > 5, so with a fine table present both
// stay on the fine path, whose own argument tests mark them invalid.
bool handed_to_conflev(const ClTabNew* fine, std::int64_t m, double mu) {
  return mu > 12 || m > kMaxCount || fine == nullptr;
}

}  // namespace

void load_cltablenew(const std::string& name, ClTabNew& t) {
  static const records::Format values("(10F9.5)");
  static const records::Format section("(F9.5,6I4)");
  records::TextInput in(name, records::OnFailure::throw_error);

  // Levels, means and x values pass through float before they are stored, so a level written 0.9
  // is kept as about 0.89999998. Reading straight into double would change the results in their
  // last digits.
  float levels[kLevels];
  require_complete(in, in.read(values, {std::span<float>(levels, kLevels)}),
                   "the 44 levels in format (10F9.5)");
  for (std::int64_t k = 1; k <= kLevels; ++k) t.cllev[k] = levels[k - 1];
  for (std::int64_t k = 2; k <= kLevels; ++k) {
    if (!(t.cllev[k] > t.cllev[k - 1])) {
      // The 44 levels fill five lines of ten, and the reader already stands past the early ones.
      // The line is therefore worked out from the 0-based index: level 25 has index 24 and is on
      // the third line.
      in.reject_at(tables_detail::value_line(in.line(), kLevels, 10, k - 1),
                   "level " + num(k) + " is " + num(t.cllev[k]) + " after " + num(t.cllev[k - 1]) +
                       "; the levels must increase strictly");
    }
  }
  for (std::int64_t i = 1; i <= kSections; ++i) {
    float mean = 0;
    std::int32_t counts[kMaxCount + 1] = {};
    require_complete(in, in.read(section, {mean, std::span<std::int32_t>(counts, kMaxCount + 1)}),
                     "the head of section " + num(i) + " of 51 in format (F9.5,6I4)");
    t.mutab[i] = mean;
    for (std::int64_t m = 0; m <= kMaxCount; ++m) t.nlev[i][m] = counts[m];
    const double grid = std::exp((i - 1) / 20.0);
    // The comparison is relative because a mean printed to five decimals and rounded to single
    // precision cannot equal the grid value exactly.
    if (!tables_detail::near_relative(t.mutab[i], grid)) {
      in.reject("section " + num(i) + " has mean " + num(t.mutab[i]) +
                "; the grid requires e^((i-1)/20) = " + num(grid));
    }
    if (i == kSections && t.mutab[i] > std::exp(2.5)) {
      in.reject("the last grid mean " + num(t.mutab[i]) + " exceeds e^2.5 = " + num(std::exp(2.5)));
    }
    for (std::int64_t m = 0; m <= kMaxCount; ++m) {
      // Guards the buffer of 44 x values filled below.
      if (t.nlev[i][m] > kLevels) {
        in.reject("section " + num(i) + ": " + num(t.nlev[i][m]) + " levels for m = " + num(m) +
                  ", at most 44");
      }
    }
    for (std::int64_t m = 0; m <= kMaxCount; ++m) {
      const std::int64_t n = t.nlev[i][m];
      if (n <= 0) continue;
      float x[kLevels];
      require_complete(in, in.read(values, {std::span<float>(x, n)}),
                       num(n) + " x values for m = " + num(m) + " of section " + num(i));
      // Stored first and compared afterwards, so the order is checked on the very values the
      // interpolation will use.
      for (std::int64_t k = 1; k <= n; ++k) t.xtab[i][k][m] = x[k - 1];
      for (std::int64_t k = 2; k <= n; ++k) {
        if (!(t.xtab[i][k][m] > t.xtab[i][k - 1][m])) {
          in.reject_at(tables_detail::value_line(in.line(), n, 10, k - 1),
                       "section " + num(i) + ", m = " + num(m) + ": x value " + num(k) + " is " +
                           num(t.xtab[i][k][m]) + " after " + num(t.xtab[i][k - 1][m]) +
                           " in single precision; x values must increase strictly");
        }
      }
    }
    t.lnmutab[i] = std::log(t.mutab[i]);
  }
}

// Chooses the table on each call; the coarse one serves when the fine table is absent, the mean
// exceeds 12 or the count exceeds 5.
double conf_lev_new(const TableSource& s, std::int64_t m, double x, double mu,
                    std::int64_t& status) {
  const ClTabNew* fine = s.fine_levels();
  if (handed_to_conflev(fine, m, mu)) return conf_lev(s.levels(), m, x, mu, status);
  return conf_lev_fine(*fine, m, x, mu, status);
}

// Makes no hand-over test, so the caller must ensure m <= 5: plain_level refuses negative counts
// but has no upper bound, and a larger m would index past the columns of nlev.
double conf_lev_fine(const ClTabNew& t, std::int64_t m, double x, double mu, std::int64_t& status) {
  return tables_detail::plain_level(
      m, x, mu, status,
      [&t](std::int64_t m, double mu, ConfLevNodes& nodes) { prepare_in_range(t, m, mu, nodes); });
}

// Uses the same hand-over test as conf_lev_new, so prepared nodes and a plain call draw on the
// same table for the same m and mu.
void prepare_conf_lev_new(const TableSource& s, std::int64_t m, double mu, ConfLevNodes& nodes) {
  const ClTabNew* fine = s.fine_levels();
  if (handed_to_conflev(fine, m, mu)) {
    prepare_conf_lev(s.levels(), m, mu, nodes);
    return;
  }
  tables_detail::begin_nodes(nodes, mu);
  // Has to precede the table step, where a negative m would be used as an index. begin_nodes has
  // run by then, so even invalid nodes carry defined bounds and counts.
  if (mu < 0 || m < 0 || std::isnan(mu)) {
    nodes.kind = ConfLevNodes::Kind::invalid;
    return;
  }
  prepare_in_range(*fine, m, mu, nodes);
}

}  // namespace uplim::detail
