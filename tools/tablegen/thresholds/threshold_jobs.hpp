// The three threshold jobs of the table generator: "CMaxflowNew.txt",
// "CMaxfLow.txt" and "CMaxf.txt". They depend on the level tables and the
// large-mean pair, which the runner assembles first into the output folder
// (the working directory), so that ConfLevNew and Cinf use the fresh files.
//
//     for (auto& job : uplim::tablegen::make_threshold_jobs(config)) runner.add(std::move(job));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config.hpp"
#include "job.hpp"
#include "threshold_simulation.hpp"

namespace uplim::tablegen {

/// The three threshold jobs, in the order CMaxflowNew, CMaxfLow, CMaxf.
std::vector<std::unique_ptr<TableJob>> make_threshold_jobs(const GenConfig& config);

/// The results in a unit of "CMaxflowNew.txt" or "CMaxfLow.txt" ("samples N",
/// then N results): the node's mean first, then the sub-means of the
/// interval above it. Throws std::runtime_error for another text.
std::vector<thresholds::MeanResult> threshold_unit_samples(const std::string& text);

}  // namespace uplim::tablegen
