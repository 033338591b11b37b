// Monte Carlo of the minimum of the window difference of a Brownian motion.
//
// In units of the window, Z(s) = B(s + 1) - B(s), s in [0, T], with B a
// standard Brownian motion sampled at steps of 1/M (M = window_steps). One
// experiment draws the path once and records the minimum of Z over the grid
// at three resolutions (every step, every 2nd, every 4th), each shifted down
// by the discrete-sampling correction 0.5826 * sqrt(2 * step) (the local
// variance rate of Z is 2). The minima go into weighted histograms of the
// transformed deviation Y = y_scale * y + y_offset.
//
// Tail method: with probability 1 - plain_share an experiment is forced, i.e.
// one grid window, chosen uniformly, is drawn below a level b_l (chosen among
// tail_levels with equal probability) and the rest of the path conditionally
// on it. The experiment's weight is the likelihood ratio of this mixture,
//   1 / (plain_share + sum_l share_l * N_l / (n Phi(b_l))),
// N_l the number of the n grid windows below b_l, which keeps every weight
// below 1 / plain_share and makes tail probabilities cheap to estimate.
#pragma once

#include <cstdint>
#include <vector>

#include "job.hpp"
#include "random.hpp"

namespace uplim::tablegen::largemean {

/// Discrete-sampling bias of the minimum of a Brownian motion in units of
/// sigma * sqrt(step): -zeta(1/2) / sqrt(2 pi).
inline constexpr double kSamplingBias = 0.5825971579390106;

inline constexpr int kResolutions = 3;  // strides 1, 2, 4

struct WindowMinSetup {
  std::int64_t window_steps = 0;      // M, a multiple of 4
  std::int64_t total_steps = 0;       // the path covers [0, total_steps / M]; a multiple of 4, > M
  double y_scale = 1, y_offset = 0;   // histogram coordinate Y = y_scale * y + y_offset
  double bin_low = 0, bin_width = 1;  // bin b covers [bin_low + b w, bin_low + (b + 1) w)
  std::int32_t bin_count = 0;
  double plain_share = 1;           // probability of an unforced experiment
  std::vector<double> tail_levels;  // forcing levels b_l of Z, each below 0
  std::uint64_t experiments = 0;    // per block
  std::uint32_t blocks = 1;
  StreamKey key;  // the block number is filled in per block
};

/// Weighted histograms of one block (or of a merged set of blocks). Index 0 is
/// the underflow, 1..bin_count the bins, bin_count + 1 the overflow.
struct WindowMinHistograms {
  std::vector<double> weight[kResolutions];
  double total_weight = 0;
  double total_weight_squared = 0;
  std::uint64_t experiments = 0;

  void resize(std::int32_t bin_count);
  void add(const WindowMinHistograms& other);
};

/// T of a setup, (total_steps - window_steps) / window_steps.
double process_length(const WindowMinSetup& setup);

/// Simulates block `block` of the setup.
WindowMinHistograms simulate_block(const WindowMinSetup& setup, std::uint64_t block);

/// Simulates all blocks on `parallel` and returns them in block order.
std::vector<WindowMinHistograms> simulate_blocks(const WindowMinSetup& setup,
                                                 const Parallel& parallel);

/// Forcing levels b with approximate tail probabilities P(min Z < b) equal to
/// `tail_probabilities`, from the heuristic 1 - Phi(h) exp(-T h phi(h)),
/// h = -b. Only the efficiency of the tail method depends on them.
std::vector<double> forcing_levels(double T, const std::vector<double>& tail_probabilities);

}  // namespace uplim::tablegen::largemean
