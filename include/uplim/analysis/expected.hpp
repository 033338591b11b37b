// Expected limits (sensitivity bands) under the background-only hypothesis.
//
// Experiment j draws n ~ Poisson(mu_b) events from the background spectrum
// on the window, from a Philox4x32-10 stream keyed by (seed, j) alone; every
// model's limit is computed on the same events (common random numbers), so
// the band is smooth across models, and any split of the experiments over
// threads or shards gives the same limits, bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uplim/analysis/curve.hpp"
#include "uplim/analysis/quantiles.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/core/table_set.hpp"

namespace uplim::analysis {

struct ExpectedSettings {
  double cl = 0.9;                     ///< confidence level, 0.8 .. 0.995
  double min_width = 0.0;              ///< smallest admissible width, one of uplim::kMinWidths
  Window window;                       ///< the energy window of the analysis
  double reference = 1.0;              ///< normalisation of the signal spectra (as for the curve)
  std::optional<Spectrum> efficiency;  ///< multiplied into the signal spectra only
  /// A window beyond a table (signal, efficiency, background): an error, or 0 there.
  OutsideTable outside_table = OutsideTable::error;
  /// Distribution of the observed background events in energy (efficiency
  /// already included) and their expected count in the window.
  Spectrum background;
  double background_mean = 0;
  /// Analyse each experiment with this background known (its mean and the
  /// events' background fractions), as a curve with the same known
  /// background is; otherwise the background is unknown to the method.
  bool known_background = false;
  std::uint64_t seed = 1;
  /// All experiments of the study are 0 .. experiments - 1; this call
  /// computes first .. first + count - 1 (count 0: up to the end).
  std::uint64_t experiments = 1000;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  unsigned threads = 1;  ///< worker threads; the results do not depend on it
};

/// The most events one limit takes (the method's storage holds 149999).
inline constexpr std::uint64_t kMaxExperimentEvents = 149999;
/// The largest background mean whose experiments stay below
/// kMaxExperimentEvents by ten standard deviations (about 146000).
double max_background_mean();

/// The experiments of shard k of n (0 <= k < n): a contiguous block, the
/// blocks of all shards covering 0 .. experiments - 1 once.
/// Returns {first, count}.
std::array<std::uint64_t, 2> shard_range(std::uint64_t experiments, std::uint64_t k,
                                         std::uint64_t n);

/// The limits of a run of experiments, per model.
struct ExpectedLimits {
  std::uint64_t first = 0;     ///< experiment number of the first column
  std::uint64_t count = 0;     ///< experiments
  std::vector<double> mu_ref;  ///< per model
  /// limits[model][j - first] in expected signal events; empty for a model
  /// without sensitivity (mu_ref = 0).
  std::vector<std::vector<double>> limits;
  /// per model: experiments whose search failed (SearchFailed without
  /// ZeroLimit; a zero limit of a known background is a result, limit 0).
  std::vector<std::uint64_t> failed;
  std::uint64_t total_events = 0;  ///< events drawn over all these experiments
  /// per model: the largest estimated error of mu_ref and of the fractions of
  /// the events drawn, as a share of mu_ref (0 for a tabulated spectrum, whose
  /// integrals are exact), and whether every integral met its accuracy.
  std::vector<double> integration_error;
  std::vector<bool> integration_converged;
  /// The same for the background spectrum: its integral on the window, the
  /// energies drawn from it and, with the background known, their fractions.
  double background_integration_error = 0;
  bool background_integration_converged = true;
};

/// Simulates experiments first .. first + count - 1 and computes each model's
/// limit on each, with the background unknown to the method or (with
/// known_background) known. `progress` is called from the calling thread
/// with the experiments done, about every 0.1 s and once at the end; an
/// exception it throws cancels the run: the workers stop at their next
/// experiment and the exception propagates once they have ended. Throws
/// SpectrumError for a bad spectrum or window, InvalidArgument for a bad
/// background mean (or one above max_background_mean()) or range of
/// experiments, and std::system_error when no worker thread can be started.
/// More threads than blocks of experiments would only wait: the run uses at
/// most one per block of 16.
///
///     uplim::analysis::ExpectedSettings s;
///     s.window = {1, 50};
///     s.background = flat;          // a Spectrum
///     s.background_mean = 5;
///     s.experiments = 10000;
///     s.threads = 8;
///     auto limits = uplim::analysis::simulate_expected_limits(tables, models, s);
///     auto band = uplim::analysis::band_quantiles(sorted limits of model 0);
ExpectedLimits simulate_expected_limits(const TableSet& tables, std::span<const Model> models,
                                        const ExpectedSettings& settings,
                                        const ProgressCallback& progress = {});

/// Joins runs of disjoint, adjacent experiment ranges (shards) into one, as
/// if one run had computed them (the integration errors are the largest of
/// the parts', as one run's are the largest over its experiments); throws InvalidArgument if the
/// ranges overlap, leave a gap, or the runs have different models.
ExpectedLimits merge_expected_limits(std::vector<ExpectedLimits> parts);

/// The events of experiment j as energies (ascending), for checks and plots.
std::vector<double> background_experiment(const WindowedSpectrum& background, double mean,
                                          std::uint64_t seed, std::uint64_t j);

}  // namespace uplim::analysis
