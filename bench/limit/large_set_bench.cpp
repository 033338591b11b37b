// One large set through UpperLim on the shipped tables, against the plain
// scalar loop over all its widths (plain_widths.cpp, its loops aligned) in
// the same process: the first call after the tables are loaded, repeated
// calls, and the five event shapes of the widths benchmarks. The first
// call pays for the memory that the search keeps from call to call (the
// widths, their copies at the block strides, the first estimate's rows);
// it is measured once, first, so run it in a process of its own:
//
//     limit_large_set_bench --benchmark_filter=FirstCall
//     limit_large_set_bench --benchmark_filter='Repeated|PlainScalar'
//
// The ratio of the plain loop's time to UpperLim's is the figure to quote;
// both are one thread, and CPU time is the one that a loaded machine
// disturbs least.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "event_shapes.hpp"
#include "plain_widths.hpp"
#include "uplim/faithful/limit.hpp"

namespace {

using uplim::bench::Shape;

// Loads the tables: UpperLim reads them from the working folder at its
// first call, here one on 10 events.
void load_tables() {
  static const bool loaded = [] {
    std::filesystem::current_path(UPLIM_DATA_DIR);
    std::vector<double> fsig(12, 0.5), fbkg(12, 0);
    std::int64_t iflag = 0;
    benchmark::DoNotOptimize(uplim::UpperLim(0.9, 1, 10, fsig.data(), 0.0, fbkg.data(), iflag));
    return true;
  }();
  benchmark::DoNotOptimize(loaded);
}

void run_upper_lim(benchmark::State& state, Shape shape) {
  load_tables();
  const std::int64_t n = state.range(0);
  std::vector<double> fsig = uplim::bench::event_set(shape, n, 1), fbkg(fsig.size(), 0);
  std::int64_t iflag = 0;
  double limit = 0;
  for (auto _ : state) {
    limit = uplim::UpperLim(0.9, 1, n, fsig.data(), 0.0, fbkg.data(), iflag);
    benchmark::DoNotOptimize(limit);
  }
  state.counters["limit"] = limit;
  state.SetLabel(uplim::bench::shape_name(shape));
}

void BM_UpperLimFirstCall(benchmark::State& state) {
  run_upper_lim(state, Shape::uniform);
}

void BM_UpperLimRepeated(benchmark::State& state) {
  run_upper_lim(state, static_cast<Shape>(state.range(1)));
}

// All widths of the same uniform events as BM_UpperLim*/149999 (the ends 0
// and 1, as UpperLim sets them).
void BM_PlainScalarWidths(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::vector<double> x = uplim::bench::event_set(Shape::uniform, n, 1);
  std::vector<double> f(n + 1);
  for (auto _ : state) {
    uplim::bench::plain_widths(x.data(), n, f.data());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_UpperLimFirstCall)->Arg(149999)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpperLimRepeated)
    ->ArgsProduct({{149999}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScalarWidths)->Arg(149999)->Iterations(1)->Unit(benchmark::kMillisecond);
