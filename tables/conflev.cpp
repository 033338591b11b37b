// ConfLev: the confidence level of one interval from the coarse table of
// "CLtable.txt" (means 1 to about 54.6, counts 0 to 50), with GAMDIS outside.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "conflev_core.hpp"
#include "load_checks.hpp"
#include "numerics/numerics_core.hpp"
#include "tables/table_data.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {
namespace {

using tables_detail::num;
using tables_detail::require_complete;

// Section i holds the mean e^((i-1)/10), so the 41st is e^4, about 54.6.
constexpr std::int64_t kSections = 41;
constexpr std::int64_t kMaxCount = 50;
constexpr std::int64_t kLevels = 22;

// Everything that ConfLev computes for (m, mu) once x lies in (0, 1.00001 mu]
// and the arguments are valid; counts above the table get the level at x = mu.
void prepare_in_range(const ClTab& t, std::int64_t m, double mu, ConfLevNodes& nodes) {
  // The table has columns for counts 0 to 50, so a larger m must leave before any lookup.
  if (m > kMaxCount) {
    tables_detail::set_fixed(nodes, gamdis_reported(mu, static_cast<double>(m) + 1), 1);
    return;
  }
  // Ten cells per unit of ln mu: for mu = 2, 10 * 0.693 + 1 = 7.93 gives cell 7, between the means
  // e^0.6 = 1.822 and e^0.7 = 2.014.
  tables_detail::prepare_from_table(t, kSections, 10.0, m, mu, nodes);
}

}  // namespace

// Fills t in place, section by section, and checks each part before the next is read. Levels and
// sections are stored from index 1, counts m from 0.
void load_cltable(const std::string& name, ClTab& t) {
  static const records::Format head("(70F8.4)");
  static const records::Format levels("(22F8.5)");
  static const records::Format section("(F9.5,51I3)");
  static const records::Format values("(22F9.5)");
  records::TextInput in(name, records::OnFailure::throw_error);
  require_complete(in, in.read(head, {std::span<double>(t.head1 + 1, 70)}), "header line 1");
  require_complete(in, in.read(head, {std::span<double>(t.head2 + 1, 70)}), "header line 2");
  require_complete(in, in.read(levels, {std::span<double>(t.cllev + 1, kLevels)}),
                   "the 22 levels in format (22F8.5)");
  for (std::int64_t k = 2; k <= kLevels; ++k) {
    // Written as a negated comparison so that a NaN is refused as well as a tie or a fall.
    if (!(t.cllev[k] > t.cllev[k - 1])) {
      in.reject("level " + num(k) + " is " + num(t.cllev[k]) + " after " + num(t.cllev[k - 1]) +
                "; the levels must increase strictly");
    }
  }
  for (std::int64_t i = 1; i <= kSections; ++i) {
    require_complete(in, in.read(section, {t.mutab[i], std::span<std::int64_t>(t.nlev[i], 51)}),
                     "the head of section " + num(i) + " of 41 in format (F9.5,51I3)");
    // The lookup computes its cell from ln mu instead of searching, so a mean off this grid would
    // pair mu with the wrong cell.
    const double grid = std::exp((i - 1) / 10.0);
    if (!tables_detail::near_relative(t.mutab[i], grid)) {
      in.reject("section " + num(i) + " has mean " + num(t.mutab[i]) +
                "; the grid requires e^((i-1)/10) = " + num(grid));
    }
    // The lookup accepts mu below this last mean. Keeping it at or under e^4 keeps 10 ln mu + 1
    // below 41, up to rounding, so a cell above always exists.
    if (i == kSections && t.mutab[i] > std::exp(4.0)) {
      in.reject("the last grid mean " + num(t.mutab[i]) + " exceeds e^4 = " + num(std::exp(4.0)));
    }
    for (std::int64_t m = 0; m <= kMaxCount; ++m) {
      // Must come before the x values are read, as their buffer holds 22.
      if (t.nlev[i][m] > kLevels) {
        in.reject("section " + num(i) + ": " + num(t.nlev[i][m]) + " levels for m = " + num(m) +
                  ", at most 22");
      }
    }
    for (std::int64_t m = 0; m <= kMaxCount; ++m) {
      const std::int64_t n = t.nlev[i][m];
      // A count without levels has no record to read. The lookup takes the smaller nlev of the two
      // neighbouring sections and, at 1 or less, returns the second level without touching xtab.
      if (n <= 0) continue;
      double x[kLevels];
      require_complete(in, in.read(values, {std::span<double>(x, n)}),
                       num(n) + " x values for m = " + num(m) + " of section " + num(i));
      for (std::int64_t k = 1; k < n; ++k) {
        if (!(x[k] > x[k - 1])) {
          in.reject("section " + num(i) + ", m = " + num(m) + ": x value " + num(k + 1) + " is " +
                    num(x[k]) + " after " + num(x[k - 1]) + "; x values must increase strictly");
        }
      }
      for (std::int64_t k = 1; k <= n; ++k) t.xtab[i][k][m] = x[k - 1];
    }
    // Taken from the mean as read, so the interpolation weight is exactly 0 at a tabulated mean.
    t.lnmutab[i] = std::log(t.mutab[i]);
  }
}

// Invalid arguments give -1, x above 1.00001 mu gives 1 and x <= 0 gives 0, all before the table
// is consulted.
double conf_lev(const ClTab& t, std::int64_t m, double x, double mu, std::int64_t& status) {
  return tables_detail::plain_level(
      m, x, mu, status,
      [&t](std::int64_t m, double mu, ConfLevNodes& nodes) { prepare_in_range(t, m, mu, nodes); });
}

// Does the part of conf_lev that does not depend on x, so one preparation can serve many x at the
// same m and mu. The range tests on x are left to the evaluation, through the bounds set by
// begin_nodes.
void prepare_conf_lev(const ClTab& t, std::int64_t m, double mu, ConfLevNodes& nodes) {
  tables_detail::begin_nodes(nodes, mu);
  if (mu < 0 || m < 0 || std::isnan(mu)) {
    nodes.kind = ConfLevNodes::Kind::invalid;
    return;
  }
  prepare_in_range(t, m, mu, nodes);
}

}  // namespace uplim::detail
