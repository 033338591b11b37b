/*
 * Simulates Brownian paths on a grid, slides a window along each path and histograms the smallest
 * window increment at three grid strides. A share of the paths is bent so that one window falls
 * deep into the lower tail, and a weight per path undoes that preference. forcing_levels turns
 * tail probabilities into the thresholds for the bending. Each block draws from a stream keyed by
 * its number, so its histograms do not depend on which thread runs it.
 */
#include "largemean/window_min_simulation.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "largemean/ziggurat_normal.hpp"

namespace uplim::tablegen::largemean {
namespace {

// erfc keeps the relative precision for very negative x, which matters where simulate_block
// divides by this value.
double normal_cdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// X ~ N(0, 1) conditioned on X > a for a > 0: Robert's (1995) exponential
// rejection sampler, exact, with acceptance above 0.75 for every a >= 0.
double normal_tail_above(Stream& s, double a) {
  const double lambda = 0.5 * (a + std::sqrt(a * a + 4));
  for (;;) {
    const double x = a + s.exponential() / lambda;
    const double d = x - lambda;
    if (s.uniform() <= std::exp(-0.5 * d * d)) return x;
  }
}

// Index 0 collects underflow, 1 to bin_count the bins, bin_count + 1 the overflow. With bin_low 0
// and bin_width 0.5, Y = 1.2 gives b = 2 and index 3. The range is tested in double, before the
// cast could overflow.
std::int32_t bin_index(const WindowMinSetup& setup, double y) {
  const double Y = setup.y_scale * y + setup.y_offset;
  const double b = std::floor((Y - setup.bin_low) / setup.bin_width);
  if (!(b >= 0)) return 0;  // also catches a NaN, which cannot occur
  if (b >= setup.bin_count) return setup.bin_count + 1;
  return static_cast<std::int32_t>(b) + 1;
}

}  // namespace

void WindowMinHistograms::resize(std::int32_t bin_count) {
  for (auto& w : weight) w.assign(static_cast<std::size_t>(bin_count) + 2, 0.0);
}

void WindowMinHistograms::add(const WindowMinHistograms& other) {
  for (int r = 0; r < kResolutions; ++r) {
    if (weight[r].size() != other.weight[r].size())
      throw std::logic_error("histogram sizes differ");
    for (std::size_t b = 0; b < weight[r].size(); ++b) weight[r][b] += other.weight[r][b];
  }
  total_weight += other.total_weight;
  total_weight_squared += other.total_weight_squared;
  experiments += other.experiments;
}

// Length of the range of window starts, in units of one window: 100 window steps in a path of 400
// give 3.
double process_length(const WindowMinSetup& setup) {
  return static_cast<double>(setup.total_steps - setup.window_steps) /
         static_cast<double>(setup.window_steps);
}

WindowMinHistograms simulate_block(const WindowMinSetup& setup, std::uint64_t block) {
  const std::int64_t M = setup.window_steps;
  const std::int64_t N = setup.total_steps;
  if (M < 4 || M % 4 != 0 || N % 4 != 0 || N <= M)
    throw std::invalid_argument("window and path steps must be multiples of 4, path > window");
  const std::int64_t windows = N - M + 1;  // grid windows k = 0..N-M
  // Variance 1 / M per step makes each increment over M steps a standard normal.
  const double step_sd = std::sqrt(1.0 / static_cast<double>(M));
  const std::size_t levels = setup.tail_levels.size();
  // Descending order lets the counting loop below stop at the first level a window does not reach.
  // The negated comparisons reject NaN too.
  for (std::size_t l = 0; l < levels; ++l)
    if (!(setup.tail_levels[l] < 0) ||
        (l > 0 && !(setup.tail_levels[l] < setup.tail_levels[l - 1])))
      throw std::invalid_argument("forcing levels must be negative and descending");
  const bool forcing = levels > 0 && setup.plain_share < 1;
  const double level_share = forcing ? (1 - setup.plain_share) / static_cast<double>(levels) : 0;
  // share_l / (n Phi(b_l)): a window below b_l adds this to the mixture density ratio.
  std::vector<double> per_window(levels);
  for (std::size_t l = 0; l < levels; ++l)
    per_window[l] = level_share / (static_cast<double>(windows) * normal_cdf(setup.tail_levels[l]));
  double correction[kResolutions];
  // The grid misses dips between its points, so its minimum is too high and this amount is
  // subtracted later. Stride 4 needs twice the correction of stride 1, as it grows with the root
  // of the stride.
  for (int r = 0; r < kResolutions; ++r)
    correction[r] =
        kSamplingBias * std::sqrt(2.0 * static_cast<double>(1 << r) / static_cast<double>(M));

  WindowMinHistograms out;
  out.resize(setup.bin_count);
  out.experiments = setup.experiments;
  std::vector<double> path(static_cast<std::size_t>(N) + 1);
  std::vector<std::int64_t> below(levels);
  const ZigguratNormal& normal = ziggurat_normal();
  StreamKey key = setup.key;
  key.block = block;
  Stream s(key);
  double* B = path.data();

  for (std::uint64_t e = 0; e < setup.experiments; ++e) {
    const bool forced = forcing && s.uniform() >= setup.plain_share;
    double acc = 0;
    B[0] = 0;
    for (std::int64_t k = 1; k <= N; ++k) {
      acc += step_sd * normal(s);
      B[k] = acc;
    }
    if (forced) {
      // Condition on Z at window k0 equal to z (below b_l): B given its
      // increment D over [k0, k0 + M] is B + (z - D) * clamp((k - k0)/M, 0, 1).
      const auto l =
          std::min<std::size_t>(levels - 1, static_cast<std::size_t>(s.uniform() * levels));
      const auto k0 =
          std::min<std::int64_t>(windows - 1, static_cast<std::int64_t>(s.uniform() * windows));
      const double z = -normal_tail_above(s, -setup.tail_levels[l]);
      // A linear ramp moves the window's increment to z and keeps the path's fluctuations around
      // it. With an increment of -0.5 and z = -3 the shift is -2.5: the middle of the window moves
      // by -1.25 and every later point by -2.5.
      const double shift = z - (B[k0 + M] - B[k0]);
      for (std::int64_t j = 1; j <= M; ++j)
        B[k0 + j] += shift * static_cast<double>(j) / static_cast<double>(M);
      for (std::int64_t k = k0 + M + 1; k <= N; ++k) B[k] += shift;
    }
    // Minima at strides 1, 2 and 4; N - M is a multiple of 4, so the last
    // window belongs to every resolution.
    double m1 = B[M] - B[0], m2 = m1, m4 = m1;
    for (std::int64_t k = 0; k < N - M; k += 4) {
      const double z0 = B[k + M] - B[k];
      const double z1 = B[k + 1 + M] - B[k + 1];
      const double z2 = B[k + 2 + M] - B[k + 2];
      const double z3 = B[k + 3 + M] - B[k + 3];
      m4 = std::min(m4, z0);
      m2 = std::min(m2, std::min(z0, z2));
      m1 = std::min(m1, std::min(std::min(z0, z1), std::min(z2, z3)));
    }
    {
      const double zl = B[N] - B[N - M];
      m1 = std::min(m1, zl);
      m2 = std::min(m2, zl);
      m4 = std::min(m4, zl);
    }
    double w = 1;
    if (forcing) {
      // Plain and forced paths are weighted alike, by the mixture's density ratio. A plain share
      // of 0.7 caps the weight at 1 / 0.7, about 1.43.
      double ratio = setup.plain_share;
      // Needs the uncorrected stride 1 minimum: if that is not below the highest level, no window
      // is, and the scan can be skipped.
      if (m1 < setup.tail_levels[0]) {
        std::fill(below.begin(), below.end(), 0);
        for (std::int64_t k = 0; k < windows; ++k) {
          const double z = B[k + M] - B[k];
          for (std::size_t l = 0; l < levels && z < setup.tail_levels[l]; ++l) ++below[l];
        }
        for (std::size_t l = 0; l < levels; ++l)
          ratio += per_window[l] * static_cast<double>(below[l]);
      }
      w = 1 / ratio;
    }
    out.weight[0][bin_index(setup, m1 - correction[0])] += w;
    out.weight[1][bin_index(setup, m2 - correction[1])] += w;
    out.weight[2][bin_index(setup, m4 - correction[2])] += w;
    out.total_weight += w;
    out.total_weight_squared += w * w;
  }
  return out;
}

std::vector<WindowMinHistograms> simulate_blocks(const WindowMinSetup& setup,
                                                 const Parallel& parallel) {
  std::vector<WindowMinHistograms> blocks(setup.blocks);
  // Each task writes only its own element, so no lock is needed and the blocks stay in order.
  parallel.for_each(setup.blocks, [&](std::size_t b) { blocks[b] = simulate_block(setup, b); });
  return blocks;
}

// Bisects for the h at which 1 - Phi(h) exp(-T h phi(h)), an approximation to P(min < -h), equals
// p. For T = 0 and p = 0.01 this gives h of about 2.33, so the level is -2.33. The probabilities
// have to be listed from large to small, or simulate_block rejects the levels.
std::vector<double> forcing_levels(double T, const std::vector<double>& tail_probabilities) {
  std::vector<double> out;
  for (double p : tail_probabilities) {
    double lo = 0, hi = 12;  // in h = -b
    for (int it = 0; it < 100; ++it) {
      const double h = 0.5 * (lo + hi);
      const double phi = std::exp(-0.5 * h * h) / std::sqrt(2 * 3.141592653589793);
      const double q = 1 - normal_cdf(h) * std::exp(-T * h * phi);
      (q > p ? lo : hi) = h;
    }
    out.push_back(-0.5 * (lo + hi));
  }
  return out;
}

}  // namespace uplim::tablegen::largemean
