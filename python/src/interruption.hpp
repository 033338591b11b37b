// Ctrl-C and progress for long calls that compute without the interpreter
// lock. The library calls a progress callback from the calling thread; this
// one takes the lock at most every `interval`, lets Python run its signal
// handlers (a KeyboardInterrupt is raised there) and calls the user's
// progress(done, total). A Python exception is kept and the library is
// stopped by throwing Cancelled through it; the caller rethrows the Python
// exception once the library has returned.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <exception>

namespace uplim::python {

/// Thrown through the library to stop it; never reaches Python.
struct Cancelled {};

class InterruptiblePoll {
 public:
  /// `progress`: None or a callable progress(done, total). Made with the lock held.
  explicit InterruptiblePoll(pybind11::object progress,
                             std::chrono::milliseconds interval = std::chrono::milliseconds(50))
      : progress_(std::move(progress)), interval_(interval) {}

  InterruptiblePoll(const InterruptiblePoll&) = delete;
  InterruptiblePoll& operator=(const InterruptiblePoll&) = delete;

  /// Called without the lock from the thread that made this object. Throws
  /// Cancelled after a KeyboardInterrupt or an exception of progress.
  void operator()(std::uint64_t done, std::uint64_t total) {
    if (error_) throw Cancelled{};
    const auto now = std::chrono::steady_clock::now();
    const bool last = done == total;
    if (!last && now - last_ < interval_) return;
    last_ = now;
    pybind11::gil_scoped_acquire held;
    try {
      if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
      if (!progress_.is_none() && (!last || !reported_last_)) {
        reported_last_ = last;
        progress_(done, total);
      }
    } catch (...) {
      error_ = std::current_exception();
      throw Cancelled{};
    }
  }

  /// Runs `compute` (called without the lock; it gets this poll) and rethrows
  /// the Python exception that stopped it, if any, with the lock held.
  template <typename Compute>
  auto run(Compute&& compute) {
    try {
      pybind11::gil_scoped_release unlocked;
      return compute(*this);
    } catch (const Cancelled&) {
      if (error_) std::rethrow_exception(error_);
      throw;
    }
  }

 private:
  pybind11::object progress_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_{};
  bool reported_last_ = false;
  std::exception_ptr error_;
};

}  // namespace uplim::python
