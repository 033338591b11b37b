// One parallel loop for the long runs: indices handed out to worker threads
// as they become free, the first failure stopping the rest, and optionally a
// monitor on the calling thread (progress, cancellation) while they work.
//
//     campaign::ParallelLoop loop(4);
//     std::vector<double> sums(blocks);
//     loop.run(blocks, [&](std::size_t b, unsigned) { sums[b] = simulate_block(b); });
//
// Which worker computes which index varies from run to run: results go to
// slots by index (or into per-worker state combined in an order-free way), so
// that the outcome does not depend on the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace uplim::campaign {

/// The threads a request for `requested` threads gives: all cores for 0.
inline unsigned resolve_threads(unsigned requested) {
  if (requested != 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

class ParallelLoop {
 public:
  /// `threads` = 0 uses every core.
  explicit ParallelLoop(unsigned threads) : threads_(resolve_threads(threads)) {}

  unsigned threads() const noexcept { return threads_; }

  /// Runs body(i, worker) for i = 0..n-1 on up to threads() workers (worker
  /// numbers 0..threads()-1). The first exception of a body stops the
  /// indices not yet started and is thrown again here once every worker has
  /// ended. With a `monitor`, the calling thread computes nothing: it calls
  /// the monitor every `interval` and once the workers are done; an exception
  /// of the monitor (a cancellation) stops the workers too and is thrown
  /// again. A machine that refuses a thread gets the work done by the
  /// threads it gave.
  void run(std::size_t n, const std::function<void(std::size_t, unsigned)>& body,
           const std::function<void()>& monitor = {},
           std::chrono::milliseconds interval = std::chrono::milliseconds(100)) const {
    State state;
    const auto work = [&](unsigned worker) {
      for (;;) {
        if (state.stop.load(std::memory_order_relaxed)) break;
        const std::size_t i = state.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= n) break;
        try {
          body(i, worker);
        } catch (...) {
          state.fail(std::current_exception());
          break;
        }
      }
      const std::lock_guard lock(state.mutex);
      if (--state.running == 0) state.ended.notify_all();
    };
    const auto wanted = static_cast<unsigned>(std::clamp<std::size_t>(n, 1, threads_));
    // The calling thread is worker 0 unless it monitors.
    const unsigned first_thread = monitor ? 0 : 1;
    state.running = wanted;
    std::vector<std::thread> pool;
    pool.reserve(wanted);
    for (unsigned w = first_thread; w < wanted; ++w) {
      try {
        pool.emplace_back(work, w);
      } catch (...) {
        if (pool.empty() && monitor) throw;  // not one worker: the error leaves
        // The workers that did not start will not say that they ended.
        const std::lock_guard lock(state.mutex);
        state.running -= wanted - w;
        break;
      }
    }
    if (!monitor) {
      work(0);
    } else {
      try {
        std::unique_lock lock(state.mutex);
        while (state.running > 0 && !state.stop) {
          lock.unlock();
          monitor();
          lock.lock();
          state.ended.wait_for(lock, interval, [&] { return state.running == 0; });
        }
      } catch (...) {
        state.fail(std::current_exception());
      }
    }
    for (auto& t : pool) t.join();
    if (state.failure) std::rethrow_exception(state.failure);
    if (monitor) monitor();
  }

  /// Runs body(i) for i = 0..n-1, as run does.
  void for_each(std::size_t n, const std::function<void(std::size_t)>& body) const {
    run(n, [&body](std::size_t i, unsigned) { body(i); });
  }

 private:
  struct State {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards running, failure
    std::condition_variable ended;
    unsigned running = 0;
    std::exception_ptr failure;
    void fail(std::exception_ptr e) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::move(e);
      stop = true;
    }
  };
  unsigned threads_;
};

}  // namespace uplim::campaign
