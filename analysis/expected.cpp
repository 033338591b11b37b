/*
 * Simulates background-only experiments, computes every sensitive model's upper limit on each of
 * them, and joins results computed in parts. Settings and spectra are checked and prepared on the
 * calling thread; blocks of experiments then go to worker threads that share the prepared spectra
 * and write to separate result slots. An experiment's events depend on the seed and its number,
 * not on the thread or shard that draws them, which is what lets merge_expected_limits put the
 * parts end to end.
 */
#include "uplim/analysis/expected.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <string>

#include "campaign/parallel_loop.hpp"
#include "campaign/shard_split.hpp"
#include "experiment_stream.hpp"
#include "uplim/core/errors.hpp"

namespace uplim::analysis {

// Leaves ten standard deviations of a Poisson count between the mean and the cap. If the cap were
// 1200 events, the root would be (-10 + 70) / 2 = 30 and the largest mean 900, as 900 + 10 * 30 =
// 1200.
double max_background_mean() {
  // mean + 10 sqrt(mean) = kMaxExperimentEvents, solved for sqrt(mean).
  const double root = (-10 + std::sqrt(100 + 4 * static_cast<double>(kMaxExperimentEvents))) / 2;
  return root * root;
}

std::array<std::uint64_t, 2> shard_range(std::uint64_t experiments, std::uint64_t k,
                                         std::uint64_t n) {
  // Shards are numbered from 0, so with n = 4 the last valid k is 3.
  if (n == 0 || k >= n) {
    throw InvalidArgument("shard " + std::to_string(k) + "/" + std::to_string(n) +
                          " needs 0 <= K < N");
  }
  const campaign::UnitRange block = campaign::shard_range(experiments, campaign::ShardSpec{k, n});
  return {block.first, block.count};
}

std::vector<double> background_experiment(const WindowedSpectrum& background, double mean,
                                          std::uint64_t seed, std::uint64_t j) {
  // A Poisson process of total mean `mean` in expected-count units: the
  // partial sums of Exp(1) below the mean are the events, already sorted, and
  // their number is Poisson(mean). Divided by the mean they are uniform
  // fractions of the background, turned into energies by its inverse.
  detail::ExperimentStream stream(seed, j);
  std::vector<double> energies;
  if (!(mean > 0)) return energies;
  // With mean 3 and draws 0.9, 1.5 and 1.2 the sums are 0.9, 2.4 and 3.6: two events, at fractions
  // 0.3 and 0.8. The sum that passes the mean ends the experiment and is dropped.
  for (double sum = stream.exponential(); sum < mean; sum += stream.exponential()) {
    energies.push_back(background.energy_at(sum / mean));
  }
  return energies;
}

// Returns one row of limits per model, with slot i holding experiment first + i. All the checks on
// the settings come before the loop, so bad input fails before any experiment is drawn.
ExpectedLimits simulate_expected_limits(const TableSet& tables, std::span<const Model> models,
                                        const ExpectedSettings& settings,
                                        const ProgressCallback& progress) {
  settings.window.check();
  if (!(settings.background_mean >= 0) || !std::isfinite(settings.background_mean)) {
    throw InvalidBackground("background mean must be a finite number >= 0",
                            settings.background_mean);
  }
  if (settings.background_mean > max_background_mean()) {
    throw InvalidBackground("background mean would give experiments of more than " +
                                std::to_string(kMaxExperimentEvents) +
                                " events, the most a limit takes",
                            settings.background_mean);
  }
  // Must come before the subtractions below, which are unsigned and would wrap if first were
  // larger than experiments.
  if (settings.first > settings.experiments) {
    throw InvalidArgument("first experiment " + std::to_string(settings.first) + " is beyond the " +
                          std::to_string(settings.experiments) + " experiments");
  }
  // A count of 0 means all experiments from first on: with 100 experiments and first = 90 it
  // becomes 10. An explicit count of 20 is refused there, by comparing with the remainder instead
  // of forming first + count, which could overflow.
  const std::uint64_t count =
      settings.count == 0 ? settings.experiments - settings.first : settings.count;
  if (count > settings.experiments - settings.first) {
    throw InvalidArgument("experiments " + std::to_string(settings.first) + " + " +
                          std::to_string(count) + " reach beyond the " +
                          std::to_string(settings.experiments) + " experiments");
  }
  if (settings.outside_table == OutsideTable::error && settings.background_mean > 0) {
    check_covers(settings.background, settings.window, "the background spectrum");
  }
  // Built even for a zero mean, because every experiment is drawn through it; only a positive mean
  // requires it to be sensitive.
  const WindowedSpectrum background(settings.background, settings.window, OutsideTable::zero);
  if (settings.background_mean > 0 && !background.sensitive()) {
    throw SpectrumError("the background spectrum is zero on the window, but its mean is not");
  }
  // The signal models on the window, efficiency applied once.
  std::vector<WindowedSpectrum> signal;
  signal.reserve(models.size());
  ExpectedLimits result;
  result.first = settings.first;
  result.count = count;
  for (const Model& model : models) {
    signal.push_back(
        windowed_model(model, settings.efficiency, settings.window, settings.outside_table));
    check_reference_scale(model, signal.back(), settings.reference);
    result.mu_ref.push_back(signal.back().mu());
    // Rows get their full size here so that workers can write to their slots without resizing or
    // locking. A model without sensitivity keeps an empty row, which holds its place in the order
    // of the models.
    result.limits.emplace_back(signal.back().sensitive() ? count : 0);
  }
  result.failed.assign(models.size(), 0);
  // Checks cl and min_width once, before any thread starts.
  (void)tables.cmax_threshold(settings.cl, min_width_selector(settings.min_width), 1.0);

  std::atomic<std::uint64_t> done{0}, total_events{0};
  std::vector<std::atomic<std::uint64_t>> failed(models.size());
  // Experiments are handed out in blocks; each worker keeps its own scratch.
  constexpr std::uint64_t kChunk = 16;
  // Rounds up, so 33 experiments make 3 blocks of 16, 16 and 1.
  const std::uint64_t blocks = (count + kChunk - 1) / kChunk;
  // No more threads than blocks, and at least one even if threads or the count is 0. The inner max
  // keeps clamp's upper bound from falling below its lower one, which would be undefined
  // behaviour.
  const campaign::ParallelLoop loop(static_cast<unsigned>(
      std::clamp<std::uint64_t>(settings.threads, 1, std::max<std::uint64_t>(blocks, 1))));
  struct Scratch {
    LimitWorkspace workspace;
    std::vector<double> fractions, background_fractions;
  };
  std::vector<Scratch> scratch(loop.threads());
  // When false, a background may still be simulated, but the limit requests are not told of it.
  const bool known = settings.known_background && settings.background_mean > 0;
  const auto block = [&](std::size_t b, unsigned worker) {
    // Indexed by worker, not by block, so no two threads share a scratch.
    Scratch& w = scratch[worker];
    const std::uint64_t begin = b * kChunk;
    const std::uint64_t end = std::min(count, begin + kChunk);
    for (std::uint64_t i = begin; i < end; ++i) {
      // The stream takes the global number first + i while results use the local i: a shard
      // starting at 100 stores experiment 100 in slot 0.
      const std::vector<double> energies = background_experiment(
          background, settings.background_mean, settings.seed, settings.first + i);
      total_events += energies.size();
      w.fractions.resize(energies.size());
      if (known) {
        w.background_fractions.resize(energies.size());
        // Computed once per experiment, as the background's fractions are the same for every
        // model.
        event_fractions(background, energies, w.background_fractions);
      }
      for (std::size_t m = 0; m < models.size(); ++m) {
        if (!signal[m].sensitive()) continue;
        event_fractions(signal[m], energies, w.fractions);
        LimitRequest request;
        request.cl = settings.cl;
        request.min_width = settings.min_width;
        request.fractions = w.fractions;
        if (known) {
          request.background_mean = settings.background_mean;
          request.background_fractions = w.background_fractions;
        }
        const LimitResult r = upper_limit(tables, request, w.workspace);
        result.limits[m][i] = r.limit;
        // A failed search is not counted when the limit is also flagged as zero.
        if (r.flags.has(LimitFlag::SearchFailed) && !r.flags.has(LimitFlag::ZeroLimit)) {
          ++failed[m];
        }
      }
      // Counted after the last model, so progress reports finished experiments.
      ++done;
    }
  };
  // With a progress callback the calling thread reports while the workers
  // compute; an exception of the callback (a cancellation) stops them at
  // their next block, and they are joined before it propagates.
  std::function<void()> monitor;
  if (progress) monitor = [&] { progress(done, count); };
  loop.run(static_cast<std::size_t>(blocks), block, monitor);
  // Read after the loop has ended, so that the estimates take in the fractions computed by the
  // workers.
  for (std::size_t m = 0; m < models.size(); ++m) {
    result.failed[m] = failed[m];
    result.integration_error.push_back(signal[m].integration_error());
    result.integration_converged.push_back(signal[m].integration_converged());
  }
  result.background_integration_error = background.integration_error();
  result.background_integration_converged = background.integration_converged();
  result.total_events = total_events;
  return result;
}

// Sorts its own copy of the parts by first experiment, so they may come in any order, but they
// must then join without gap or overlap. The merged range starts at the smallest first, which need
// not be 0.
ExpectedLimits merge_expected_limits(std::vector<ExpectedLimits> parts) {
  if (parts.empty()) throw InvalidArgument("nothing to merge");
  std::sort(parts.begin(), parts.end(),
            [](const ExpectedLimits& a, const ExpectedLimits& b) { return a.first < b.first; });
  ExpectedLimits merged = parts.front();
  for (std::size_t p = 1; p < parts.size(); ++p) {
    const ExpectedLimits& part = parts[p];
    // One past the last merged experiment. After 0..49 it is 50: a part starting at 50 fits, one
    // at 40 overlaps, and one at 60 leaves 50..59 missing.
    const std::uint64_t end = merged.first + merged.count;
    if (part.first < end) {
      throw InvalidArgument("experiments " + std::to_string(part.first) + ".." +
                            std::to_string(part.first + part.count - 1) +
                            " overlap a part already merged (which ends at " +
                            std::to_string(end - 1) + ")");
    }
    if (part.first > end) {
      throw InvalidArgument("experiments " + std::to_string(end) + ".." +
                            std::to_string(part.first - 1) + " are missing from the parts");
    }
    // The expected counts stand for the models' identity and are compared exactly. The row counts
    // must agree as well, because the loop below indexes both sides with the same m.
    if (part.mu_ref != merged.mu_ref || part.limits.size() != merged.limits.size()) {
      throw InvalidArgument("the parts were computed for different models");
    }
    for (std::size_t m = 0; m < merged.limits.size(); ++m) {
      // Appending in sorted order keeps slot i at experiment merged.first + i.
      merged.limits[m].insert(merged.limits[m].end(), part.limits[m].begin(), part.limits[m].end());
      merged.failed[m] += part.failed[m];
      if (m < part.integration_error.size() && m < merged.integration_error.size()) {
        // The larger estimate is kept, not the sum, because the parts integrate the same spectra
        // and do not add up to one integral.
        merged.integration_error[m] =
            std::max(merged.integration_error[m], part.integration_error[m]);
        merged.integration_converged[m] =
            merged.integration_converged[m] && part.integration_converged[m];
      }
    }
    merged.background_integration_error =
        std::max(merged.background_integration_error, part.background_integration_error);
    merged.background_integration_converged =
        merged.background_integration_converged && part.background_integration_converged;
    // Updated last, since the next pass derives its end from it.
    merged.count += part.count;
    merged.total_events += part.total_events;
  }
  return merged;
}

}  // namespace uplim::analysis
