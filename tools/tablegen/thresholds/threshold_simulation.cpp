/*
 * Draws the experiments of one mean in parallel, turns each one's CMax per selector into a grid
 * step, and reads thresholds and their errors off one histogram per selector. Workers write only
 * to their own state, which is combined after the parallel loop has ended. The result can be
 * written as labelled text and read back, so the writer and the parser must keep the same words in
 * the same order.
 */
#include "threshold_simulation.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace uplim::tablegen::thresholds {
namespace {

// Experiments per parallel index: small enough for an even spread and a
// lively progress line, large enough that the scheduling costs nothing.
constexpr std::uint64_t kChunk = 256;

// Grid values above 1.1 cannot come from a level routine (their results stay
// within rounding of [0, 1]); such a value means broken level tables.
constexpr std::int64_t kMaxGridValue = 110000;

}  // namespace

// Both outputs are replaced, one entry per level in the order of `levels`. The threshold uses the
// level's exact fraction, the error only its double value. The histogram must not be empty if
// there are levels.
void quantiles_of(const GridHistogram& histogram, const std::vector<Level>& levels,
                  std::vector<std::int64_t>& thresholds, std::vector<double>& errors) {
  thresholds.clear();
  errors.clear();
  for (const Level& level : levels) {
    thresholds.push_back(histogram.quantile(level));
    errors.push_back(quantile_error_steps(histogram, level.value()));
  }
}

MeanResult simulate_mean(const MeanSetup& setup, const Parallel& parallel) {
  if (setup.columns < 1 || setup.columns > kColumns) throw std::invalid_argument("columns");
  const uplim::TableSet tables = level_tables();
  // Rounded up so that a partial last chunk still runs: 1000 experiments give 1255 / 256 = 4
  // chunks, the last covering j = 768 to 999.
  const std::uint64_t chunks = (setup.experiments + kChunk - 1) / kChunk;
  const unsigned workers = std::max(1u, parallel.threads());

  // Per worker: the grid values of its experiments, per column. Which worker
  // runs which chunk varies, but the histogram built from all of them does not.
  struct WorkerState {
    CMaxExperiment experiment;
    std::vector<std::vector<std::uint32_t>> values;
    std::int64_t max_events = 0;
  };
  std::vector<WorkerState> state(workers);
  // The levels of every count this mean produces, prepared once and shared
  // (read only) by all workers.
  std::unique_ptr<PreparedLevels> prepared;
  // In all other cases the pointer stays null and is passed to cmax as such.
  if (setup.routine == LevelRoutine::as_objective && setup.mean <= kLevelMeanCut) {
    prepared = std::make_unique<PreparedLevels>(setup.mean, likely_max_events(setup.mean));
  }
  // Must precede the parallel loop, which indexes the columns without creating them.
  for (auto& w : state) w.values.resize(static_cast<std::size_t>(setup.columns));

  parallel.for_each_worker(chunks, [&](std::size_t chunk, unsigned worker) {
    WorkerState& w = state.at(worker);
    const std::uint64_t begin = chunk * kChunk;
    const std::uint64_t end = std::min(setup.experiments, begin + kChunk);
    for (std::uint64_t j = begin; j < end; ++j) {
      // The key holds j, not the chunk or the worker, so changing kChunk or the thread count
      // leaves every experiment's random numbers as they are.
      Stream stream(experiment_key(setup.seed, setup.table, j));
      w.experiment.draw(stream, setup.mean);
      w.max_events = std::max(w.max_events, w.experiment.events());
      const CMaxColumns cmax = w.experiment.cmax(tables, setup.mean, setup.routine, prepared.get());
      for (int c = 0; c < setup.columns; ++c) {
        const std::int64_t k = round_up_to_grid(cmax[c]);
        // Checked here because the cast below would wrap a negative k, and GridHistogram::add does
        // no bounds check.
        if (k < 0 || k > kMaxGridValue) {
          throw std::runtime_error("CMax " + std::to_string(cmax[c]) +
                                   " outside [0, 1.1] at mu = " + std::to_string(setup.mean) +
                                   ": are the level tables sound?");
        }
        w.values[static_cast<std::size_t>(c)].push_back(static_cast<std::uint32_t>(k));
      }
    }
  });

  MeanResult result;
  result.mean = setup.mean;
  result.experiments = setup.experiments;
  for (int c = 0; c < setup.columns; ++c) {
    // Adding counts is independent of order, so it does not matter which worker held a value.
    GridHistogram histogram(kMaxGridValue);
    for (const auto& w : state) {
      for (std::uint32_t k : w.values[static_cast<std::size_t>(c)]) histogram.add(k);
    }
    result.thresholds.emplace_back();
    result.errors.emplace_back();
    quantiles_of(histogram, setup.levels, result.thresholds.back(), result.errors.back());
  }
  for (const auto& w : state) result.max_events = std::max(result.max_events, w.max_events);
  return result;
}

// The mean is written with 17 significant digits and reads back as the same double; errors keep
// only six. The level count comes from the first column, so all columns must have equally many
// levels.
std::string MeanResult::serialize() const {
  std::ostringstream out;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", mean);
  out << "mean " << buffer << "\nexperiments " << experiments << "\nmax_events " << max_events
      << "\ncolumns " << thresholds.size() << "\nlevels "
      << (thresholds.empty() ? 0 : thresholds[0].size()) << '\n';
  for (std::size_t c = 0; c < thresholds.size(); ++c) {
    out << "thresholds";
    for (std::int64_t k : thresholds[c]) out << ' ' << k;
    out << "\nerrors";
    for (double e : errors[c]) {
      std::snprintf(buffer, sizeof buffer, "%.6g", e);
      out << ' ' << buffer;
    }
    out << '\n';
  }
  return out.str();
}

MeanResult MeanResult::parse(const std::string& text) {
  std::istringstream in(text);
  return parse(in);
}

// A number that cannot be read puts the stream in a failed state, so the next `expect` throws.
// Reading stops right after the last error value, which lets a caller read several results in a
// row.
MeanResult MeanResult::parse(std::istream& in) {
  MeanResult r;
  std::string word;
  std::size_t columns = 0, levels = 0;
  auto expect = [&](const char* name) {
    if (!(in >> word) || word != name) {
      throw std::runtime_error(std::string("threshold unit result: expected '") + name + "'");
    }
  };
  expect("mean");
  in >> r.mean;
  expect("experiments");
  in >> r.experiments;
  expect("max_events");
  in >> r.max_events;
  expect("columns");
  in >> columns;
  expect("levels");
  in >> levels;
  r.thresholds.assign(columns, std::vector<std::int64_t>(levels));
  r.errors.assign(columns, std::vector<double>(levels));
  for (std::size_t c = 0; c < columns; ++c) {
    expect("thresholds");
    for (auto& k : r.thresholds[c]) in >> k;
    expect("errors");
    for (auto& e : r.errors[c]) in >> e;
  }
  // Catches a failure in the last numbers, after which no further `expect` follows.
  if (!in) throw std::runtime_error("threshold unit result: truncated");
  return r;
}

}  // namespace uplim::tablegen::thresholds
