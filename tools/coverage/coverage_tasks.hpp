// The coverage run cut into tasks: chunks of experiments at one true mean,
// each evaluated for every (CL, If). A task's result is a line of text that
// carries its partial sums exactly; results are merged in task order, which
// makes the output independent of how many threads computed them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binomial.hpp"
#include "coverage/options.hpp"
#include "coverage_experiment.hpp"

namespace uplim::coverage {

struct Task {
  std::size_t point = 0;    // index of the true mean (or event count)
  std::uint64_t begin = 0;  // experiments (or replicates) begin..end-1
  std::uint64_t end = 0;
  double cost = 0;  // relative, for the time-left estimate
};

/// Experiments per coverage task: fixed, so that the partial sums, and with
/// them the mean limits, do not depend on the number of workers.
inline constexpr std::uint64_t kExperimentsPerTask = 200;

std::vector<Task> plan_coverage(const CoverageOptions& options);

/// Whether a status word reports a failed limit search (64). The early zero
/// result of a background case, 192, carries the same bit and is no failure.
inline bool search_failed(std::int64_t iflag) {
  return (iflag & 192) == 64;
}

/// Computes one task on `tables`: for each (CL, If) in the order cls x ifs,
/// the tally of the task's experiments, as text.
std::string run_coverage_task(const TableSet& tables, const CoverageOptions& options,
                              const Task& task);

/// The merged result of one (true mean, CL, If).
struct CoverageRow {
  double mu = 0;
  double cl = 0;
  std::int64_t selector = 0;
  LimitTally tally;
  std::uint64_t experiments = 0;
  CoverageEstimate estimate;
  double mean_limit() const { return tally.limit_sum / static_cast<double>(experiments); }
};

/// Merges the task results (in task order) into rows ordered by mean, CL, If.
std::vector<CoverageRow> merge_coverage(const CoverageOptions& options,
                                        const std::vector<Task>& tasks,
                                        const std::vector<std::string>& results);

}  // namespace uplim::coverage
