// The random stream of one simulated experiment: Philox4x32-10 keyed by the
// seed, with the experiment number in the upper counter words, so that an
// experiment's numbers depend on (seed, experiment) alone.
#pragma once

#include <Random123/philox.h>

#include <cmath>
#include <cstdint>

namespace uplim::analysis::detail {

class ExperimentStream {
 public:
  ExperimentStream(std::uint64_t seed, std::uint64_t experiment) noexcept {
    key_ = {{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)}};
    // The tag keeps these streams apart from the table generator's, which use
    // the same seed layout with the table number in counter word 2.
    ctr_ = {{0, 0, static_cast<std::uint32_t>(experiment),
             static_cast<std::uint32_t>(experiment >> 32) ^ kTag}};
  }

  std::uint32_t next_u32() noexcept {
    if (pos_ == 4) {
      out_ = r123::Philox4x32()(ctr_, key_);
      if (++ctr_.v[0] == 0) ++ctr_.v[1];
      pos_ = 0;
    }
    return out_.v[pos_++];
  }

  /// A uniform double in (0, 1) with 53 random bits: (k + 0.5) / 2^53.
  double uniform() noexcept {
    const std::uint64_t hi = next_u32();
    const std::uint64_t lo = next_u32();
    const std::uint64_t k = ((hi << 21) ^ (lo >> 11)) & ((std::uint64_t{1} << 53) - 1);
    return (static_cast<double>(k) + 0.5) * 0x1p-53;
  }

  /// Exponential of mean 1.
  double exponential() noexcept { return -std::log(uniform()); }

 private:
  static constexpr std::uint32_t kTag = 0x45585000u;  // "EXP"
  r123::Philox4x32::ctr_type ctr_{};
  r123::Philox4x32::key_type key_{};
  r123::Philox4x32::ctr_type out_{};
  int pos_ = 4;
};

}  // namespace uplim::analysis::detail
