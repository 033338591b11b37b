// Work distribution over threads for the experiment blocks of one unit.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "job.hpp"

namespace uplim::tablegen {

namespace {

unsigned resolve_threads(unsigned requested) {
  if (requested != 0) return requested;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : hw;
}

}  // namespace

Parallel::Parallel(unsigned threads) : threads_(resolve_threads(threads)) {}

void Parallel::for_each(std::size_t n, const std::function<void(std::size_t)>& body) const {
  for_each_worker(n, [&body](std::size_t i, unsigned) { body(i); });
}

void Parallel::for_each_worker(std::size_t n,
                               const std::function<void(std::size_t, unsigned)>& body) const {
  if (progress_) progress_->begin(n);
  // Indices are handed out dynamically (an atomic counter), so which worker
  // runs which index varies from run to run; callers keep results per index.
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  std::atomic<bool> failed{false};
  auto work = [&](unsigned worker) {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        body(i, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        failed.store(true);
        return;
      }
      if (progress_) progress_->step();
    }
  };
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads_, n));
  if (workers <= 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work, w);
    work(0);
    for (auto& t : pool) t.join();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace uplim::tablegen
