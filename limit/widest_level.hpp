// The objective's loop over the interval counts: for m = 0..N, the widest
// interval with m events turned into a confidence level, by the fine/coarse
// level tables up to the mean cut and the large-mean table above it, ending at
// the first interval that covers the whole range. Shared by the limit
// objective and by the CMax of the threshold simulation, so that a threshold
// is a quantile of the very quantity that the limit search compares with it.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "limit/status_words.hpp"
#include "tables/table_data.hpp"

namespace uplim::detail {

enum class LevelLoop { done, level_failed };

/// The conf_lev_new of the tables, for the intervals of one evaluation: the
/// tables are looked up at the first interval that needs them (so that a
/// faithful source loads them when the plain routine would) and kept, and
/// so is ln mu, which every level at that mean reads. With a floor, a level
/// that provably cannot exceed it may come back as a bound below the floor
/// (conf_lev_or_bound).
class PlainLevel {
 public:
  explicit PlainLevel(const TableSource& tables, double floor_level = -HUGE_VAL)
      : tables_(tables), floor_(floor_level) {}
  double operator()(std::int64_t m, double x, double mu, std::int64_t& status) {
    if (!looked_up_) {
      fine_ = tables_.fine_levels();
      looked_up_ = true;
    }
    if (!has_log_ || !(log_.mu() == mu)) {
      log_ = MeanLog(mu);
      has_log_ = true;
    }
    if (fine_ == nullptr || mu > 12 || m > 5) {
      if (coarse_ == nullptr) coarse_ = &tables_.levels();
      return conf_lev_or_bound(*coarse_, m, x, log_, status, floor_);
    }
    return conf_lev_fine_or_bound(*fine_, m, x, log_, status, floor_);
  }

 private:
  const TableSource& tables_;
  double floor_;
  const ClTabNew* fine_ = nullptr;
  const ClTab* coarse_ = nullptr;
  bool looked_up_ = false;
  MeanLog log_{0};
  bool has_log_ = false;
};

/// width(m) gives f(m); passes(f) says whether the interval takes part;
/// take(m, f, C) receives the level C of each interval that does, and may
/// end the loop by returning true. `level` is conf_lev_new (or prepared
/// nodes that give its bits). Returns level_failed, with status 2, as soon
/// as a level cannot be computed.
template <class Width, class Passes, class Level, class Take>
LevelLoop largest_level(const TableSource& tables, std::int64_t N, double mu, double mucut,
                        Width&& width, Passes&& passes, Level&& level, Take&& take,
                        std::int64_t& status) {
  for (std::int64_t m = 0; m <= N; ++m) {
    const double fm = width(m);
    if (!passes(fm)) continue;
    double C;
    if (mu <= mucut) {
      const double x = fm * mu;
      C = level(m, x, mu, status);
      if (status == kLevelRefused) return LevelLoop::level_failed;
    } else {
      // Means above the cut, or a mean that is not a number.
      const double y = (static_cast<double>(m) - fm * mu) / std::sqrt(fm * mu);
      C = cinf(tables.large_mean_levels(), y, fm, status);
    }
    if constexpr (std::is_same_v<decltype(take(m, fm, C)), bool>) {
      if (take(m, fm, C)) break;
    } else {
      take(m, fm, C);
    }
    // An interval covering the whole range: no larger m can hold a wider one.
    if (fm >= 1) break;
  }
  return LevelLoop::done;
}

}  // namespace uplim::detail
