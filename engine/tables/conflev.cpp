// ConfLev: the confidence level of one interval from the coarse table of
// "CLtable.txt" (means 1 to about 54.6, counts 0 to 50), with GAMDIS outside.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "conflev_core.hpp"
#include "level_table_load.hpp"
#include "load_checks.hpp"
#include "numerics/numerics_core.hpp"
#include "tables/status_codes.hpp"
#include "tables/table_data.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {
namespace {

constexpr std::int64_t kSections = 41;
constexpr std::int64_t kMaxCount = 50;
constexpr std::int64_t kLevels = 22;

// Everything that ConfLev computes for (m, mu) once x lies in (0, 1.00001 mu]
// and the arguments are valid; counts above the table get the level at x = mu.
void prepare_in_range(const LevelTable& t, std::int64_t m, double mu, ConfLevNodes& nodes) {
  if (m > kMaxCount) {
    set_fixed(nodes, gamdis_reported(mu, static_cast<double>(m) + 1), kLevelApproximated);
    return;
  }
  prepare_from_table(t, kSections, 10.0, m, mu, nodes);
}

}  // namespace

void load_cltable(records::TextInput& in, LevelTable& t) {
  static const records::Format head("(70F8.4)");
  static constexpr LevelTableLayout layout{"(22F8.5)",     "(F9.5,51I3)", "(22F9.5)", 22,
                                           kLevels,        kSections,     kMaxCount,  10.0,
                                           "e^((i-1)/10)", 4.0,           "e^4",      ""};
  require_complete(in, in.read(head, {std::span<double>(t.head1 + 1, 70)}), "header line 1");
  require_complete(in, in.read(head, {std::span<double>(t.head2 + 1, 70)}), "header line 2");
  load_level_sections<double, std::int64_t>(in, layout, t);
}

double conf_lev(const LevelTable& t, std::int64_t m, double x, double mu, std::int64_t& status) {
  MeanLog L(mu);
  return conf_lev(t, m, x, L, status);
}

namespace {

// The plain routine and the bounded one (conf_lev_or_bound) from one body.
template <class Bound>
double level_of_count(const LevelTable& t, std::int64_t m, double x, MeanLog& L,
                      std::int64_t& status, Bound& bound) {
  return plain_level(m, x, L, status, bound, [&](std::int64_t m, double x, MeanLog& L) {
    if (m > kMaxCount) {
      const double level = gamdis_reported(L.mu(), static_cast<double>(m) + 1, L());
      status = kLevelApproximated;
      bound.saw_gamdis(level);
      return level;
    }
    return level_from_table(t, kSections, 10.0, m, x, L, status, bound);
  });
}

}  // namespace

double conf_lev(const LevelTable& t, std::int64_t m, double x, MeanLog& L, std::int64_t& status) {
  NoLevelBound always;
  return level_of_count(t, m, x, L, status, always);
}

double conf_lev_or_bound(const LevelTable& t, std::int64_t m, double x, MeanLog& L,
                         std::int64_t& status, LevelBound& bound) {
  return level_of_count(t, m, x, L, status, bound);
}

void prepare_conf_lev(const LevelTable& t, std::int64_t m, double mu, ConfLevNodes& nodes) {
  begin_nodes(nodes, mu);
  if (mu < 0 || m < 0 || std::isnan(mu)) {
    nodes.kind = ConfLevNodes::Kind::invalid;
    return;
  }
  prepare_in_range(t, m, mu, nodes);
}

}  // namespace uplim::detail
