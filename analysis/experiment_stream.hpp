// The random stream of one simulated experiment: Philox4x32-10 keyed by the
// seed, with the experiment number in the upper counter words, so that an
// experiment's numbers depend on (seed, experiment) alone.
#pragma once

#include <cstdint>

#include "philox_stream.hpp"

namespace uplim::analysis::detail {

class ExperimentStream : public random::PhiloxStream {
 public:
  // The tag keeps these streams apart from the table generator's, which use
  // the same seed layout with the table number in counter word 2.
  ExperimentStream(std::uint64_t seed, std::uint64_t experiment) noexcept
      : PhiloxStream(static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                     static_cast<std::uint32_t>(experiment),
                     static_cast<std::uint32_t>(experiment >> 32) ^ kTag) {}

 private:
  static constexpr std::uint32_t kTag = 0x45585000u;  // "EXP"
};

}  // namespace uplim::analysis::detail
