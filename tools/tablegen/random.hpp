// Reproducible random streams for the table generator.
//
// Every stream is a Philox4x32-10 counter sequence whose key is derived from
// (seed, table, grid point, experiment block). A stream's numbers therefore do
// not depend on which thread or which shard computes it, nor on what else is
// computed, so the output is byte-identical for any split of the work.
#pragma once

#include <cmath>
#include <cstdint>

#include "philox_stream.hpp"

namespace uplim::tablegen {

/// Identifies one stream. `table` is a small constant per table (see
/// TableId), `point` the grid point (or 0 where the grid is coupled through
/// common random numbers), `block` the experiment block.
struct StreamKey {
  std::uint64_t seed = 0;
  std::uint32_t table = 0;
  std::uint32_t point = 0;
  std::uint64_t block = 0;
};

/// Table identifiers used in stream keys. Never renumber: the numbers are
/// part of what makes a production run reproducible.
enum TableId : std::uint32_t {
  kCLtable = 1,
  kCLtableNew = 2,
  kLargeMean = 3,  // ymintable.txt and y_vs_CLf.txt share one simulation
  kCMaxflowNew = 4,
  kCMaxfLow = 5,
  kCMaxf = 6,
  kCoverage = 7,
  kTest = 99,
};

/// A stream of 32-bit words, uniforms, exponentials and normals from
/// Philox4x32-10. Key words: (seed low, seed high) mixed with table, point and
/// block into the two key words and the two upper counter words; the lower
/// counter words count the draws.
class Stream : public random::PhiloxStream {
 public:
  // Key: the seed. Counter words 2 and 3: table/point and block, so that
  // every (table, point, block) owns a disjoint part of the counter space.
  // The upper half of a block number (never reached in practice) goes into
  // the second key word so that it still changes the stream.
  explicit Stream(const StreamKey& k) noexcept
      : PhiloxStream(static_cast<std::uint32_t>(k.seed),
                     static_cast<std::uint32_t>(k.seed >> 32) ^
                         (static_cast<std::uint32_t>(k.block >> 32) * 0x9E3779B9u),
                     (k.table << 24) ^ k.point, static_cast<std::uint32_t>(k.block)) {}

  /// A standard normal variate (Box-Muller, both values used).
  double normal() noexcept {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double phi = 6.283185307179586 * uniform();
    spare_ = r * std::sin(phi);
    have_spare_ = true;
    return r * std::cos(phi);
  }

 private:
  bool have_spare_ = false;
  double spare_ = 0;
};

}  // namespace uplim::tablegen
