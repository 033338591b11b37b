// Monte Carlo distribution of the widest-interval counts X_m at one mean.
//
// An experiment is a Poisson process of total mean mu in expected-count units:
// partial sums P_1 < P_2 < ... of Exp(1) variables up to the first that passes
// mu (so n ~ Poisson(mu) with no separate draw and no sort), with P_0 = 0 and
// P_(n+1) = mu. X_m = max_i (P_(i+m+1) - P_i) for m < n, and X_m = mu (the
// whole range) for m >= n. Every X_m of an experiment comes from one pass.
//
// Experiment j uses its own stream {seed, table, point 0, block j}: the same
// experiment at every mean is the same process cut at that mean (common
// random numbers), so the errors of neighbouring grid means are correlated
// and the tables vary smoothly along the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "job.hpp"
#include "random.hpp"

namespace uplim::tablegen {

/// Histograms of X_m on [0, mu) for m = 0..mmax with `bins` equal bins each;
/// experiments with X_m = mu (m >= n) are counted only in `experiments`.
class IntervalHistogram {
 public:
  IntervalHistogram(double mu, int mmax, std::size_t bins);

  double mu() const noexcept { return mu_; }
  int mmax() const noexcept { return mmax_; }
  std::size_t bins() const noexcept { return bins_; }
  std::uint64_t experiments() const noexcept { return experiments_; }
  /// Number of experiments with X_m < mu.
  std::uint64_t below_mu(int m) const noexcept { return below_[static_cast<std::size_t>(m)]; }
  const std::uint64_t* counts(int m) const noexcept {
    return counts_.data() + static_cast<std::size_t>(m) * bins_;
  }

  /// Empirical P(X_m < x), linear inside a bin (the histogram read as a
  /// piecewise-linear distribution function).
  double cdf(int m, double x) const;
  /// Inverse of cdf: the x with cdf(m, x) = p; p must be below below_mu/N.
  double quantile(int m, double p) const;
  /// Density of X_m at its p-quantile, from the quantiles at p -+ d with d a
  /// few binomial standard errors (for the error estimate of the quantile).
  double density_at_level(int m, double p) const;

  /// Adds the counts of a per-worker histogram (integer sums: the merged
  /// result does not depend on the order).
  void add(const std::vector<std::uint32_t>& worker_counts, std::uint64_t worker_experiments);

 private:
  double mu_;
  int mmax_;
  std::size_t bins_;
  std::uint64_t experiments_ = 0;
  std::vector<std::uint64_t> counts_;  // m-major: counts_[m * bins + b]
  std::vector<std::uint64_t> below_;
};

struct SimulationPlan {
  double mu = 1;
  int mmax = 0;
  std::uint64_t experiments = 0;
  std::size_t bins = 4096;
  std::uint64_t seed = 0;
  std::uint32_t table = kTest;
  std::uint64_t block_size = 8192;  // experiments per parallel task
};

/// Runs the experiments of `plan` on `parallel`; the result is the same for
/// any number of threads.
IntervalHistogram simulate_intervals(const SimulationPlan& plan, const Parallel& parallel);

/// One experiment: fills `widths[m]` with X_m for m = 0..mmax (mu where the
/// whole range holds at most m events) using `sums` as scratch; returns n.
std::size_t interval_experiment(Stream& stream, double mu, int mmax, std::vector<double>& sums,
                                double* widths);

}  // namespace uplim::tablegen
