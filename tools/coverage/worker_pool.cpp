#include "worker_pool.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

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
  std::atomic<std::size_t> next{0};
  std::mutex mutex;  // guards done, done_cost, the progress line and failure
  std::size_t done = 0;
  double done_cost = 0;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  const auto work = [&] {
    for (;;) {
      if (stop.load()) return;
      const std::size_t id = next.fetch_add(1);
      if (id >= tasks) return;
      try {
        results[id] = compute(id);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        return;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      ++done;
      done_cost += costs[id];
      shown.update(done_cost, done, tasks, false);
    }
  };
  const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(tasks)));
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  shown.update(total_cost, tasks, tasks, true);
  return results;
}

}  // namespace uplim::coverage
