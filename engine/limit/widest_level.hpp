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

/// Counts m below this have ln Gamma(m + 2) from log_gamma within 1e-6 of
/// ln (m + 1)! (tests/numerics check every one); the bound on the levels of
/// larger counts below relies on it.
inline constexpr std::int64_t kCountsWithCheckedLogGamma = (std::int64_t{1} << 21) - 2;

/// The conf_lev_new of the tables, for the intervals of one evaluation: the
/// tables are looked up at the first interval that needs them (so that a
/// faithful source loads them when the plain routine would) and kept, and
/// so is ln mu, which every level at that mean reads (PlainLevel).
///
/// BoundedLevel, with a floor (the sign-only evaluations): a level that provably cannot exceed it
/// may come back as a value below the floor in its place:
/// - a level from the table whose level at x = mu, G(m) = GAMDIS(mu, m + 1),
///   is below the floor (conf_lev_or_bound);
/// - every level of a larger count than m0, once G(m0) < floor for a count
///   m0 whose GAMDIS took its power series (m0 + 1 > mu + 0.25, the test
///   GAMDIS makes), with 1 <= mu <= 12 and m0 < kCountsWithCheckedLogGamma,
///   where the table that serves m has its second level below the floor.
///   Then G(m) < floor for every m > m0 (below), and a level of count m is
///   1 for x > 1.00001 mu (computed as always), 0 for x <= 0 (likewise), and
///   else at most G(m) or, from a cell with too few levels, the table's
///   second level: below the floor.
///   Why G(m) < floor: the true P(a, mu) = mu^a e^-mu / Gamma(a + 1) S(a),
///   S(a) = sum over n of mu^n / ((a + 1) ... (a + n)), has
///   P(a + 1, mu) = P(a, mu) (1 - 1 / S(a)) <= P(a, mu) mu / (a + 1), as
///   S(a) <= (a + 1) / (a + 1 - mu) (a geometric series): a factor of at most
///   12 / 13.25 = 0.906 for a > mu + 0.25, mu <= 12. GAMDIS's series (every
///   a > m0 + 1 takes it too) stops at a term below 1e-5 of the sum, within
///   45 terms, and the terms left out add at most 5.4 times that (each ratio
///   mu / (n + a + 1) <= 0.843); its exponent is within 1.1e-6 of the true
///   one (ln Gamma as above; the roundings of values below 3e7 add less than
///   1e-7). So GAMDIS lies within a relative 6e-5 of P, apart from an
///   underflow of at most 1e-300, and G(m0 + k) <= 0.907 G(m0) + 1e-300.
template <bool kBounded>
class LevelOfCount {
 public:
  explicit LevelOfCount(const TableSource& tables, double floor_level = -HUGE_VAL)
      : tables_(tables) {
    bound_.floor_level = floor_level;
  }
  double operator()(std::int64_t m, double x, double mu, std::int64_t& status) {
    if (!looked_up_) {
      fine_ = tables_.fine_levels();
      looked_up_ = true;
    }
    if (!has_log_ || !(log_.mu() == mu)) {
      log_ = MeanLog(mu);
      has_log_ = true;
    }
    const bool coarse = fine_ == nullptr || mu > 12 || m > 5;
    if (coarse && coarse_ == nullptr) coarse_ = &tables_.levels();
    if constexpr (!kBounded) {
      return coarse ? conf_lev(*coarse_, m, x, log_, status)
                    : conf_lev_fine(*fine_, m, x, log_, status);
    } else {
      if (larger_counts_below_ && x > 0 && x <= 1.00001 * mu &&
          (coarse ? coarse_->cllev[2] : fine_->cllev[2]) < bound_.floor_level) {
        return 0;  // below the floor, in place of the level
      }
      const double C = coarse ? conf_lev_or_bound(*coarse_, m, x, log_, status, bound_)
                              : conf_lev_fine_or_bound(*fine_, m, x, log_, status, bound_);
      if (bound_.gamdis_level >= 0 && bound_.gamdis_level < bound_.floor_level && mu >= 1 &&
          mu <= 12 && static_cast<double>(m) + 1 > mu + 0.25 && m < kCountsWithCheckedLogGamma) {
        larger_counts_below_ = true;
      }
      return C;
    }
  }

 private:
  const TableSource& tables_;
  LevelBound bound_;
  bool larger_counts_below_ = false;
  const FineLevelTable* fine_ = nullptr;
  const LevelTable* coarse_ = nullptr;
  bool looked_up_ = false;
  MeanLog log_{0};
  bool has_log_ = false;
};
using PlainLevel = LevelOfCount<false>;
using BoundedLevel = LevelOfCount<true>;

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
