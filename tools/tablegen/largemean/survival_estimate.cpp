#include "largemean/survival_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace uplim::tablegen::largemean {
namespace {

// Self-normalised survival at every edge: the weight of the bins at or above
// the edge (and the overflow) over the total weight.
std::vector<double> survival_at_edges(const std::vector<double>& weight, double total) {
  const std::size_t edges = weight.size() - 1;  // bins + 1
  std::vector<double> s(edges);
  double above = weight.back();  // overflow
  for (std::size_t e = edges; e-- > 0;) {
    // edge e has bins e..bins-1 above it, stored at indices e+1..bins
    if (e + 1 < weight.size() - 1) above += weight[e + 1];
    s[e] = above / total;
  }
  return s;
}

std::vector<double> extrapolated(const std::vector<double>& fine,
                                 const std::vector<double>& coarse) {
  std::vector<double> out(fine.size());
  for (std::size_t e = 0; e < fine.size(); ++e) out[e] = 2 * fine[e] - coarse[e];
  return out;
}

// One standard deviation of the mean of `statistic` over the blocks, at every edge.
template <class Statistic>
std::vector<double> batch_sd(const std::vector<WindowMinHistograms>& blocks, Statistic statistic) {
  const double nb = static_cast<double>(blocks.size());
  std::vector<std::vector<double>> per_block;
  per_block.reserve(blocks.size());
  for (const auto& b : blocks) {
    const auto s0 = survival_at_edges(b.weight[0], b.total_weight);
    const auto s1 = survival_at_edges(b.weight[1], b.total_weight);
    const auto s2 = survival_at_edges(b.weight[2], b.total_weight);
    std::vector<double> v(s0.size());
    for (std::size_t e = 0; e < v.size(); ++e) v[e] = statistic(s0, s1, s2, e);
    per_block.push_back(std::move(v));
  }
  const std::size_t edges = per_block.front().size();
  std::vector<double> mean(edges, 0.0), sd(edges, 0.0);
  for (const auto& pb : per_block)
    for (std::size_t e = 0; e < edges; ++e) mean[e] += pb[e] / nb;
  for (const auto& pb : per_block)
    for (std::size_t e = 0; e < edges; ++e) sd[e] += (pb[e] - mean[e]) * (pb[e] - mean[e]);
  for (std::size_t e = 0; e < edges; ++e) sd[e] = std::sqrt(sd[e] / (nb * (nb - 1)));
  return sd;
}

}  // namespace

SurvivalEstimate estimate_survival(const std::vector<WindowMinHistograms>& blocks) {
  if (blocks.size() < 2)
    throw std::invalid_argument("the error estimate needs at least two blocks");
  WindowMinHistograms total = blocks.front();
  for (std::size_t b = 1; b < blocks.size(); ++b) total.add(blocks[b]);

  SurvivalEstimate est;
  est.experiments = total.experiments;
  for (int r = 0; r < kResolutions; ++r)
    est.by_resolution[r] = survival_at_edges(total.weight[r], total.total_weight);
  const std::size_t edges = est.by_resolution[0].size();
  const auto fine = extrapolated(est.by_resolution[0], est.by_resolution[1]);
  const auto coarse = extrapolated(est.by_resolution[1], est.by_resolution[2]);
  est.extrapolation_residual.resize(edges);
  for (std::size_t e = 0; e < edges; ++e) {
    est.extrapolation_residual[e] = fine[e] - coarse[e];
    est.resolution_step_max = std::max(
        est.resolution_step_max, std::fabs(est.by_resolution[0][e] - est.by_resolution[1][e]));
    est.extrapolation_residual_max =
        std::max(est.extrapolation_residual_max, std::fabs(fine[e] - coarse[e]));
  }

  // Monotone and in [0, 1]: the mean of the upper and the lower
  // non-increasing envelopes. The extrapolation can make neighbouring edges
  // cross by about one experiment's weight; the envelopes differ only there.
  std::vector<double> upper(edges), lower(edges);
  for (std::size_t e = 0; e < edges; ++e) {
    const double v = std::clamp(fine[e], 0.0, 1.0);
    lower[e] = e == 0 ? v : std::min(lower[e - 1], v);
  }
  for (std::size_t e = edges; e-- > 0;) {
    const double v = std::clamp(fine[e], 0.0, 1.0);
    upper[e] = e + 1 == edges ? v : std::max(upper[e + 1], v);
  }
  est.survival.resize(edges);
  for (std::size_t e = 0; e < edges; ++e) est.survival[e] = 0.5 * (upper[e] + lower[e]);

  // Batch means: the spread of the blocks' own estimates, for the
  // extrapolated survival and for the residual of the extrapolation.
  est.sd =
      batch_sd(blocks, [](const std::vector<double>& s0, const std::vector<double>& s1,
                          const std::vector<double>&, std::size_t e) { return 2 * s0[e] - s1[e]; });
  est.extrapolation_residual_sd =
      batch_sd(blocks, [](const std::vector<double>& s0, const std::vector<double>& s1,
                          const std::vector<double>& s2,
                          std::size_t e) { return 2 * s0[e] - 3 * s1[e] + s2[e]; });
  return est;
}

}  // namespace uplim::tablegen::largemean
