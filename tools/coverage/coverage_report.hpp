// The results as a table on standard output and as CSV.
#pragma once

#include <string>
#include <vector>

#include "coverage/options.hpp"
#include "coverage_tasks.hpp"
#include "first_estimate_check.hpp"

namespace uplim::coverage {

/// The coverage table, one line per (true mean, CL, If).
std::string coverage_table(const CoverageOptions& options, const std::vector<CoverageRow>& rows);
/// The same rows as CSV with a header line.
std::string coverage_csv(const CoverageOptions& options, const std::vector<CoverageRow>& rows);

std::string first_estimate_table(const std::vector<FirstEstimateRow>& rows);
std::string first_estimate_csv(const std::vector<FirstEstimateRow>& rows);

}  // namespace uplim::coverage
