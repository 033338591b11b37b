#include "worker_pool.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>

#include "campaign/parallel_loop.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::coverage {
namespace {

std::string format_seconds(double s) {
  char buffer[32];
  if (s < 120) {
    std::snprintf(buffer, sizeof buffer, "%.0f s", s);
  } else if (s < 7200) {
    std::snprintf(buffer, sizeof buffer, "%.1f min", s / 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f h", s / 3600);
  }
  return buffer;
}

class Progress {
 public:
  Progress(bool on, double total) : on_(on), total_(total), tty_(isatty(2) != 0) {}
  void update(double done, std::size_t tasks_done, std::size_t tasks, bool last) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    const double since = std::chrono::duration<double>(now - shown_).count();
    if (!last && since < (tty_ ? 0.5 : 15.0)) return;
    shown_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fraction = total_ > 0 ? done / total_ : 1;
    const std::string left =
        fraction > 0 ? format_seconds(elapsed * (1 - fraction) / fraction) : std::string("?");
    static const records::Format line(
        "(A,I8,' of',I8,' tasks,',F6.1,'%, ',A,' elapsed, ',A,' left')");
    std::string text = records::format_record(
        line, {"uplim-coverage:", static_cast<std::int64_t>(tasks_done),
               static_cast<std::int64_t>(tasks), 100 * fraction, format_seconds(elapsed), left});
    if (tty_) {
      text.pop_back();
      text = "\r" + text + (last ? "\n" : "");
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

 private:
  bool on_;
  double total_;
  bool tty_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

std::vector<std::string> run_task_pool(const std::vector<double>& costs, unsigned threads,
                                       bool progress,
                                       const std::function<std::string(std::size_t)>& compute) {
  const std::size_t tasks = costs.size();
  std::vector<std::string> results(tasks);
  const double total_cost = std::accumulate(costs.begin(), costs.end(), 0.0);
  Progress shown(progress, total_cost);
  std::mutex mutex;  // guards done, done_cost and the progress line
  std::size_t done = 0;
  double done_cost = 0;
  campaign::ParallelLoop(std::max(1u, threads)).for_each(tasks, [&](std::size_t id) {
    results[id] = compute(id);
    const std::lock_guard<std::mutex> lock(mutex);
    ++done;
    done_cost += costs[id];
    shown.update(done_cost, done, tasks, false);
  });
  shown.update(total_cost, tasks, tasks, true);
  return results;
}

}  // namespace uplim::coverage
