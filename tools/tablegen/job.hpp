// The unit of work of the table generator.
//
// A table (or a pair of tables computed from one simulation) is a `TableJob`:
// a fixed list of units (grid points, or groups of them), each computed
// deterministically from the run's seed and configuration into a byte string,
// and an assembly step that turns all unit results into the final file(s).
// The runner keeps finished units in the work folder (resume), can compute
// only the units of one shard (--shard K/N), and assembles once every unit is
// present, so that the files do not depend on threads, shards or restarts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uplim::tablegen {

/// Counts the indices of the current `for_each` that are finished, so that the
/// runner's progress line can show how far a long unit has come. Implemented
/// by the runner; jobs never see it.
class ProgressCounter {
 public:
  virtual ~ProgressCounter() = default;
  virtual void begin(std::size_t total) = 0;  // a new for_each with `total` indices
  virtual void step() = 0;                    // one index finished (any thread)
};

/// Runs `body(i)` for i = 0..n-1 on the run's worker threads. Results must be
/// written to slots indexed by i (never accumulated in completion order), so
/// that the outcome does not depend on the number of threads. An exception
/// thrown by `body` stops the remaining indices and is rethrown to the caller.
///
///     Parallel parallel(4);
///     std::vector<double> sums(blocks);
///     parallel.for_each(blocks, [&](std::size_t b) { sums[b] = simulate_block(b); });
class Parallel {
 public:
  /// `threads` = 0 uses every core.
  explicit Parallel(unsigned threads);
  unsigned threads() const noexcept { return threads_; }
  void for_each(std::size_t n, const std::function<void(std::size_t)>& body) const;
  /// As for_each, and passes the worker number (0..threads()-1) so that a body
  /// can keep scratch state per worker (for example a histogram). Such state
  /// must be combined by an order-independent operation (integer sums), since
  /// which worker gets which index varies from run to run.
  void for_each_worker(std::size_t n, const std::function<void(std::size_t, unsigned)>& body) const;

  /// Attaches a progress counter (the runner does this); nullptr detaches.
  void set_progress(std::shared_ptr<ProgressCounter> progress) { progress_ = std::move(progress); }

 private:
  unsigned threads_;
  std::shared_ptr<ProgressCounter> progress_;
};

/// What a job records in the manifest beside the files it writes.
struct JobReport {
  std::uint64_t experiments_per_point = 0;   // per grid point (or per block/row)
  std::string statistical_error;             // e.g. "max 2.1e-5 (1 sd) on x values"
  std::map<std::string, std::string> notes;  // anything else worth keeping
};

class TableJob {
 public:
  virtual ~TableJob() = default;
  /// Short name used for the work folder, e.g. "cltable".
  virtual std::string name() const = 0;
  /// Version of the job's computation, part of the fingerprint of its units
  /// in the work folder: change it whenever a change to the job changes the
  /// bytes of its unit results, so that units of the old code are not reused.
  virtual std::string version() const { return {}; }
  /// File names this job writes, e.g. {"CLtable.txt"}.
  virtual std::vector<std::string> outputs() const = 0;
  /// Jobs whose outputs must be assembled (and are loaded from the output
  /// folder) before this job's units can be computed.
  virtual std::vector<std::string> depends_on() const { return {}; }
  virtual std::size_t unit_count() const = 0;
  /// Relative cost of a unit, for progress and time-left estimates.
  virtual double unit_cost(std::size_t /*unit*/) const { return 1.0; }
  /// Number of simulated experiments in a unit, for the experiments-per-second
  /// figure of the progress line (0: not counted).
  virtual std::uint64_t unit_experiments(std::size_t /*unit*/) const { return 0; }
  /// Computes one unit. May use `parallel` for its experiment blocks; the
  /// result must be the same for any number of threads.
  virtual std::string compute_unit(std::size_t unit, const Parallel& parallel) const = 0;
  /// Writes the output files into `outdir` from all unit results (in unit
  /// order) and fills `report`.
  virtual void assemble(const std::vector<std::string>& unit_results,
                        const std::filesystem::path& outdir, JobReport& report) const = 0;
};

}  // namespace uplim::tablegen
