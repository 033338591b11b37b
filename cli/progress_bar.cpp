/*
 * Draws progress on standard error and estimates the time left from the average speed since
 * construction. The constructor decides once whether the output is a terminal, and update then
 * either rewrites one line or adds log lines. finish ends the display for good: later updates do
 * nothing, and the destructor's own call to it is harmless.
 */
#include "progress_bar.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "cli_common.hpp"

namespace uplim::cli {

namespace {

std::string duration(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 s becomes 1:00; 3725 s gives 1:02:05.
  const auto s = static_cast<long>(seconds + 0.5);
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)),
      enabled_(enabled),
      terminal_(stderr_is_terminal()),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressBar::~ProgressBar() {
  finish();
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_ || total == 0) return;
  const auto now = std::chrono::steady_clock::now();
  const auto interval = terminal_ ? std::chrono::milliseconds(200) : std::chrono::seconds(10);
  // The first drawing and the final one (done equal to total) are exempt from the interval.
  if (drawn_ && now - last_ < interval && done < total) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double share = static_cast<double>(done) / static_cast<double>(total);
  // Assumes the average speed so far continues: 30 s spent on a quarter of the work leaves 30 *
  // 0.75 / 0.25 = 90 s. At done = 0 this would divide by zero.
  const std::string left = done > 0 ? duration(elapsed * (1 - share) / share) : "?";
  if (terminal_) {
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(share * kWidth);
    std::fprintf(stderr, "\r%s [%s%s] %3d%% %llu/%llu, %s left ", label_.c_str(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(),
                 static_cast<int>(share * 100), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total), left.c_str());
  } else if (elapsed >= 10 || drawn_) {
    std::fprintf(stderr, "%s: %llu of %llu (%d%%), %s left\n", label_.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                 static_cast<int>(share * 100), left.c_str());
  } else {
    // Leaves drawn_ false, so a short run writes nothing to a log.
    return;
  }
  drawn_ = true;
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (enabled_ && terminal_ && drawn_) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  drawn_ = false;
  enabled_ = false;
}

}  // namespace uplim::cli
