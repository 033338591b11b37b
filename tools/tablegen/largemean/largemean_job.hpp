// The table job for "ymintable.txt" and "y_vs_CLf.txt": the distribution of
// the minimum of the standardized window count Z_f for large means, one unit
// per interval fraction f = i / 100.
#pragma once

#include <memory>

#include "config.hpp"
#include "job.hpp"
#include "largemean/large_mean_rows.hpp"

namespace uplim::tablegen {

/// The job's name in the work folder and in depends_on() of later jobs.
inline constexpr const char* kLargeMeanJobName = "largemean";

/// Row settings for a configuration: production 10^7 experiments per
/// simulated row (100 blocks) at about 128 grid steps per window; quick
/// 10^4 (4 blocks) at about 32; the scale multiplies the experiments.
largemean::RowSettings largemean_settings(const GenConfig& config);

/// The job, for the generator's list of jobs.
///
///     jobs.push_back(uplim::tablegen::make_largemean_job(config));
std::unique_ptr<TableJob> make_largemean_job(const GenConfig& config);

}  // namespace uplim::tablegen
