// The timing behind every progress display of the long runs: the time since
// the start, the time left at the rate so far, and when the next report is
// due (often on a terminal, rarely in a log file). The displays keep their
// own lines; the clock and the way a duration reads are shared.
//
//     campaign::ProgressClock clock(std::chrono::milliseconds(200));
//     if (clock.due(done == total)) {
//       std::fprintf(stderr, "%s left\n", campaign::duration_text(clock.left(share)).c_str());
//     }
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace uplim::campaign {

/// "1:02:03" or "4:05" for a number of seconds; "?" for none (negative, not
/// a number, or beyond three years).
inline std::string duration_text(double seconds) {
  if (!(seconds >= 0) || seconds > 1e8) return "?";
  const auto s = static_cast<long long>(std::llround(seconds));
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

class ProgressClock {
 public:
  using clock = std::chrono::steady_clock;

  /// Reports are due at most once per `interval`.
  explicit ProgressClock(clock::duration interval) : interval_(interval) {}

  /// Seconds since the start.
  double elapsed() const { return std::chrono::duration<double>(clock::now() - start_).count(); }

  /// Seconds left when `share` (0 to 1) of the work is done, at the rate so
  /// far; -1 (no estimate) before anything is done.
  double left(double share) const {
    if (!(share > 0)) return -1;
    return elapsed() * (1 - share) / share;
  }

  /// Whether a report is due now: the first, one `interval` after the one
  /// before, or the `last`. A due report counts as made.
  bool due(bool last = false) {
    const auto now = clock::now();
    if (reported_ && !last && now - last_ < interval_) return false;
    reported_ = true;
    last_ = now;
    return true;
  }

  /// Whether any report was due so far.
  bool reported() const noexcept { return reported_; }

 private:
  clock::duration interval_;
  clock::time_point start_ = clock::now();
  clock::time_point last_ = start_;
  bool reported_ = false;
};

}  // namespace uplim::campaign
