// Worker threads for the coverage study.
//
// The limits come from the reentrant core, so the experiments of a run share
// one table set between threads. Tasks are handed out as threads become free;
// the results are kept by task number, so the merged output does not depend
// on the number of threads or on their speed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uplim::coverage {

/// Runs compute(0..costs.size()-1) on up to `threads` threads and returns the
/// results by task number. Shows a progress line with the time left on
/// standard error when `progress` is on. The first exception of a task ends
/// the run and is thrown again here.
std::vector<std::string> run_task_pool(const std::vector<double>& costs, unsigned threads,
                                       bool progress,
                                       const std::function<std::string(std::size_t)>& compute);

}  // namespace uplim::coverage
