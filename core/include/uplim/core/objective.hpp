// The objective of the limit search and the largest interval level CMax, for
// plots, studies and the making of threshold tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "uplim/core/limit.hpp"
#include "uplim/core/table_set.hpp"

namespace uplim {

/// The objective whose zero is the limit, at any trial total mean, for the
/// events of one request: CMax (the largest level among the widest intervals
/// of each count) minus the threshold of CMax. The same numbers as fup after
/// UpperLim for the same events.
///
///     uplim::Objective objective(tables, request);
///     for (double mu = 1; mu < 10; mu += 0.5) {
///       auto p = objective(mu);  // p.cmax, p.threshold, p.value = p.cmax - p.threshold
///     }
class Objective {
 public:
  /// Validates the request as upper_limit does (and throws as it does).
  Objective(const TableSet& tables, const LimitRequest& request);
  ~Objective();
  Objective(Objective&&) noexcept;
  Objective& operator=(Objective&&) noexcept;

  struct Point {
    double cmax;          ///< the largest interval level
    double threshold;     ///< the threshold of CMax at this mean
    double value;         ///< cmax - threshold (0 when status is 5)
    std::int64_t m;       ///< count of the interval with the largest level (-1 if none)
    std::int64_t status;  ///< status of the last level routine; 5: a level failed
  };
  /// The objective at total mean `total_mean`. Safe to call from several
  /// threads at once only without background (with one, each call computes
  /// widths into the object's own memory).
  Point operator()(double total_mean) const;

  std::int64_t events() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Which level routine turns an interval into a confidence level.
enum class LevelMethod {
  automatic,   ///< conf_lev_new up to a mean of 54.5, cinf above, as the objective does
  large_mean,  ///< cinf at every mean
};

/// conf_lev_new prepared once for one mean and every count m = 0..max_m: the
/// level of an interval then costs a node search. Gives the same bits as
/// conf_lev_new; counts above max_m use the plain routine.
class PreparedLevels {
 public:
  PreparedLevels(const TableSet& tables, double mu, std::int64_t max_m);
  ~PreparedLevels();
  PreparedLevels(PreparedLevels&&) noexcept;
  PreparedLevels& operator=(PreparedLevels&&) noexcept;
  double mean() const noexcept { return mu_; }
  ValueStatus level(std::int64_t m, double x) const;

  struct Nodes;

 private:
  TableSet tables_;  // shares the tables: the nodes stay valid as long as the object
  double mu_;
  std::vector<Nodes> nodes_;
};

/// CMax for each of the seven width selectors from the widths f[0..N] of one
/// event set at total mean mu: the objective's loop over m, run once for all
/// selectors. Throws std::runtime_error if a level routine refuses its
/// arguments (status 2), which no valid event set can cause. `prepared`, if
/// given, must be for the same mean.
std::array<double, 7> cmax_by_selector(const TableSet& tables, std::span<const double> widths,
                                       double mu, LevelMethod method = LevelMethod::automatic,
                                       const PreparedLevels* prepared = nullptr);

}  // namespace uplim
