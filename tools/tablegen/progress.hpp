// The progress line on standard error: units done, experiments per second and
// the time left for the current job, refreshed by a background thread at most
// once a second on a terminal (rewriting the line with \r) and every ten
// seconds as plain lines otherwise (a log file).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job.hpp"

namespace uplim::tablegen {

class ProgressLine final : public ProgressCounter {
 public:
  /// `enabled` false prints nothing (tests, --quiet).
  explicit ProgressLine(bool enabled);
  ~ProgressLine() override;

  /// A job starts: `costs` of the units to compute now, each with its
  /// experiment count.
  void start_job(const std::string& job, std::vector<double> costs,
                 std::vector<std::uint64_t> experiments);
  /// The unit at position `index` of start_job's lists is finished.
  void unit_done(std::size_t index);
  /// Ends the current job's line (prints a final line).
  void finish_job();

  // ProgressCounter: blocks within the unit being computed.
  void begin(std::size_t total) override;
  void step() override;

  /// The text of the line now (for tests and the final line).
  std::string line() const;

 private:
  void refresher();
  void print(bool final_line);

  bool enabled_;
  bool terminal_;
  std::chrono::steady_clock::duration interval_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool active_ = false;
  std::string job_;
  std::vector<double> costs_;
  std::vector<std::uint64_t> experiments_;
  std::size_t units_done_ = 0;
  double cost_done_ = 0, cost_total_ = 0;
  std::uint64_t experiments_done_ = 0;
  std::size_t current_ = 0;  // index of the unit being computed
  std::atomic<std::size_t> blocks_total_{0}, blocks_done_{0};
  std::chrono::steady_clock::time_point started_;
  std::size_t last_length_ = 0;
  std::thread thread_;
};

}  // namespace uplim::tablegen
