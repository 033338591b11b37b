// upper_limits: the limits of many event sets on several threads, without the
// interpreter lock. The sets come as one flat array and the offsets of the
// sets in it; every set is checked (and sorted, where it is not) before any
// limit is computed, so an error names the set, the event and the value and
// no partial result is returned. Each thread has its own workspace; the
// results do not depend on the number of threads.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bindings.hpp"
#include "event_checks.hpp"
#include "python_errors.hpp"
#include "request.hpp"
#include "uplim/core/events.hpp"
#include "uplim/core/limit.hpp"

namespace py = pybind11;

namespace uplim::python {
namespace {

using IndexArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Sets are handed out to the threads in blocks of this many, so that the
// shared counter is touched rarely and neighbouring results are written by
// one thread.
constexpr std::size_t kBlock = 16;

// Copies one value per set, picked by get, into a new NumPy array. It creates a Python object, so
// the interpreter lock must be held.
template <typename T, typename Get>
py::array_t<T> column(const std::vector<LimitResult>& results, Get get) {
  py::array_t<T> out(static_cast<py::ssize_t>(results.size()));
  T* p = out.mutable_data();
  for (std::size_t i = 0; i < results.size(); ++i) p[i] = get(results[i]);
  return out;
}

// Runs in three stages: check and sort with the interpreter lock held, compute on the workers
// without it, then build the Python results with it again. The workers see only spans and C++
// objects; the arrays behind the spans stay alive because the caller's arguments do.
py::dict upper_limits(const TableSet& tables, const DoubleArray& fractions_in,
                      const IndexArray& offsets_in, double cl, double min_width,
                      const std::optional<DoubleArray>& background_means_in,
                      const std::optional<DoubleArray>& background_in, int threads,
                      const py::object& progress) {
  const auto fractions = as_span(fractions_in, "fractions");
  if (offsets_in.ndim() != 1 || offsets_in.size() < 1) {
    throw py::value_error("offsets must be a one-dimensional array of at least one entry");
  }
  const std::span<const std::int64_t> offsets(offsets_in.data(), offsets_in.size());
  // Set i lies between offsets i and i + 1, so a single offset means no sets. Offsets 0, 3, 3, 5
  // describe three sets of 3, 0 and 2 events.
  const std::size_t sets = offsets.size() - 1;
  // These three conditions together keep every offset between 0 and the number of fractions, so
  // the subspans below cannot leave the arrays. Equal neighbours are allowed and give an empty
  // set.
  if (offsets.front() != 0 || offsets.back() != static_cast<std::int64_t>(fractions.size()) ||
      !std::is_sorted(offsets.begin(), offsets.end())) {
    throw py::value_error("offsets must rise from 0 to the number of fractions");
  }
  // Static, because the span made from it is used long after this statement.
  static const double no_background = 0.0;
  const auto means = background_means_in ? as_span(*background_means_in, "background_mean")
                                         : std::span<const double>(&no_background, 1);
  if (means.size() != 1 && means.size() != sets) {
    throw py::value_error("background_mean must be one number or one per event set");
  }
  // A single mean serves all sets; otherwise set i has its own.
  const auto mean_of = [&](std::size_t i) { return means.size() == 1 ? means[0] : means[i]; };
  std::span<const double> background;
  if (background_in) {
    background = as_span(*background_in, "background_fractions");
    if (background.size() != fractions.size()) {
      throw py::value_error("background_fractions must hold one fraction per event (" +
                            std::to_string(fractions.size()) + "), not " +
                            std::to_string(background.size()));
    }
  }

  // Check every set; copy the sets that are out of the core's order and put
  // them in it. A set whose fractions both rise is in that order already.
  std::vector<std::int64_t> unsorted;
  std::vector<double> sorted_signal, sorted_background;
  for (std::size_t i = 0; i < sets; ++i) {
    const std::size_t begin = offsets[i], size = offsets[i + 1] - offsets[i];
    const auto signal = fractions.subspan(begin, size);
    bool rising = check_fractions(signal, "fractions", i);
    const auto set_background =
        background.empty() ? std::span<const double>() : background.subspan(begin, size);
    if (!background.empty()) {
      // The check stands left of && so that it runs even when the signal already falls; the other
      // way round, a bad background value in an unsorted set would go unchecked.
      rising = check_fractions(set_background, "background_fractions", i) && rising;
    }
    if (mean_of(i) != 0 && background.empty()) {
      throw py::value_error("event_sets[" + std::to_string(i) + "]: background_mean = " +
                            format_number(mean_of(i)) + " needs background_fractions");
    }
    if (rising) continue;
    const OrderedEvents ordered = order_events(signal, set_background);
    if (ordered.background_falls != 0) throw_background_falls(ordered, i);
    // Not rising in both columns does not yet mean out of order; a set that order_events left as
    // it was needs no copy.
    if (ordered.was_ordered) continue;
    // The first set that needs sorting triggers a copy of the whole arrays, and later ones
    // overwrite just their own range. The copies thus keep the layout of the input and the same
    // offsets fit both. If all sets are in order, nothing is copied.
    if (unsorted.empty()) {
      sorted_signal.assign(fractions.begin(), fractions.end());
      sorted_background.assign(background.begin(), background.end());
    }
    unsorted.push_back(static_cast<std::int64_t>(i));
    std::copy(ordered.fractions.begin(), ordered.fractions.end(),
              sorted_signal.begin() + static_cast<std::ptrdiff_t>(begin));
    std::copy(ordered.background_fractions.begin(), ordered.background_fractions.end(),
              sorted_background.begin() + static_cast<std::ptrdiff_t>(begin));
  }
  // The sorted vectors must not change size from here on, since the workers read them through
  // these spans.
  const std::span<const double> signal_used =
      unsorted.empty() ? fractions : std::span<const double>(sorted_signal);
  const std::span<const double> background_used =
      unsorted.empty() ? background : std::span<const double>(sorted_background);

  std::vector<LimitResult> results(sets);
  std::exception_ptr python_error;  // KeyboardInterrupt or an error of `progress`
  std::exception_ptr set_error;     // the error of the first failing set
  // The value sets stands for "no set failed", as it is one past the last index.
  std::size_t set_error_index = sets;
  {
    py::gil_scoped_release unlocked;
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    std::size_t workers = threads > 0 ? static_cast<std::size_t>(threads)
                                      : std::max(1u, std::thread::hardware_concurrency());
    // No more workers than blocks: 33 sets make (33 + 15) / 16 = 3 blocks, so at most 3 threads
    // start. With no sets the count is raised to 1, and that worker returns at once.
    workers = std::max<std::size_t>(1, std::min(workers, (sets + kBlock - 1) / kBlock));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
    // Each worker writes only its own slot, so these need no lock; they are read after the join.
    std::vector<std::exception_ptr> errors(workers);
    std::vector<std::size_t> error_set(workers, sets);
    const auto compute = [&](std::size_t w) {
      // One workspace per worker, used again for all its sets and never shared.
      LimitWorkspace workspace;
      // stop is looked at between blocks only. A claimed block is therefore always worked through
      // to its end or to its first failing set, which the choice of the lowest failing set below
      // relies on.
      while (!stop.load(std::memory_order_relaxed)) {
        // The atomic add gives each block to exactly one worker, in rising order. The counter may
        // run past sets, which the next line catches.
        const std::size_t first = next.fetch_add(kBlock);
        if (first >= sets) return;
        for (std::size_t i = first; i < std::min(sets, first + kBlock); ++i) {
          const std::size_t begin = offsets[i], size = offsets[i + 1] - offsets[i];
          LimitRequest request;
          request.cl = cl;
          request.min_width = min_width;
          request.fractions = signal_used.subspan(begin, size);
          request.background_mean = mean_of(i);
          if (!background_used.empty()) {
            request.background_fractions = background_used.subspan(begin, size);
          }
          try {
            results[i] = upper_limit(tables, request, workspace);
          } catch (...) {
            // An exception must not leave the thread function, or the program would terminate; it
            // is kept here and rethrown by the calling thread.
            errors[w] = std::current_exception();
            error_set[w] = i;
            stop = true;
            return;
          }
        }
        // Counts completed blocks only, and the last may be short: with 33 sets it adds 1, not 16.
        done.fetch_add(std::min(sets, first + kBlock) - first, std::memory_order_relaxed);
      }
    };
    std::mutex mutex;
    std::condition_variable finished_changed;
    std::size_t finished = 0;
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) {
      // w is captured by value because the loop changes it while the threads run; everything else
      // is shared by reference and outlives them thanks to the join.
      pool.emplace_back([&, w] {
        compute(w);
        {
          std::lock_guard lock(mutex);
          ++finished;
        }
        finished_changed.notify_one();
      });
    }
    // The calling thread waits, and every 0.1 s takes the interpreter lock to
    // let Ctrl-C through and to report progress.
    const auto with_interpreter = [&](auto&& f) {
      py::gil_scoped_acquire held;
      // Nothing may be thrown past this point while threads are still joinable, so the exception
      // is stored and the workers are told to stop. The first one is kept, since the polling goes
      // on until all workers have ended.
      try {
        f();
      } catch (...) {
        if (!python_error) python_error = std::current_exception();
        stop = true;
      }
    };
    {
      std::unique_lock lock(mutex);
      while (!finished_changed.wait_for(lock, std::chrono::milliseconds(100),
                                        [&] { return finished == workers; })) {
        // The mutex is released while Python code runs, so that a slow progress call does not hold
        // up workers that want to report their end.
        lock.unlock();
        with_interpreter([&] {
          // Python only notes a signal when it arrives; this call runs the handler. A nonzero
          // result means the handler raised, and the exception is picked up here.
          if (PyErr_CheckSignals() != 0) throw py::error_already_set();
          if (!progress.is_none()) progress(done.load(), sets);
        });
        lock.lock();
      }
    }
    for (auto& t : pool) t.join();
    // The closing call with the full count is made only after a complete run. A run shorter than
    // 0.1 s may make no other.
    if (!python_error && !stop && !progress.is_none()) {
      with_interpreter([&] { progress(sets, sets); });
    }
    // The error of the first failing set, as a one-by-one loop would meet it
    // (every set before it in the same block order was computed or failed).
    for (std::size_t w = 0; w < workers; ++w) {
      // Blocks are claimed in rising order and finished once claimed, so the lowest index found
      // here is the lowest failing set, whichever thread was quickest.
      if (errors[w] && error_set[w] < set_error_index) {
        set_error = errors[w];
        set_error_index = error_set[w];
      }
    }
  }
  // Rethrown only now that the interpreter lock is held again. An interrupt or an error of
  // progress takes precedence over a failing set.
  if (python_error) std::rethrow_exception(python_error);
  if (set_error) {
    try {
      std::rethrow_exception(set_error);
    } catch (const InvalidEvents& e) {
      // The core names the event within its set, from 1; name the set too.
      const char* name =
          e.which() == InvalidEvents::Which::signal ? "fractions" : "background_fractions";
      // From the core's count from 1 to Python's from 0: event 3 of a set is reported as
      // fractions[2]. Errors of other types pass through this try block unchanged.
      const auto index = static_cast<std::size_t>(e.index() - 1);
      throw_invalid_events("event_sets[" + std::to_string(set_error_index) + "]: " + name + "[" +
                               std::to_string(index) + "] = " + format_number(e.value()) + ": " +
                               e.what(),
                           name, index, e.value(), set_error_index);
    }
  }

  // Holds only the sets that have further roots, keyed by set index; a missing key means there are
  // none.
  py::dict further;
  for (std::size_t i = 0; i < sets; ++i) {
    if (!results[i].further_roots.empty()) {
      further[py::int_(i)] = py::tuple(py::cast(results[i].further_roots));
    }
  }
  py::dict out;
  out["limit"] = column<double>(results, [](const LimitResult& r) { return r.limit; });
  out["total_mean"] = column<double>(results, [](const LimitResult& r) { return r.total_mean; });
  out["iflag"] =
      column<std::int64_t>(results, [](const LimitResult& r) { return r.flags.iflag(); });
  out["flag_word"] =
      column<std::int64_t>(results, [](const LimitResult& r) { return r.flags.word(); });
  out["m"] = column<std::int64_t>(results, [](const LimitResult& r) { return r.m; });
  out["interval_begin"] =
      column<std::int64_t>(results, [](const LimitResult& r) { return r.interval_begin; });
  out["interval_end"] =
      column<std::int64_t>(results, [](const LimitResult& r) { return r.interval_end; });
  out["lower_fraction"] =
      column<double>(results, [](const LimitResult& r) { return r.lower_fraction; });
  out["upper_fraction"] =
      column<double>(results, [](const LimitResult& r) { return r.upper_fraction; });
  out["width"] = column<double>(results, [](const LimitResult& r) { return r.width; });
  out["cmax"] = column<double>(results, [](const LimitResult& r) { return r.cmax; });
  out["threshold"] = column<double>(results, [](const LimitResult& r) { return r.threshold; });
  out["evaluations"] =
      column<std::int64_t>(results, [](const LimitResult& r) { return r.evaluations; });
  out["first_estimate"] =
      column<bool>(results, [](const LimitResult& r) { return r.first_estimate; });
  out["further_roots"] = further;
  out["unsorted"] = py::cast(unsorted);
  if (unsorted.empty()) {
    out["sorted_fractions"] = py::none();
    out["sorted_background_fractions"] = py::none();
  } else {
    // Built without an owner object, the array copies the data, so it stays valid when the vector
    // is gone. It covers all events, sorted or not, and is read with the caller's offsets.
    out["sorted_fractions"] = py::array_t<double>(sorted_signal.size(), sorted_signal.data());
    out["sorted_background_fractions"] =
        sorted_background.empty()
            ? py::object(py::none())
            : py::object(py::array_t<double>(sorted_background.size(), sorted_background.data()));
  }
  return out;
}

}  // namespace

// No call guard releases the interpreter lock here: upper_limits touches Python objects before and
// after the computation and so releases the lock itself, around the threads only.
void bind_batch(py::module_& m) {
  m.def("upper_limits", &upper_limits, py::arg("tables"), py::arg("fractions"), py::arg("offsets"),
        py::arg("cl") = 0.9, py::arg("min_width") = 0.0, py::arg("background_means") = py::none(),
        py::arg("background_fractions") = py::none(), py::arg("threads") = 0,
        py::arg("progress") = py::none(),
        "The limits of many event sets: set i is fractions[offsets[i]:offsets[i + 1]]. Checks "
        "every set first (ValueError naming the set, the event and the value), sorts the sets "
        "out of order (their indices come back as 'unsorted'), then computes on `threads` "
        "threads (0: one per core) while the calling thread calls progress(done, total) about "
        "every 0.1 s and once at the end, and lets KeyboardInterrupt stop the work. Returns a "
        "dict of arrays, one entry per set.");
}

}  // namespace uplim::python
