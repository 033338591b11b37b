/*
 * Reduces a histogram of experiments over grid steps to quantiles and their statistical error.
 * Every quantile searches the same running sums, which are built on first use and dropped by a
 * merge.
 */
#include "threshold_quantile.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace uplim::tablegen::thresholds {

std::int64_t round_up_to_grid(double c) {
  // An infinity or NaN cannot be converted to an integer step.
  if (!std::isfinite(c)) throw std::invalid_argument("round_up_to_grid: value is not finite");
  // The product may be off by one step either way; settle on the exact answer
  // by comparing with the values the printed numbers read back as.
  auto k = static_cast<std::int64_t>(std::ceil(c * static_cast<double>(kGridPerUnit)));
  while (c <= grid_value(k - 1)) --k;
  while (c > grid_value(k)) ++k;
  // Now k is the smallest step whose value is at least c: 1.234561 gives 123457, and a value
  // already on the grid keeps its step.
  return k;
}

void GridHistogram::merge(const GridHistogram& other) {
  if (other.counts_.size() != counts_.size()) {
    throw std::invalid_argument("GridHistogram::merge: sizes differ");
  }
  for (std::size_t k = 0; k < counts_.size(); ++k) counts_[k] += other.counts_[k];
  total_ += other.total_;
  // The running sums no longer match the counts; the next quantile rebuilds them.
  cumulative_.clear();
}

// Needs a test that stays true once true as the sum grows. Counts 2, 3, 5 have sums 2, 5, 10, so a
// need of 5 ends at bin 1.
template <class Enough>
std::int64_t GridHistogram::first_bin(const Enough& enough) const {
  if (total_ == 0) throw std::logic_error("GridHistogram: quantile of no experiments");
  if (cumulative_.empty()) {
    cumulative_.resize(counts_.size());
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < counts_.size(); ++k) cumulative_[k] = sum += counts_[k];
  }
  // The last bin holds every experiment, so the search always ends inside.
  const auto it = std::partition_point(cumulative_.begin(), cumulative_.end(),
                                       [&](std::uint64_t c) { return !enough(c); });
  if (it == cumulative_.end()) return max_k();
  return static_cast<std::int64_t>(it - cumulative_.begin());
}

std::int64_t GridHistogram::quantile(const Level& level) const {
  if (level.numerator < 0 || level.denominator <= 0 || level.numerator > level.denominator) {
    throw std::invalid_argument("GridHistogram::quantile: level outside [0, 1]");
  }
  // cumulative / total >= numerator / denominator, decided in integers.
  using wide = unsigned __int128;
  // Level 9975/10000 of 2000000 experiments needs exactly 1995000; a rounded 0.9975 could miss by
  // one. The 128-bit type keeps the products from overflowing.
  const wide need = static_cast<wide>(level.numerator) * total_;
  const wide denominator = static_cast<wide>(level.denominator);
  return first_bin([&](std::uint64_t c) { return c * denominator >= need; });
}

std::int64_t GridHistogram::quantile_at(double level) const {
  // The error estimate asks for level plus or minus sd, which can leave [0, 1].
  const double need = std::clamp(level, 0.0, 1.0) * static_cast<double>(total_);
  return first_bin([&](std::uint64_t c) { return static_cast<double>(c) >= need; });
}

// Half the distance between the quantiles one binomial sd either side. Level 0.9 with 10000
// experiments has sd 0.003, so it compares 0.897 with 0.903; the result is 0 if both share a bin.
double quantile_error_steps(const GridHistogram& histogram, double level) {
  const double sd = std::sqrt(level * (1 - level) / static_cast<double>(histogram.total()));
  const auto low = histogram.quantile_at(level - sd);
  const auto high = histogram.quantile_at(level + sd);
  return 0.5 * static_cast<double>(high - low);
}

}  // namespace uplim::tablegen::thresholds
