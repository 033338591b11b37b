// Worker processes for the coverage study.
//
// The limit routines keep process-wide state (the storage shared by UpperLim
// and fup, the loaded tables), so parallel work runs in separate processes:
// the program starts copies of itself with --worker, hands them task numbers
// on their standard input and reads "task result" lines from their file
// descriptor 3. Tasks are handed out as workers become free; the results are
// kept by task number, so the merged output does not depend on the number of
// workers or on their speed. Whatever the limit routines print in a worker
// (its standard output) is counted and summarised, not mixed into the tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uplim::coverage {

struct PoolOutcome {
  std::vector<std::string> results;          // by task number
  std::uint64_t message_lines = 0;           // lines the workers printed
  std::vector<std::string> first_messages;   // the first few of them
};

/// Runs tasks 0..costs.size()-1 in up to `workers` processes started with
/// `worker_argv` (argv[0] is ignored; the program itself is started). Shows a
/// progress line with the time left on standard error when `progress` is on.
/// A worker that fails ends the program with a diagnostic.
PoolOutcome run_worker_pool(const std::vector<std::string>& worker_argv,
                            const std::vector<double>& costs, unsigned workers, bool progress);

/// The worker's side: reads task numbers from standard input until it ends,
/// and answers each with one line "<task> <compute(task)>" on descriptor 3.
void serve_tasks(const std::function<std::string(std::size_t)>& compute);

}  // namespace uplim::coverage
