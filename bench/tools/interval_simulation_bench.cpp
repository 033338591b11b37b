// Throughput of the interval-level simulation: one experiment (all widths in
// one pass) and a whole histogram fill, per core, at the grid means that
// bound the cost of the two level tables.
#include <benchmark/benchmark.h>

#include <vector>

#include "interval_simulation.hpp"

namespace uplim::tablegen {
namespace {

// Args: mean in units of 1e-5, largest m.
void BM_IntervalExperiment(benchmark::State& state) {
  const double mu = static_cast<double>(state.range(0)) * 1e-5;
  const int mmax = static_cast<int>(state.range(1));
  std::vector<double> sums(256), widths(static_cast<std::size_t>(mmax) + 1);
  std::uint64_t j = 0;
  for (auto _ : state) {
    Stream stream(StreamKey{1, kTest, 0, j++});
    benchmark::DoNotOptimize(interval_experiment(stream, mu, mmax, sums, widths.data()));
    benchmark::DoNotOptimize(widths.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntervalExperiment)
    ->Args({100000, 5})
    ->Args({1218249, 5})
    ->Args({1218249, 50})
    ->Args({5459815, 50});

// Experiments with histogram filling on one thread, production bin count.
void BM_SimulateIntervals(benchmark::State& state) {
  SimulationPlan plan;
  plan.mu = static_cast<double>(state.range(0)) * 1e-5;
  plan.mmax = static_cast<int>(state.range(1));
  plan.experiments = 200000;
  plan.bins = 65536;
  plan.seed = 1;
  const Parallel one(1);
  for (auto _ : state) benchmark::DoNotOptimize(simulate_intervals(plan, one).experiments());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(plan.experiments));
}
BENCHMARK(BM_SimulateIntervals)
    ->Args({1218249, 5})
    ->Args({5459815, 50})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace uplim::tablegen
