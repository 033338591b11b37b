/*
 * Shows how far a long job has come, on standard error. The constructor asks once whether that
 * stream is a terminal, and this settles both the pace of the clock and the form of the output.
 * The owner calls update() repeatedly; drawn_ records that something was written, and finish(),
 * which the destructor also runs, ends the line and disables the bar.
 */
#include "progress_bar.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "campaign/progress_clock.hpp"
#include "cli_common.hpp"

namespace uplim::cli {

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)),
      enabled_(enabled),
      terminal_(stderr_is_terminal()),
      clock_(terminal_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(10000)) {}

ProgressBar::~ProgressBar() {
  finish();
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_ || total == 0) return;
  // Redrawn once per interval after the first line, and at the end.
  if (drawn_ && !clock_.due(done >= total)) return;
  if (!drawn_) clock_.due(true);
  const double elapsed = clock_.elapsed();
  const double share = static_cast<double>(done) / static_cast<double>(total);
  const std::string left = campaign::duration_text(clock_.left(share));
  // The counts of # and . add up to kWidth: a share of 0.5 gives 15 of each.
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
    // A log gets no line in the first ten seconds, so a short job leaves none.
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
