// Quantiles of CMax on the printed grid of the threshold files.
//
// The files print thresholds with five decimals, and a threshold must never be
// written below the quantile it stands for. Rounding up is monotone, so the
// rounded-up quantile of CMax is the quantile of CMax rounded up: every
// experiment's CMax is mapped to the smallest printed value at or above it,
// those values are counted exactly in a histogram, and the quantile of the
// histogram is the threshold to print. Atoms (a whole class of experiments
// with the same CMax, such as 1 - exp(-mu) for no event) fall into one bin and
// are handled by the same rule.
#pragma once

#include <cstdint>
#include <vector>

namespace uplim::tablegen::thresholds {

/// Steps of the printed grid per unit (five decimals).
inline constexpr std::int64_t kGridPerUnit = 100000;

/// The double that a printed grid value k / 100000 reads back as.
inline double grid_value(std::int64_t k) {
  return static_cast<double>(k) / 100000.0;
}

/// The smallest k with c <= grid_value(k): c rounded up to the printed grid.
/// c must be finite.
std::int64_t round_up_to_grid(double c);

/// A level given exactly as numerator / denominator (for example 9975 / 10000),
/// so that the count condition is decided in integers.
struct Level {
  std::int64_t numerator;
  std::int64_t denominator;
  double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

/// Counts of grid-rounded CMax values k = 0..max_k.
class GridHistogram {
 public:
  explicit GridHistogram(std::int64_t max_k) : counts_(static_cast<std::size_t>(max_k) + 1, 0) {}

  std::int64_t max_k() const { return static_cast<std::int64_t>(counts_.size()) - 1; }
  std::uint64_t total() const { return total_; }
  std::uint64_t count(std::int64_t k) const { return counts_[static_cast<std::size_t>(k)]; }

  /// Adds one experiment whose grid value is k (0 <= k <= max_k()).
  void add(std::int64_t k) {
    ++counts_[static_cast<std::size_t>(k)];
    ++total_;
    cumulative_.clear();
  }
  /// Adds all counts of `other` (same size).
  void merge(const GridHistogram& other);

  /// The level-quantile: the smallest k with (number of values <= k) >=
  /// level * total, decided exactly. Requires total() > 0.
  std::int64_t quantile(const Level& level) const;
  /// As quantile, for a level given as a double in [0, 1] (used for error bands).
  std::int64_t quantile_at(double level) const;

 private:
  // Smallest k whose cumulative count satisfies `enough`, a predicate that is
  // monotone in the cumulative count.
  template <class Enough>
  std::int64_t first_bin(const Enough& enough) const;

  std::vector<std::uint64_t> counts_;
  std::uint64_t total_ = 0;
  mutable std::vector<std::uint64_t> cumulative_;  // built on first use, cleared by add/merge
};

/// Statistical error (one standard deviation, in grid steps) of the quantile
/// at `level`: half the distance between the quantiles at level -+ the
/// binomial standard deviation sqrt(level (1 - level) / total).
double quantile_error_steps(const GridHistogram& histogram, double level);

}  // namespace uplim::tablegen::thresholds
