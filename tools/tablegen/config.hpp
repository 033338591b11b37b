// Configuration of one table generator run.
#pragma once

#include <cstdint>
#include <string>

namespace uplim::tablegen {

/// How much work a run does. `quick` produces complete, loadable files in
/// seconds (for tests); `production` the shipped precision. Each job defines
/// its own experiment counts for both and multiplies them by `scale`.
enum class Profile { quick, production };

struct GenConfig {
  std::uint64_t seed = 20261221;
  Profile profile = Profile::production;
  double scale = 1.0;    // multiplies every job's experiment count
  unsigned threads = 0;  // 0: all cores
};

/// Experiment count for a job: `quick` or `production` times the scale, at least 1.
inline std::uint64_t experiments(const GenConfig& c, std::uint64_t quick,
                                 std::uint64_t production) {
  const double n = static_cast<double>(c.profile == Profile::quick ? quick : production) * c.scale;
  return n < 1 ? 1 : static_cast<std::uint64_t>(n);
}

}  // namespace uplim::tablegen
