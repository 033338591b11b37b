// The three threshold jobs of the table generator: "CMaxflowNew.txt",
// "CMaxfLow.txt" and "CMaxf.txt". They depend on the level tables and the
// large-mean pair, which the runner assembles first into the output folder
// (the working directory), so that ConfLevNew and Cinf use the fresh files.
//
//     for (auto& job : uplim::tablegen::make_threshold_jobs(config)) runner.add(std::move(job));
#pragma once

#include <memory>
#include <vector>

#include "config.hpp"
#include "job.hpp"

namespace uplim::tablegen {

/// The three threshold jobs, in the order CMaxflowNew, CMaxfLow, CMaxf.
std::vector<std::unique_ptr<TableJob>> make_threshold_jobs(const GenConfig& config);

}  // namespace uplim::tablegen
