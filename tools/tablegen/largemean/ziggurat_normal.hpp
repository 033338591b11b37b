// Fast standard normal variates from a Philox stream: the ziggurat method of
// Marsaglia and Tsang (128 layers, one 32-bit word per variate in 98.8% of
// the draws). The Brownian paths of the large-mean simulation need about 10^12
// increments per production run, where Box-Muller would dominate the cost.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "random.hpp"

namespace uplim::tablegen::largemean {

class ZigguratNormal {
 public:
  ZigguratNormal() noexcept;

  /// One standard normal variate drawn from `s`.
  double operator()(Stream& s) const noexcept {
    const std::uint32_t u = s.next_u32();
    const std::int32_t hz = static_cast<std::int32_t>(u);
    const std::uint32_t iz = u & 127u;
    const std::uint32_t mag = hz < 0 ? 0u - static_cast<std::uint32_t>(hz) : u;
    if (mag < k_[iz]) return hz * w_[iz];
    return slow(s, hz, iz);
  }

 private:
  double slow(Stream& s, std::int32_t hz, std::uint32_t iz) const noexcept;

  std::array<std::uint32_t, 128> k_{};
  std::array<double, 128> w_{};
  std::array<double, 128> f_{};
};

/// The table set, built once per process.
const ZigguratNormal& ziggurat_normal();

}  // namespace uplim::tablegen::largemean
