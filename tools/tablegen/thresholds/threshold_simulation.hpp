// The simulation of one grid mean: signal-only experiments, their CMax for
// each width selector, and the rounded-up quantiles at the table's levels.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "cmax_experiment.hpp"
#include "job.hpp"
#include "random.hpp"
#include "threshold_quantile.hpp"

namespace uplim::tablegen::thresholds {

struct MeanSetup {
  std::uint64_t seed = 0;
  TableId table = kTest;
  double mean = 0;
  LevelRoutine routine = LevelRoutine::as_objective;
  std::uint64_t experiments = 0;
  int columns = kColumns;  // selectors If = 1..columns
  std::vector<Level> levels;
};

/// What one grid mean yields: per selector and level, the threshold as a grid
/// step count (value k / 100000, already rounded up) and its statistical error.
struct MeanResult {
  double mean = 0;
  std::uint64_t experiments = 0;
  std::int64_t max_events = 0;
  std::vector<std::vector<std::int64_t>> thresholds;  // [column][level]
  std::vector<std::vector<double>> errors;            // [column][level], in grid steps

  std::string serialize() const;
  static MeanResult parse(const std::string& text);
  /// Reads one serialized result from `in`, leaving what follows it.
  static MeanResult parse(std::istream& in);
};

/// Experiment j of a table is the stream StreamKey{seed, table, 0, j} at every
/// mean of the table (common random numbers: nested event sets).
inline StreamKey experiment_key(std::uint64_t seed, TableId table, std::uint64_t j) {
  return StreamKey{seed, table, 0, j};
}

/// Simulates setup.experiments experiments at setup.mean on the workers of
/// `parallel`; the result does not depend on the number of workers. The level
/// tables must be in the working directory.
MeanResult simulate_mean(const MeanSetup& setup, const Parallel& parallel);

/// Quantiles and errors of one column's histogram at the given levels.
void quantiles_of(const GridHistogram& histogram, const std::vector<Level>& levels,
                  std::vector<std::int64_t>& thresholds, std::vector<double>& errors);

}  // namespace uplim::tablegen::thresholds
