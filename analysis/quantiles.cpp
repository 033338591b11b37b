#include "uplim/analysis/quantiles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "uplim/core/errors.hpp"

namespace uplim::analysis {

namespace {

// The 99.73 % interval (three standard deviations) that decides whether the
// 68 % interval's half-width may stand as an error.
constexpr double kThreeSigmaLevel = 0.9973002039367398;
// How far, in half-widths of the 68 % interval, the 99.73 % interval may
// reach. A smooth density puts it near 3; 4.5 leaves room for the sampling
// noise of the order statistics, which a cluster of equal values exceeds.
constexpr double kThreeSigmaReach = 4.5;

// P(B <= k) of B ~ Binomial(T, p) for k in [first, first + size), from
// the probabilities near the mode. The window reaches 12 standard
// deviations + 40 from the mode on either side; Bernstein's inequality
// puts less than e^-60 of the probability outside it, far below the
// rounding of the sums.
struct BinomialCdf {
  std::uint64_t first = 0;
  std::vector<double> cdf;
  double at(std::uint64_t k) const {
    if (k < first) return 0.0;
    if (k - first >= cdf.size()) return 1.0;
    return cdf[k - first];
  }
};

BinomialCdf binomial_cdf(std::uint64_t T, double p) {
  const double t = static_cast<double>(T);
  const double sd = std::sqrt(t * p * (1 - p));
  const double reach = 12 * sd + 40;
  const auto mode = static_cast<std::uint64_t>(std::min(t, std::floor((t + 1) * p)));
  const auto span = static_cast<std::uint64_t>(std::ceil(reach));
  BinomialCdf c;
  c.first = mode > span ? mode - span : 0;
  const std::uint64_t last = std::min(T, mode + span);
  // Probabilities relative to the one at the mode, by the ratio of
  // neighbours P(k + 1) / P(k) = (T - k) / (k + 1) * p / (1 - p).
  std::vector<double> mass(last - c.first + 1);
  const double odds = p / (1 - p);
  mass[mode - c.first] = 1.0;
  for (std::uint64_t k = mode; k < last; ++k) {
    mass[k + 1 - c.first] =
        mass[k - c.first] * (static_cast<double>(T - k) / static_cast<double>(k + 1) * odds);
  }
  for (std::uint64_t k = mode; k > c.first; --k) {
    mass[k - 1 - c.first] =
        mass[k - c.first] / (static_cast<double>(T - k + 1) / static_cast<double>(k) * odds);
  }
  double total = 0;
  for (double m : mass) total += m;
  c.cdf.resize(mass.size());
  double sum = 0;
  for (std::size_t i = 0; i < mass.size(); ++i) {
    sum += mass[i];
    c.cdf[i] = sum / total;
  }
  return c;
}

RankInterval ranks_from(const BinomialCdf& c, std::uint64_t T, double level) {
  const double tail = (1 - level) / 2;
  RankInterval r{0, T + 1};
  // lower - 1 is the largest k <= T - 1 with P(B <= k) <= tail; upper - 1 the
  // smallest k <= T - 1 with P(B <= k) >= 1 - tail.
  const std::uint64_t end = std::min(T, c.first + c.cdf.size());
  for (std::uint64_t k = c.first; k < end; ++k) {
    if (c.at(k) <= tail) r.lower = k + 1;
    if (c.at(k) >= 1 - tail) {
      r.upper = k + 1;
      break;
    }
  }
  return r;
}

}  // namespace

RankInterval order_statistic_ranks(std::uint64_t T, double p, double level) {
  if (T == 0) throw InvalidArgument("an order-statistic interval needs at least one value");
  if (!(p > 0 && p < 1)) throw InvalidArgument("quantile probability must be in (0, 1)");
  if (!(level > 0 && level < 1)) throw InvalidArgument("interval level must be in (0, 1)");
  return ranks_from(binomial_cdf(T, p), T, level);
}

QuantileEstimate quantile_estimate(std::span<const double> sorted, double p) {
  if (sorted.empty()) throw InvalidArgument("a quantile needs at least one value");
  if (!(p > 0 && p < 1)) throw InvalidArgument("quantile probability must be in (0, 1)");
  const std::uint64_t T = sorted.size();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const BinomialCdf cdf = binomial_cdf(T, p);
  // Values at ranks from 1; rank 0 and T + 1 stand for no bound.
  auto at_rank = [&](std::uint64_t rank, double none) {
    return rank == 0 || rank > T ? none : sorted[rank - 1];
  };
  QuantileEstimate q;
  q.probability = p;
  q.value = sorted[std::max<std::uint64_t>(
                       1, static_cast<std::uint64_t>(std::ceil(static_cast<double>(T) * p))) -
                   1];
  const RankInterval one = ranks_from(cdf, T, kQuantileIntervalLevel);
  q.lower = at_rank(one.lower, -inf);
  q.upper = at_rank(one.upper, inf);
  const RankInterval three = ranks_from(cdf, T, kThreeSigmaLevel);
  const double lower3 = at_rank(three.lower, -inf), upper3 = at_rank(three.upper, inf);
  const double half = 0.5 * (q.upper - q.lower);
  const bool meaningful = std::isfinite(lower3) && std::isfinite(upper3) && half > 0 &&
                          q.value - lower3 <= kThreeSigmaReach * half &&
                          upper3 - q.value <= kThreeSigmaReach * half;
  q.error = meaningful ? half : std::numeric_limits<double>::quiet_NaN();
  return q;
}

std::array<QuantileEstimate, 5> band_quantiles(std::span<const double> limits) {
  std::vector<double> sorted(limits.begin(), limits.end());
  std::sort(sorted.begin(), sorted.end());
  std::array<QuantileEstimate, 5> band;
  for (std::size_t i = 0; i < band.size(); ++i) {
    band[i] = quantile_estimate(sorted, kBandProbabilities[i]);
  }
  return band;
}

}  // namespace uplim::analysis
