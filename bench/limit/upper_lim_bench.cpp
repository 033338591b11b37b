// UpperLim on N uniform events, without and with a background, using
// production-size fixture tables written once into a temporary directory.
// Without background the widths (N^2 / 2 differences) are computed once per
// call; with one, every evaluation of the objective recomputes them, so the
// time per call grows as N^2 times the number of evaluations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "event_shapes.hpp"
#include "plain_widths.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/limit.hpp"

namespace {

void use_full_size_tables() {
  static std::unique_ptr<uplim::testing::TempDir> dir;
  if (dir) return;
  dir = std::make_unique<uplim::testing::TempDir>();
  uplim::testing::TableSet::full().write();
}

// UpperLim on N sorted uniform events (it sets fsig[0] = 0 and fsig[N + 1] =
// 1 itself). The background is concentrated toward the low end: its fraction
// is the square of the signal fraction, and its mean `share` times N.
void run_case(benchmark::State& state, std::uint64_t seed, double share) {
  use_full_size_tables();
  const std::int64_t N = state.range(0);
  std::vector<double> fsig = uplim::bench::sorted_uniform(N, seed);
  std::vector<double> fbkg(fsig);
  for (double& v : fbkg) v = v * v;
  const double mub = share * static_cast<double>(N);
  std::int64_t Iflag = 0;
  double ul = 0;
  for (auto _ : state) {
    ul = uplim::UpperLim(0.9, 1, N, fsig.data(), mub, fbkg.data(), Iflag);
    benchmark::DoNotOptimize(ul);
  }
  state.counters["limit"] = ul;
  state.counters["Iflag"] = static_cast<double>(Iflag);
  state.SetComplexityN(N);
}

// Small event sets, where the widths cost next to nothing and a call is the
// search's evaluations of the levels (the level interpolation, GAMDIS,
// CMaxinf); with a background of half the event count.
void BM_UpperLimSmall(benchmark::State& state) {
  run_case(state, 7, 0.0);
}
void BM_UpperLimSmallWithBackground(benchmark::State& state) {
  run_case(state, 7, 0.5);
}

void BM_UpperLim(benchmark::State& state) {
  run_case(state, 1, 0.0);
}

// The yardstick of BM_UpperLim: one plain scalar loop over all widths of the
// same events (fsig[0] = 0 and fsig[N + 1] = 1, as UpperLim sets them).
void BM_PlainScalarWidths(benchmark::State& state) {
  const std::int64_t N = state.range(0);
  std::vector<double> x = uplim::bench::sorted_uniform(N, 1);
  x[0] = 0;
  x[N + 1] = 1;
  std::vector<double> f(N + 1);
  for (auto _ : state) {
    uplim::bench::plain_widths(x.data(), N, f.data());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
}
void BM_UpperLimWithBackground(benchmark::State& state) {
  run_case(state, 1, 0.1);
}

}  // namespace

BENCHMARK(BM_UpperLimSmall)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpperLimSmallWithBackground)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpperLim)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(149999)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
BENCHMARK(BM_PlainScalarWidths)->Arg(149999)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpperLimWithBackground)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
BENCHMARK(BM_UpperLimWithBackground)
    ->Arg(100000)
    ->Arg(149999)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
