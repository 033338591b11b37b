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
#include <string>
#include <vector>

namespace uplim::tablegen {

/// Runs `body(i)` for i = 0..n-1 on the run's worker threads. Results must be
/// written to slots indexed by i (never accumulated in completion order), so
/// that the outcome does not depend on the number of threads.
class Parallel {
 public:
  explicit Parallel(unsigned threads);
  unsigned threads() const noexcept { return threads_; }
  void for_each(std::size_t n, const std::function<void(std::size_t)>& body) const;

 private:
  unsigned threads_;
};

/// What a job records in the manifest beside the files it writes.
struct JobReport {
  std::uint64_t experiments_per_point = 0;  // per grid point (or per block/row)
  std::string statistical_error;            // e.g. "max 2.1e-5 (1 sd) on x values"
  std::map<std::string, std::string> notes;  // anything else worth keeping
};

class TableJob {
 public:
  virtual ~TableJob() = default;
  /// Short name used for the work folder, e.g. "cltable".
  virtual std::string name() const = 0;
  /// File names this job writes, e.g. {"CLtable.txt"}.
  virtual std::vector<std::string> outputs() const = 0;
  /// Jobs whose outputs must be assembled (and are loaded from the output
  /// folder) before this job's units can be computed.
  virtual std::vector<std::string> depends_on() const { return {}; }
  virtual std::size_t unit_count() const = 0;
  /// Relative cost of a unit, for progress and time-left estimates.
  virtual double unit_cost(std::size_t unit) const { return 1.0; }
  /// Computes one unit. May use `parallel` for its experiment blocks; the
  /// result must be the same for any number of threads.
  virtual std::string compute_unit(std::size_t unit, const Parallel& parallel) const = 0;
  /// Writes the output files into `outdir` from all unit results (in unit
  /// order) and fills `report`.
  virtual void assemble(const std::vector<std::string>& unit_results,
                        const std::filesystem::path& outdir, JobReport& report) const = 0;
};

}  // namespace uplim::tablegen
