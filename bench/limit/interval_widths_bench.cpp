// The widths kernel alone: all widths f(0..N) of N uniform events, and the
// mixed widths of one evaluation with a background, against the plain loop.
// Time per element (items/s) should stay flat while the time per call grows as N^2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "event_shapes.hpp"
#include "plain_widths.hpp"
#include "uplim/interval_widths.hpp"

namespace {

// Replacing the smallest and largest of the n + 2 draws by 0 and 1 keeps the array sorted, because
// the draws lie between them. The n events are left at x[1..n].
std::vector<double> uniform_events(std::int64_t n, std::uint64_t seed) {
  std::vector<double> x = uplim::bench::sorted_uniform(n, seed);
  x[0] = 0;
  x[n + 1] = 1;
  return x;
}

// Counts the intervals between two of the n + 2 points, the unit of work reported as items. For n
// = 3 that is 4 * 5 / 2 = 10. At n = 150000 it is about 1.1e10, beyond 32 bits.
std::int64_t pairs(std::int64_t n) {
  return (n + 1) * (n + 2) / 2;
}

void BM_IntervalWidths(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::vector<double> x = uniform_events(n, 1);
  // One width for each number of enclosed events from 0 to n, hence n + 1 entries.
  std::vector<double> f(n + 1);
  for (auto _ : state) {
    uplim::interval_widths(x.data(), n, f.data());
    benchmark::DoNotOptimize(f.data());
    // With the pointer to f exposed and memory clobbered, the compiler has to carry out the writes
    // in each iteration.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pairs(n));
  state.SetComplexityN(n);
}

// The plain loop, as the comparison for the vectorised kernel.
void BM_IntervalWidthsPlainLoop(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  // The same size and seed as in BM_IntervalWidths give identical events, so the timings compare
  // the kernels alone.
  const std::vector<double> x = uniform_events(n, 1);
  std::vector<double> f(n + 1);
  for (auto _ : state) {
    uplim::bench::plain_widths(x.data(), n, f.data());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pairs(n));
  state.SetComplexityN(n);
}

void BM_MixedIntervalWidths(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::vector<double> sig = uniform_events(n, 1);
  const std::vector<double> bkg = uniform_events(n, 2);
  std::vector<double> f(n + 1);
  for (auto _ : state) {
    // This kernel returns one width per call, so a full set takes n + 1 calls. There are n + 1 - m
    // intervals enclosing m events, and summed over m they make pairs(n), the same item count as
    // for the other benchmarks.
    for (std::int64_t m = 0; m <= n; ++m) {
      f[m] = uplim::widest_mixed_interval(sig.data(), bkg.data(), 0.3, n, m);
    }
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pairs(n));
  state.SetComplexityN(n);
}

void BM_MixedIntervalWidthsPlainLoop(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::vector<double> sig = uniform_events(n, 1);
  // A second seed makes the background points differ from the signal points; the plain loop below
  // uses the same two sets and the same 0.3.
  const std::vector<double> bkg = uniform_events(n, 2);
  std::vector<double> f(n + 1);
  for (auto _ : state) {
    uplim::bench::plain_mixed_widths(sig.data(), bkg.data(), 0.3, n, f.data());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pairs(n));
  state.SetComplexityN(n);
}

}  // namespace

// Runs n = 100, 1000, 10000 and 100000, then 150000. The complexity fit uses the n passed to
// SetComplexityN.
BENCHMARK(BM_IntervalWidths)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Arg(150000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
// The sizes 100, 1000 and 10000 also occur in the kernel's run above, so they can be compared
// directly.
BENCHMARK(BM_IntervalWidthsPlainLoop)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
BENCHMARK(BM_MixedIntervalWidths)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
BENCHMARK(BM_MixedIntervalWidthsPlainLoop)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
