// For many events the limit comes from the first estimate, which inverts the
// large-mean relation interval by interval instead of solving fup = 0. This
// check compares the two: for sets of N uniform events it computes the limit
// and the largest root of fup = 0 as the root search finds it (the root finder
// over the search's bracket, then the check at the cuts of fup); the limit
// agrees when it lies within a relative 1e-3 of that root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/options.hpp"
#include "coverage_tasks.hpp"

namespace uplim::coverage {

/// Largest relative distance of an agreeing limit from the search's root.
inline constexpr double kAgreementDistance = 1e-3;

std::vector<Task> plan_first_estimate_check(const CoverageOptions& options);
std::string run_first_estimate_task(const TableSet& tables, const CoverageOptions& options,
                                    const Task& task);

struct FirstEstimateRow {
  std::int64_t events = 0;
  double cl = 0;
  std::int64_t selector = 0;
  std::uint64_t sets = 0;
  std::uint64_t agree = 0;          // the limit lies within 1e-3 of the search's largest root
  std::uint64_t from_estimate = 0;  // the limit came from the first estimate (no fup call)
  double largest_difference = 0;    // largest |limit - root| / root
};

std::vector<FirstEstimateRow> merge_first_estimate(const CoverageOptions& options,
                                                   const std::vector<Task>& tasks,
                                                   const std::vector<std::string>& results);

}  // namespace uplim::coverage
