// Quantiles of a sample of limits with distribution-free confidence
// intervals from the order statistics (docs/user-guide.md, "The expected
// band"; the argument is in docs/validation.md, "The band's intervals").
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace uplim::analysis {

/// The probabilities of the band: -2 sigma, -1 sigma, median, +1 sigma, +2 sigma.
inline constexpr std::array<double, 5> kBandProbabilities = {0.025, 0.16, 0.5, 0.84, 0.975};

/// The confidence level of a quantile's interval: that of +-1 standard
/// deviation of a normal variable, erf(1 / sqrt(2)).
inline constexpr double kQuantileIntervalLevel = 0.6826894921370859;

/// The ranks (from 1) of the order statistics X_(lower) <= X_(upper) of T
/// values whose interval [X_(lower), X_(upper)] holds the true p-quantile
/// with probability at least `level`, whatever the distribution of the
/// values (ties and atoms included). With B ~ Binomial(T, p), lower is the
/// largest rank with P(B <= lower - 1) <= (1 - level) / 2 and upper the
/// smallest with P(B >= upper) <= (1 - level) / 2. Where T is too small for
/// such a rank, lower is 0 (no bound below) or upper is T + 1 (none above).
///
///     auto r = uplim::analysis::order_statistic_ranks(100, 0.5, 0.6826894921370859);
///     // r.lower == 45, r.upper == 56: P(45 <= B <= 55) = 0.73 >= 0.68
struct RankInterval {
  std::uint64_t lower = 0;
  std::uint64_t upper = 0;
};
RankInterval order_statistic_ranks(std::uint64_t T, double p, double level);

/// A quantile of T values with its confidence interval. value is the k-th
/// smallest with k = ceil(T p) (at least 1): the smallest value v with at
/// least a share p of the values <= v. [lower, upper] is the order-statistic
/// interval at kQuantileIntervalLevel (-inf or +inf where T is too small for
/// a bound). error is half its width where that half-width means what a
/// standard error means: where the interval at three standard deviations
/// (0.9973) is bounded and lies within value +- 4.5 error, as it does for a
/// smoothly distributed sample. Elsewhere (near a cluster of equal or nearly
/// equal values, or a sample too small) error is NaN and only the interval
/// speaks.
struct QuantileEstimate {
  double probability = 0;
  double value = 0;
  double lower = 0;
  double upper = 0;
  double error = 0;
};

/// The quantile of `sorted` (ascending, not empty) at probability p in (0, 1).
///
///     std::vector<double> v(100);
///     std::iota(v.begin(), v.end(), 1.0);
///     auto q = uplim::analysis::quantile_estimate(v, 0.5);
///     // q.value == 50, q.lower == 45, q.upper == 56, q.error == 5.5
QuantileEstimate quantile_estimate(std::span<const double> sorted, double p);

/// The band of one model: the five quantiles of kBandProbabilities.
std::array<QuantileEstimate, 5> band_quantiles(std::span<const double> limits);

}  // namespace uplim::analysis
