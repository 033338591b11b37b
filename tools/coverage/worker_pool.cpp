/*
 * Runs indexed tasks on several threads and reports how far they have come, measured by cost and
 * not by count. Workers compute in parallel and take one mutex to add to the shared totals and
 * redraw the progress line; a last update after the loop closes that line.
 */
#include "worker_pool.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>

#include "campaign/parallel_loop.hpp"
#include "campaign/progress_clock.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::coverage {
namespace {

class Progress {
 public:
  Progress(bool on, double total)
      : on_(on),
        total_(total),
        tty_(isatty(2) != 0),
        clock_(tty_ ? std::chrono::milliseconds(500) : std::chrono::milliseconds(15000)) {}
  void update(double done, std::size_t tasks_done, std::size_t tasks, bool last) {
    if (!on_ || !clock_.due(last)) return;
    // A zero total, as with no tasks, counts as complete and avoids 0/0. Costs 1, 1 and 2 with the
    // first two done give 2/4, shown as 50.0%.
    const double fraction = total_ > 0 ? done / total_ : 1;
    static const records::Format line(
        "(A,I8,' of',I8,' tasks,',F6.1,'%, ',A,' elapsed, ',A,' left')");
    std::string text =
        records::format_record(line, {"uplim-coverage:", static_cast<std::int64_t>(tasks_done),
                                      static_cast<std::int64_t>(tasks), 100 * fraction,
                                      campaign::duration_text(clock_.elapsed()),
                                      campaign::duration_text(clock_.left(fraction))});
    // On a terminal the carriage return makes an update overwrite the one before; only the last
    // ends the line.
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
  // Must stay declared before clock_, whose initializer reads it.
  bool tty_;
  campaign::ProgressClock clock_;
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
    // Done outside the lock so that tasks overlap; each id writes its own preallocated element.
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
