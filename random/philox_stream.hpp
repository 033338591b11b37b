// A counter-based random stream: Philox4x32-10 with a two-word key and the two
// upper counter words fixed by the caller, the two lower words counting the
// blocks drawn. A stream's numbers depend on its key and counter words alone,
// not on the thread or the shard that draws them, so every split of the work
// gives the same bits. The table generator, the coverage tool and the
// expected-limit simulation all draw from this one recipe.
#pragma once

#include <Random123/philox.h>

#include <cmath>
#include <cstdint>

namespace uplim::random {

class PhiloxStream {
 public:
  using Philox = r123::Philox4x32;

  /// Key words `key0`, `key1`; counter words 2 and 3 `word2`, `word3`.
  PhiloxStream(std::uint32_t key0, std::uint32_t key1, std::uint32_t word2,
               std::uint32_t word3) noexcept
      : ctr_{{0, 0, word2, word3}}, key_{{key0, key1}} {}

  /// The next 32-bit word.
  std::uint32_t next_u32() noexcept {
    if (pos_ == 4) {
      out_ = Philox()(ctr_, key_);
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

  /// An exponential variate of mean 1 (never infinite: the uniform is in (0, 1)).
  double exponential() noexcept { return -std::log(uniform()); }

 private:
  Philox::ctr_type ctr_{};
  Philox::key_type key_{};
  Philox::ctr_type out_{};
  int pos_ = 4;
};

}  // namespace uplim::random
