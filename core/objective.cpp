// The objective as a function object, prepared levels and CMax for every
// selector: the objective's own loop (limit/widest_level.hpp) on the tables
// of a TableSet.
#include "uplim/core/objective.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/table_data_impl.hpp"
#include "core/workspace.hpp"
#include "limit/search_state.hpp"
#include "limit/widest_level.hpp"
#include "uplim/detail/min_widths.hpp"
#include "uplim/interval_widths.hpp"

namespace uplim {
// Evaluates the objective at a trial mean and finds the largest interval level for seven width
// selectors in one pass. The constructor checks the request and fills the workspace held in the
// state; each call then builds fresh search fields over those buffers and reads its results back
// from them. Prepared levels trade one table set-up per count for cheaper evaluations at a fixed
// mean, and the selector loop can draw its levels from them or from the plain routine. Errors of
// the threshold lookup leave as the public exception types.
struct Objective::State {
  TableSet tables;
  LimitWorkspace workspace;
  std::int64_t N = 0;
  double CL = 0;
  std::int64_t If = 0;
  double mucutf = 54.5;
  double mub = 0;
};

Objective::Objective(const TableSet& tables, const LimitRequest& request)
    : state_(std::make_unique<State>(State{tables, LimitWorkspace(), 0, 0, 0, 54.5, 0})) {
  State& st = *state_;
  // The check runs before any buffer is filled, so a refused request throws out of the constructor
  // and no half-built objective remains.
  st.If = detail::check_request(request);
  detail::fill_buffers(request, st.workspace.buffers());
  st.N = static_cast<std::int64_t>(request.fractions.size());
  st.CL = request.cl;
  st.mub = request.background_mean;
  auto& b = st.workspace.buffers();
  // Without background the widths do not depend on the trial mean, so they are computed once here
  // and reused by every call. With background they change with the mean and are left to the
  // evaluation.
  if (st.mub == 0) interval_widths(b.fsig.data(), st.N, b.f.data());
}

Objective::~Objective() = default;
Objective::Objective(Objective&&) noexcept = default;
Objective& Objective::operator=(Objective&&) noexcept = default;

std::int64_t Objective::events() const noexcept {
  return state_->N;
}

Objective::Point Objective::operator()(double total_mean) const {
  State& st = *state_;
  auto& b = st.workspace.buffers();
  // Every evaluation starts afresh: its own counters, its own Csave.
  detail::SearchFields fields{st.N, st.CL, st.If, st.mucutf, 0, 0, st.mub};
  // This value is returned as Point::m, so -1 stays there when no interval raises the level.
  fields.mmax = -1;
  // With a background, the widest intervals of the previous call are the
  // first candidates (calls with one are not shared between threads).
  detail::SearchState s = detail::make_search_state(st.tables, b, fields);
  try {
    const detail::ObjectiveValue v = detail::evaluate_objective(s, total_mean, 1);
    return {v.cmax, v.threshold, v.value, fields.mmax, fields.status};
  } catch (const detail::ThresholdRangeError& e) {
    // The lookup's error has two kinds handled here: a bad selector is reported with If, and the
    // remaining case with the confidence level.
    if (e.kind == detail::ThresholdRangeError::Kind::selector) {
      throw InvalidMinWidth::selector(st.If);
    }
    throw InvalidConfidenceLevel::outside_table(st.CL);
  }
}

struct PreparedLevels::Nodes : ConfLevNodes {};

// Slot m holds the nodes of count m, so max_m = 5 makes six slots. A max_m of -1 makes none, and
// every level then comes from the plain routine.
PreparedLevels::PreparedLevels(const TableSet& tables, double mu, std::int64_t max_m)
    : tables_(tables), mu_(mu), nodes_(static_cast<std::size_t>(max_m) + 1) {
  for (std::int64_t m = 0; m <= max_m; ++m) {
    detail::prepare_conf_lev_new(tables.data(), m, mu_, nodes_[static_cast<std::size_t>(m)]);
  }
}
PreparedLevels::~PreparedLevels() = default;
PreparedLevels::PreparedLevels(PreparedLevels&&) noexcept = default;
PreparedLevels& PreparedLevels::operator=(PreparedLevels&&) noexcept = default;

ValueStatus PreparedLevels::level(std::int64_t m, double x) const {
  ValueStatus r{0, 0};
  // The lower bound is tested before the cast to size_t, since a negative m would otherwise become
  // a huge index.
  if (m >= 0 && m < static_cast<std::int64_t>(nodes_.size())) {
    r.value = detail::evaluate_conf_lev(nodes_[static_cast<std::size_t>(m)], x, r.status);
  } else {
    r.value = detail::conf_lev_new(tables_.data(), m, x, mu_, r.status);
  }
  return r;
}

std::array<double, 7> cmax_by_selector(const TableSet& tables, std::span<const double> widths,
                                       double mu, LevelMethod method,
                                       const PreparedLevels* prepared) {
  // The comparison is exact: levels prepared for a mean that differs in the last bit are refused,
  // because the nodes hold only for their own mean.
  if (prepared && prepared->mean() != mu) {
    throw std::invalid_argument("cmax_by_selector: levels prepared for another mean");
  }
  std::array<double, 7> cmax{};  // each selector's CMax starts at 0
  // The widths include the one for count 0, so a span of three elements means N = 2.
  const std::int64_t N = static_cast<std::int64_t>(widths.size()) - 1;
  // With the large-mean method every mean lies above the cut.
  const double mucut =
      method == LevelMethod::automatic ? 54.5 : -std::numeric_limits<double>::infinity();
  std::int64_t status = 0;
  const detail::TableSource& source = tables.data();
  const auto level = [&](std::int64_t m, double x, double mean, std::int64_t& st) {
    // The prepared branch ignores `mean`; the check at the top of the function ties it to mu.
    if (prepared) {
      const ValueStatus v = prepared->level(m, x);
      st = v.status;
      return v.value;
    }
    return detail::conf_lev_new(source, m, x, mean, st);
  };
  const detail::LevelLoop loop = detail::largest_level(
      source, N, mu, mucut, [&](std::int64_t m) { return widths[static_cast<std::size_t>(m)]; },
      // The smallest width limit is 0: an interval that does not pass it passes none.
      [](double fm) { return fm > fmin_by_selector[1]; }, level,
      [&](std::int64_t, double fm, double C) {
        // The limits are indexed from 1 and the results from 0. One interval can raise several
        // selectors: with C = 0.8 and stored levels 0.9 and 0.7, the first stays and the second
        // becomes 0.8 if the width passes its limit.
        for (int c = 0; c < 7; ++c) {
          if (fm > fmin_by_selector[c + 1] && C > cmax[static_cast<std::size_t>(c)]) {
            cmax[static_cast<std::size_t>(c)] = C;
          }
        }
      },
      status);
  if (loop == detail::LevelLoop::level_failed) {
    throw std::runtime_error("conf_lev_new refused an interval at mu = " + std::to_string(mu));
  }
  return cmax;
}

}  // namespace uplim
