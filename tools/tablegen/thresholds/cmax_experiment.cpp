/*
 * Turns event positions, drawn or given, into interval widths and passes these to the library's
 * CMax routine. In CMaxExperiment, draw or set_fractions must run before cmax, since they fill the
 * buffers it reads. The cmax calls all end in the cmax_from_widths overload that takes a table
 * set. Unless the caller or prepared levels supply the tables, they come from a cache shared by
 * all threads.
 */
#include "cmax_experiment.hpp"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "uplim/interval_widths.hpp"
#include "uplim/sha256.hpp"

namespace uplim::tablegen::thresholds {
// One lock covers the test, the load and the copy that is returned. The cache is keyed by the
// folder alone, so the tables must be in place before the first call from it.
uplim::TableSet level_tables() {
  static std::mutex mutex;
  static std::filesystem::path folder;
  static std::optional<uplim::TableSet> tables;
  const std::lock_guard<std::mutex> lock(mutex);
  const std::filesystem::path here = std::filesystem::current_path();
  if (!tables || here != folder) {
    uplim::TableOptions options;
    options.parts = uplim::TableParts::levels | uplim::TableParts::fine_levels |
                    uplim::TableParts::large_mean_levels;
    // Checked against the folder's MANIFEST.txt, which the generator
    // rewrites as soon as it has assembled them; a quick run's own.
    options.digest = uplim::sha256_hex;
    options.allow_preliminary = true;
    tables = uplim::TableSet::load("", options);
    // Set only after the load has succeeded; if it throws, the next call from this folder tries
    // again.
    folder = here;
  }
  return *tables;
}

// tables_ is declared before levels_ and so is initialised first, which levels_ needs.
PreparedLevels::PreparedLevels(double mu, std::int64_t max_m)
    : tables_(level_tables()), levels_(tables_, mu, max_m) {}

std::int64_t likely_max_events(double mu) {
  // Ten standard deviations above the mean, plus 20 for small means: 100 gives 100 + 100 + 20 =
  // 220.
  return static_cast<std::int64_t>(mu + 10 * std::sqrt(mu) + 20);
}

void CMaxExperiment::draw(Stream& stream, double mu) {
  sums_.clear();
  double p = 0;
  for (;;) {
    p += stream.exponential();
    // The sum that passes mu is dropped. With mu = 2 and sums 0.5, 1.5 and 2.3, two events remain
    // and the fractions are 0, 0.25, 0.75 and 1.
    if (p > mu) break;
    sums_.push_back(p);
  }
  n_ = static_cast<std::int64_t>(sums_.size());
  fsig_.resize(static_cast<std::size_t>(n_) + 2);
  fsig_[0] = 0;
  for (std::int64_t i = 1; i <= n_; ++i) fsig_[i] = sums_[i - 1] / mu;
  fsig_[n_ + 1] = 1;
  compute_widths();
}

void CMaxExperiment::set_fractions(const double* fsig_1_to_n, std::int64_t n) {
  n_ = n;
  fsig_.resize(static_cast<std::size_t>(n_) + 2);
  fsig_[0] = 0;
  for (std::int64_t i = 1; i <= n_; ++i) fsig_[i] = fsig_1_to_n[i - 1];
  fsig_[n_ + 1] = 1;
  compute_widths();
}

void CMaxExperiment::compute_widths() {
  f_.resize(static_cast<std::size_t>(n_) + 1);
  // The same kernel as UpperLim's, so the widths are the ones the objective reads.
  interval_widths(fsig_.data(), n_, f_.data());
}

CMaxColumns CMaxExperiment::cmax(double mu, LevelRoutine routine,
                                 const PreparedLevels* prepared) const {
  return cmax_from_widths(f_.data(), n_, mu, routine, prepared);
}

CMaxColumns CMaxExperiment::cmax(const uplim::TableSet& tables, double mu, LevelRoutine routine,
                                 const PreparedLevels* prepared) const {
  return cmax_from_widths(tables, f_.data(), n_, mu, routine, prepared);
}

CMaxColumns cmax_from_widths(const uplim::TableSet& tables, const double* f, std::int64_t n,
                             double mu, LevelRoutine routine, const PreparedLevels* prepared) {
  // An exact comparison: pass the very value the levels were prepared with.
  if (prepared && prepared->mean() != mu) {
    throw std::invalid_argument("cmax_from_widths: levels prepared for another mean");
  }
  const auto method = routine == LevelRoutine::as_objective ? uplim::LevelMethod::automatic
                                                            : uplim::LevelMethod::large_mean;
  const auto widths = std::span<const double>(f, static_cast<std::size_t>(n) + 1);
  return uplim::cmax_by_selector(tables, widths, mu, method,
                                 prepared ? &prepared->core() : nullptr);
}

CMaxColumns cmax_from_widths(const double* f, std::int64_t n, double mu, LevelRoutine routine,
                             const PreparedLevels* prepared) {
  // Prepared levels bring the tables they were built from, so both stay consistent and the lock is
  // not taken.
  return cmax_from_widths(prepared ? prepared->tables() : level_tables(), f, n, mu, routine,
                          prepared);
}

}  // namespace uplim::tablegen::thresholds
