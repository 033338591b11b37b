// A progress bar on standard error: on a terminal a bar rewritten in place
// with the share done and the time left; elsewhere (a log file) a plain line
// every ten seconds; nothing when disabled.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "campaign/progress_clock.hpp"

namespace uplim::cli {

class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar();
  /// Reports `done` of `total`; redraws at most a few times a second.
  void update(std::uint64_t done, std::uint64_t total);
  /// Ends the bar (a final line on a terminal).
  void finish();

 private:
  std::string label_;
  bool enabled_;
  bool terminal_;
  bool drawn_ = false;
  campaign::ProgressClock clock_;
};

}  // namespace uplim::cli
