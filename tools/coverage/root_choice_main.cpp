// Splits the coverage at one true mean into what the thresholds decide and
// what the choice of root decides.
//
// For each experiment of uplim-coverage (the same streams: same seed, kind,
// background mean and true mean) and each CL of 0.8, 0.9, 0.95, 0.99 it
// computes the limit and the sign of the objective (fup) at the true total mean.
// P(fup <= 0) is what the threshold tables control: the fraction of
// experiments whose largest interval level at the true mean is at or below
// the threshold. The coverage equals it when fup has a single sign change;
// the two last columns count the experiments where the returned root lies on
// the other side of the true mean than the sign of fup there says.
//
// Built with the coverage tool; run with the tables of UPLIM_TABLES (or the
// installed ones, or the source tree's):
//   build/tools/coverage/uplim-coverage-root-choice signal 0 56 40000 1 1
// Arguments: kind (signal or known), background mean, true signal mean,
// experiments, If, seed. With an eighth and ninth argument, CL and an
// experiment number j, it prints instead the events, the limit and fup of
// experiment j on a grid of total means from 0.85 to 1.15 times the true one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "coverage_experiment.hpp"
#include "uplim/core.hpp"
#include "uplim/sha256.hpp"

using namespace uplim;

int main(int argc, char** argv) {
  if (argc != 7 && argc != 9) {
    std::fprintf(stderr, "usage: %s signal|known mub mu experiments If seed [CL j]\n", argv[0]);
    return 2;
  }
  coverage::CoverageOptions options;
  options.kind = std::strcmp(argv[1], "known") == 0 ? coverage::ExperimentKind::known_background
                                                    : coverage::ExperimentKind::signal;
  options.mub = std::atof(argv[2]);
  const double mu = std::atof(argv[3]);
  const unsigned long experiments = std::strtoul(argv[4], nullptr, 10);
  const std::int64_t selector = std::atol(argv[5]);
  options.seed = std::strtoul(argv[6], nullptr, 10);
  const bool known = options.kind == coverage::ExperimentKind::known_background;
  const double total = mu + (known ? options.mub : 0);
  TableOptions table_options;
  table_options.digest = sha256_hex;
  const TableSet tables = TableSet::load_default(table_options);
  LimitWorkspace workspace;
  // The objective for the experiment's events at one CL.
  const auto objective_of = [&](coverage::CoverageExperiment& e, double cl) {
    const auto n = static_cast<std::size_t>(e.events());
    LimitRequest r;
    r.cl = cl;
    r.min_width = kMinWidths[selector - 1];
    r.fractions = std::span<const double>(e.fsig() + 1, n);
    r.background_mean = known ? options.mub : 0.0;
    r.background_fractions = std::span<const double>(e.fbkg() + 1, n);
    return Objective(tables, r);
  };

  if (argc == 9) {
    const double cl = std::atof(argv[7]);
    const unsigned long j = std::strtoul(argv[8], nullptr, 10);
    tablegen::Stream stream(coverage::coverage_key(options, mu, j));
    coverage::CoverageExperiment experiment;
    experiment.draw(stream, mu, options);
    std::int64_t iflag = 0;
    const double limit =
        coverage::limit_of(tables, experiment, options, cl, selector, iflag, workspace);
    std::printf("experiment %lu: %ld events, limit %.5f, Iflag %ld\n", j,
                static_cast<long>(experiment.events()), limit, static_cast<long>(iflag));
    const Objective objective = objective_of(experiment, cl);
    for (int i = 0; i <= 30; ++i) {
      const double m = total * (0.85 + 0.01 * i);
      const Objective::Point p = objective(m);
      std::printf("%9.4f fup %+.5f threshold %.5f mmax %ld\n", m, p.value, p.threshold,
                  static_cast<long>(p.m));
    }
    return 0;
  }

  const double cls[4] = {0.8, 0.9, 0.95, 0.99};
  unsigned long covered[4] = {}, below[4] = {}, covered_above[4] = {}, missed_below[4] = {};
  coverage::CoverageExperiment experiment;
  for (unsigned long j = 0; j < experiments; ++j) {
    tablegen::Stream stream(coverage::coverage_key(options, mu, j));
    experiment.draw(stream, mu, options);
    for (int k = 0; k < 4; ++k) {
      std::int64_t iflag = 0;
      const bool c =
          coverage::limit_of(tables, experiment, options, cls[k], selector, iflag, workspace) >= mu;
      double f;
      if (experiment.events() == 0) {
        f = 1 - std::exp(-total) - tables.cmax_threshold(cls[k], selector, total);
      } else {
        f = objective_of(experiment, cls[k])(total).value;
      }
      const bool b = f <= 0;
      covered[k] += c;
      below[k] += b;
      covered_above[k] += c && !b;
      missed_below[k] += !c && b;
    }
  }
  std::printf("%-6s %5s %7s %3s %5s %7s %8s %6s %8s %6s %9s %9s\n", "kind", "mub", "mu", "If", "CL",
              "n", "coverage", "dev", "fup<=0", "dev", "cov,fup>0", "miss,fup<=0");
  for (int k = 0; k < 4; ++k) {
    const double n = static_cast<double>(experiments);
    const double sd = std::sqrt(cls[k] * (1 - cls[k]) / n);
    std::printf("%-6s %5g %7g %3ld %5.2f %7lu %8.5f %+6.1f %8.5f %+6.1f %9.5f %9.5f\n", argv[1],
                options.mub, mu, static_cast<long>(selector), cls[k], experiments, covered[k] / n,
                (covered[k] / n - cls[k]) / sd, below[k] / n, (below[k] / n - cls[k]) / sd,
                covered_above[k] / n, missed_below[k] / n);
  }
  return 0;
}
