/*
 * Simulates Poisson processes and gathers the widths X_m in integer histograms, from which
 * probabilities, quantiles and densities are read. simulate_intervals cuts the experiments into
 * blocks; for each experiment interval_experiment fills the widths, and the worker bins them into
 * counts of its own. After the parallel loop these are added into one IntervalHistogram. Widths
 * equal to mu enter no bin but stay in the experiment total, so the distribution function may end
 * below 1. Read the histogram only after the counts are added, since cdf and density_at_level
 * divide by the number of experiments.
 */
#include "interval_simulation.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace uplim::tablegen {

IntervalHistogram::IntervalHistogram(double mu, int mmax, std::size_t bins)
    : mu_(mu),
      mmax_(mmax),
      bins_(bins),
      counts_(static_cast<std::size_t>(mmax + 1) * bins, 0),
      below_(static_cast<std::size_t>(mmax + 1), 0) {}

// `worker_counts` must have the layout of counts_, (mmax + 1) * bins cells with m outermost. The
// experiments come as a separate argument because the cells of a row miss those with X_m = mu.
void IntervalHistogram::add(const std::vector<std::uint32_t>& worker_counts,
                            std::uint64_t worker_experiments) {
  experiments_ += worker_experiments;
  for (int m = 0; m <= mmax_; ++m) {
    const std::size_t base = static_cast<std::size_t>(m) * bins_;
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < bins_; ++b) {
      counts_[base + b] += worker_counts[base + b];
      total += worker_counts[base + b];
    }
    // Keeps below_[m] equal to the sum of row m, which quantile needs for its range check.
    below_[static_cast<std::size_t>(m)] += total;
  }
}

double IntervalHistogram::cdf(int m, double x) const {
  if (x <= 0) return 0;
  const double n = static_cast<double>(experiments_);
  if (x >= mu_) return static_cast<double>(below_mu(m)) / n;
  const double h = mu_ / static_cast<double>(bins_);
  // For x just under mu the quotient can round up to bins_, so the index is held at the last bin.
  // With mu = 2 and 4 bins, h = 0.5 and x = 0.6 falls in bin 1 with frac 0.2.
  const auto b = std::min(bins_ - 1, static_cast<std::size_t>(x / h));
  const std::uint64_t* c = counts(m);
  std::uint64_t before = 0;
  for (std::size_t j = 0; j < b; ++j) before += c[j];
  const double frac = x / h - static_cast<double>(b);
  return (static_cast<double>(before) + frac * static_cast<double>(c[b])) / n;
}

double IntervalHistogram::quantile(int m, double p) const {
  const double target = p * static_cast<double>(experiments_);
  // The negated form also throws for NaN, and for an empty histogram, where 0 < 0 fails.
  if (!(target < static_cast<double>(below_mu(m)))) {
    throw std::logic_error("quantile above the fraction of experiments below mu");
  }
  const double h = mu_ / static_cast<double>(bins_);
  const std::uint64_t* c = counts(m);
  std::uint64_t before = 0;
  for (std::size_t b = 0; b < bins_; ++b) {
    const double after = static_cast<double>(before + c[b]);
    // Empty bins are passed over, which keeps the division below from hitting zero. With counts 2,
    // 0, 6 and target 5, bin 2 has before = 2 and frac = 3/6, so the result is 2.5 h.
    if (c[b] > 0 && after >= target) {
      const double frac = (target - static_cast<double>(before)) / static_cast<double>(c[b]);
      return (static_cast<double>(b) + frac) * h;
    }
    before += c[b];
  }
  return mu_;  // not reached: target < below_mu
}

double IntervalHistogram::density_at_level(int m, double p) const {
  const double n = static_cast<double>(experiments_);
  const double top = static_cast<double>(below_mu(m)) / n;
  // A window of a few standard errors of the level: wide enough to hold many
  // experiments, narrow enough to stay local in the tails.
  double d = std::max(5.0 * std::sqrt(p * (1 - p) / n), 20.0 / n);
  // Half the distance to 0 and to `top` keeps p - d and p + d inside the range that quantile
  // accepts. For n = 1e6 and p = 0.9 the standard error is 3e-4, so d is 0.0015 unless `top` is
  // close.
  d = std::min({d, 0.5 * p, 0.5 * (top - p)});
  if (!(d > 0)) return 0;
  const double width = quantile(m, p + d) - quantile(m, p - d);
  return width > 0 ? 2 * d / width : 0;
}

// `sums` must arrive with at least two entries, since an experiment without events still writes
// sums[1]; `widths` needs mmax + 1. For mu = 5 and events at 1 and 3, m = 0 compares 1, 2, 2 and
// gives 2, m = 1 compares 3 and 4 and gives 4, and larger m give 5.
std::size_t interval_experiment(Stream& stream, double mu, int mmax, std::vector<double>& sums,
                                double* widths) {
  // sums[0] = P_0 = 0, then the arrival times below mu, then P_(n+1) = mu. The
  // vector grows only when an experiment holds more events than any before it
  // in this worker, so there is no allocation per experiment.
  std::size_t n = 0;
  double t = stream.exponential();
  sums[0] = 0;
  while (t <= mu) {
    ++n;
    // Makes room for the closing mu at n + 1 as well as for this event: 64 entries grow at n = 63.
    if (n + 1 >= sums.size()) sums.resize(2 * sums.size());
    sums[n] = t;
    t += stream.exponential();
  }
  sums[n + 1] = mu;
  const double* p = sums.data();
  const std::size_t top = std::min<std::size_t>(static_cast<std::size_t>(mmax) + 1, n);
  for (std::size_t m = 0; m < top; ++m) {
    // Windows that start at P_i and end at P_(i+m+1), i = 0..n-m.
    double widest = 0;
    const std::size_t last = n - m;
    for (std::size_t i = 0; i <= last; ++i) {
      const double w = p[i + m + 1] - p[i];
      widest = w > widest ? w : widest;
    }
    widths[m] = widest;
  }
  for (std::size_t m = top; m <= static_cast<std::size_t>(mmax); ++m) widths[m] = mu;
  return n;
}

IntervalHistogram simulate_intervals(const SimulationPlan& plan, const Parallel& parallel) {
  IntervalHistogram merged(plan.mu, plan.mmax, plan.bins);
  const std::size_t cells = static_cast<std::size_t>(plan.mmax + 1) * plan.bins;
  // Rounds up, so a short last block takes the rest: 20000 experiments in blocks of 8192 make 3
  // blocks, the last with 3616.
  const std::uint64_t blocks = (plan.experiments + plan.block_size - 1) / plan.block_size;
  struct Worker {
    std::vector<std::uint32_t> counts;
    std::uint64_t experiments = 0;
    std::vector<double> sums;
    std::vector<double> widths;
  };
  std::vector<std::unique_ptr<Worker>> workers(parallel.threads());
  const double scale = static_cast<double>(plan.bins) / plan.mu;
  parallel.for_each_worker(blocks, [&](std::size_t block, unsigned w) {
    // State is created on a worker's first block and touched by that worker alone, so no lock is
    // needed. A worker that gets no block stays null and is skipped in the merge.
    if (!workers[w]) {
      workers[w] = std::make_unique<Worker>();
      workers[w]->counts.assign(cells, 0);
      workers[w]->sums.assign(64 + static_cast<std::size_t>(4 * plan.mu), 0.0);
      workers[w]->widths.assign(static_cast<std::size_t>(plan.mmax + 1), 0.0);
    }
    Worker& wk = *workers[w];
    const std::uint64_t first = block * plan.block_size;
    const std::uint64_t end = std::min(plan.experiments, first + plan.block_size);
    for (std::uint64_t j = first; j < end; ++j) {
      // The key holds the experiment number over the whole run, not the block or worker, so
      // neither block size nor scheduling changes the draws.
      Stream stream(StreamKey{plan.seed, plan.table, 0, j});
      const std::size_t n =
          interval_experiment(stream, plan.mu, plan.mmax, wk.sums, wk.widths.data());
      const std::size_t top = std::min<std::size_t>(static_cast<std::size_t>(plan.mmax) + 1, n);
      for (std::size_t m = 0; m < top; ++m) {
        // Only m < n reaches this line; a width of mu would otherwise be clamped into the last bin
        // and counted as below mu.
        const auto b = std::min(plan.bins - 1, static_cast<std::size_t>(wk.widths[m] * scale));
        ++wk.counts[m * plan.bins + b];
      }
    }
    wk.experiments += end - first;
  });
  // Worker order is fixed, and integer sums do not depend on it anyway.
  for (auto& wk : workers) {
    if (wk) merged.add(wk->counts, wk->experiments);
  }
  return merged;
}

}  // namespace uplim::tablegen
