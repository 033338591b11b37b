// Splits the coverage at one true mean into what the thresholds decide and
// what the choice of root decides.
//
// For each experiment of uplim-coverage (the same streams: same seed, kind,
// background mean and true mean) and each CL of 0.8, 0.9, 0.95, 0.99 it
// computes the limit with UpperLim and the sign of fup at the true total mean.
// P(fup <= 0) is what the threshold tables control: the fraction of
// experiments whose largest interval level at the true mean is at or below
// the threshold. The coverage equals it when fup has a single sign change;
// the two last columns count the experiments where the returned root lies on
// the other side of the true mean than the sign of fup there says.
//
// Build from a configured build tree (build/ below) and run in the table folder:
//   g++ -std=c++20 -O2 -Itools/coverage -Itools/tablegen -Iinclude
//     scripts/coverage_root_choice.cpp -o build/coverage-root-choice
//     build/tools/coverage/libuplim_coverage.a build/libuplim.a
//   (one line)
//   (cd data && ../build/coverage-root-choice signal 0 56 40000 1 1)
// Arguments: kind (signal or known), background mean, true signal mean,
// experiments, If, seed. With an eighth and ninth argument, CL and an
// experiment number j, it prints instead the events, the limit and fup of
// experiment j on a grid of total means from 0.85 to 1.15 times the true one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coverage_experiment.hpp"
#include "uplim/limit.hpp"
#include "uplim/tables.hpp"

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

  if (argc == 9) {
    const double cl = std::atof(argv[7]);
    const unsigned long j = std::strtoul(argv[8], nullptr, 10);
    tablegen::Stream stream(coverage::coverage_key(options, mu, j));
    coverage::CoverageExperiment experiment;
    experiment.draw(stream, mu, options);
    std::int64_t iflag = 0;
    const double limit = coverage::limit_of(experiment, options, cl, selector, iflag);
    std::printf("experiment %lu: %ld events, limit %.5f, Iflag %ld\n", j,
                static_cast<long>(experiment.events()), limit, static_cast<long>(iflag));
    fupcom.N = experiment.events();
    fupcom.CL = cl;
    fupcom.If = selector;
    for (int i = 0; i <= 30; ++i) {
      const double m = total * (0.85 + 0.01 * i);
      const double f = fup(m, 1);
      std::printf("%9.4f fup %+.5f threshold %.5f mmax %ld\n", m, f, CMaxinf(cl, selector, m),
                  static_cast<long>(fupcom.mmax));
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
      const bool c = coverage::limit_of(experiment, options, cls[k], selector, iflag) >= mu;
      double f;
      if (experiment.events() == 0) {
        f = 1 - std::exp(-total) - CMaxinf(cls[k], selector, total);
      } else {
        // UpperLim leaves the widths (or, with a background, the event
        // fractions) in fupcom; N, CL and If as its root search sets them.
        fupcom.N = experiment.events();
        fupcom.CL = cls[k];
        fupcom.If = selector;
        f = fup(total, 1);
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
