// ConfLevNew: the confidence level of one interval from the fine table of
// "CLtableNew.txt" (means up to 12, counts up to 5, read in single
// precision), handing every other case to ConfLev; UseNewConfL switches the
// fine table off or on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "conflev_core.hpp"
#include "level_table_load.hpp"
#include "load_checks.hpp"
#include "tables/table_data.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {
namespace {

constexpr std::int64_t kSections = 51;
constexpr std::int64_t kMaxCount = 5;
constexpr std::int64_t kLevels = 44;

// Everything that ConfLevNew computes for (m, mu) once x lies in
// (0, 1.00001 mu] and the case stays in the fine table.
void prepare_in_range(const FineLevelTable& t, std::int64_t m, double mu, ConfLevNodes& nodes) {
  prepare_from_table(t, kSections, 20.0, m, mu, nodes);
}

bool handed_to_conflev(const FineLevelTable* fine, std::int64_t m, double mu) {
  return mu > 12 || m > kMaxCount || fine == nullptr;
}

}  // namespace

void load_cltablenew(records::TextInput& in, FineLevelTable& t) {
  // The file's numbers are read in single precision.
  static constexpr LevelTableLayout layout{
      "(10F9.5)", "(F9.5,6I4)", "(10F9.5)",     10,  kLevels, kSections,
      kMaxCount,  20.0,         "e^((i-1)/20)", 2.5, "e^2.5", " in single precision"};
  load_level_sections<float, std::int32_t>(in, layout, t);
}

double conf_lev_new(const TableSource& s, std::int64_t m, double x, double mu,
                    std::int64_t& status) {
  const FineLevelTable* fine = s.fine_levels();
  if (handed_to_conflev(fine, m, mu)) return conf_lev(s.levels(), m, x, mu, status);
  return conf_lev_fine(*fine, m, x, mu, status);
}

double conf_lev_fine(const FineLevelTable& t, std::int64_t m, double x, double mu,
                     std::int64_t& status) {
  MeanLog L(mu);
  return conf_lev_fine(t, m, x, L, status);
}

double conf_lev_fine(const FineLevelTable& t, std::int64_t m, double x, MeanLog& L,
                     std::int64_t& status) {
  NoLevelBound always;
  return plain_level(m, x, L, status, always, [&](std::int64_t m, double x, MeanLog& L) {
    return level_from_table(t, kSections, 20.0, m, x, L, status, always);
  });
}

double conf_lev_fine_or_bound(const FineLevelTable& t, std::int64_t m, double x, MeanLog& L,
                              std::int64_t& status, LevelBound& bound) {
  return plain_level(m, x, L, status, bound, [&](std::int64_t m, double x, MeanLog& L) {
    return level_from_table(t, kSections, 20.0, m, x, L, status, bound);
  });
}

void prepare_conf_lev_new(const TableSource& s, std::int64_t m, double mu, ConfLevNodes& nodes) {
  const FineLevelTable* fine = s.fine_levels();
  if (handed_to_conflev(fine, m, mu)) {
    prepare_conf_lev(s.levels(), m, mu, nodes);
    return;
  }
  begin_nodes(nodes, mu);
  if (mu < 0 || m < 0 || std::isnan(mu)) {
    nodes.kind = ConfLevNodes::Kind::invalid;
    return;
  }
  prepare_in_range(*fine, m, mu, nodes);
}

}  // namespace uplim::detail
