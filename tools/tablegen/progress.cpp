/*
 * Keeps the counts of the current job and turns them into a status line on standard error.
 * start_job and unit_done record whole units, begin and step count blocks within a unit, and a
 * refresher thread prints at intervals. One mutex guards the job state, while the block counters
 * are atomic so that a step needs no lock.
 */
#include "progress.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "campaign/progress_clock.hpp"

namespace uplim::tablegen {

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled),
      terminal_(::isatty(2) == 1),
      interval_(terminal_ ? std::chrono::seconds(1) : std::chrono::seconds(10)) {
  if (enabled_) thread_ = std::thread([this] { refresher(); });
}

ProgressLine::~ProgressLine() {
  {
    // Setting stop_ under the lock keeps the wake-up from falling between the refresher's test and
    // its wait, which would delay the join by up to an interval.
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressLine::start_job(const std::string& job, std::vector<double> costs,
                             std::vector<std::uint64_t> experiments) {
  const std::lock_guard<std::mutex> lock(mutex_);
  job_ = job;
  costs_ = std::move(costs);
  experiments_ = std::move(experiments);
  units_done_ = 0;
  cost_done_ = 0;
  cost_total_ = 0;
  for (double c : costs_) cost_total_ += c;
  experiments_done_ = 0;
  current_ = 0;
  blocks_total_ = 0;
  blocks_done_ = 0;
  started_ = std::chrono::steady_clock::now();
  active_ = true;
}

void ProgressLine::unit_done(std::size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++units_done_;
  cost_done_ += costs_[index];
  experiments_done_ += experiments_[index];
  // Relies on units finishing in list order. After the last one current_ equals the list size, and
  // line() adds no partial unit.
  current_ = index + 1;
  blocks_total_ = 0;
  blocks_done_ = 0;
}

void ProgressLine::finish_job() {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  print(true);
  active_ = false;
}

void ProgressLine::begin(std::size_t total) {
  // Cleared before the new total is set, so that old blocks are not measured against it.
  blocks_done_ = 0;
  blocks_total_ = total;
}

void ProgressLine::step() {
  ++blocks_done_;
}

std::string ProgressLine::line() const {
  // Called with mutex_ held (or from tests with no refresher running).
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  double fraction = 0;
  const std::size_t total = blocks_total_.load();
  if (total > 0) fraction = static_cast<double>(blocks_done_.load()) / static_cast<double>(total);
  double cost = cost_done_, experiments = static_cast<double>(experiments_done_);
  if (current_ < costs_.size()) {
    cost += fraction * costs_[current_];
    experiments += fraction * static_cast<double>(experiments_[current_]);
  }
  char buf[256];
  const int n =
      std::snprintf(buf, sizeof buf, "%s: units %zu/%zu", job_.c_str(), units_done_, costs_.size());
  std::string text(buf, static_cast<std::size_t>(n));
  if (elapsed > 0 && experiments > 0) {
    std::snprintf(buf, sizeof buf, ", %.3g experiments/s", experiments / elapsed);
    text += buf;
  }
  text += ", elapsed " + campaign::duration_text(elapsed);
  if (cost > 0 && cost_total_ > cost) {
    // With costs 10 and 30, the first unit done and the second half done, 25 of 40 is spent, so 50
    // s elapsed leave 30 s.
    text += ", time left " + campaign::duration_text(elapsed * (cost_total_ - cost) / cost);
  }
  return text;
}

void ProgressLine::print(bool final_line) {
  const std::string text = line();
  if (terminal_) {
    std::string padded = "\r" + text;
    // Spaces cover the tail of a longer previous line, since \r erases nothing.
    if (text.size() < last_length_) padded.append(last_length_ - text.size(), ' ');
    if (final_line) padded += '\n';
    std::fputs(padded.c_str(), stderr);
    last_length_ = final_line ? 0 : text.size();
  } else {
    std::fputs((text + "\n").c_str(), stderr);
  }
  std::fflush(stderr);
}

void ProgressLine::refresher() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // The wait releases the mutex, so the job state can be updated between prints.
    wake_.wait_for(lock, interval_);
    if (stop_) break;
    if (active_) print(false);
  }
}

}  // namespace uplim::tablegen
