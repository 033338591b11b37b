// All widths f(0..N) on event sets of five shapes: the kernel that skips by
// bounds (interval_widths; for the mixed widths the workspace overload over
// m = 0..N), the kernel that takes every difference (widest_interval for each
// m, the kernel before the bounds), and the plain scalar loop. The second
// argument of each benchmark is the shape (event_shapes.hpp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "event_shapes.hpp"
#include "plain_widths.hpp"
#include "uplim/interval_widths.hpp"

namespace {

using uplim::bench::Shape;

constexpr double kShare = 0.3;  // background share of the mixed widths

struct Sets {
  std::int64_t n;
  std::vector<double> sig, bkg;
  std::vector<double> f;
};

Sets sets(const benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const auto shape = static_cast<Shape>(state.range(1));
  // The background is uniform for every signal shape.
  return {n, uplim::bench::event_set(shape, n, 1), uplim::bench::event_set(Shape::uniform, n, 2),
          std::vector<double>(n + 1)};
}

void finish(benchmark::State& state, Sets& s) {
  benchmark::DoNotOptimize(s.f.data());
  benchmark::ClobberMemory();
  state.SetLabel(uplim::bench::shape_name(static_cast<Shape>(state.range(1))));
  state.SetItemsProcessed(state.iterations() * (s.n + 1) * (s.n + 2) / 2);
}

void BM_Widths(benchmark::State& state) {
  Sets s = sets(state);
  for (auto _ : state) uplim::interval_widths(s.sig.data(), s.n, s.f.data());
  finish(state, s);
}

void BM_WidthsEveryDifference(benchmark::State& state) {
  Sets s = sets(state);
  for (auto _ : state) {
    for (std::int64_t m = 0; m <= s.n; ++m) s.f[m] = uplim::widest_interval(s.sig.data(), s.n, m);
  }
  finish(state, s);
}

void BM_WidthsPlainLoop(benchmark::State& state) {
  Sets s = sets(state);
  for (auto _ : state) {
    uplim::bench::plain_widths(s.sig.data(), s.n, s.f.data());
    benchmark::ClobberMemory();
  }
  finish(state, s);
}

// One evaluation with a background, on a fresh workspace (no earlier
// evaluation to start from), as the first evaluation of a search.
void BM_MixedWidths(benchmark::State& state) {
  Sets s = sets(state);
  for (auto _ : state) {
    uplim::MixedWidthsWorkspace ws;
    ws.bind(s.sig.data(), s.bkg.data(), s.n);
    for (std::int64_t m = 0; m <= s.n; ++m) {
      s.f[m] = uplim::widest_mixed_interval(s.sig.data(), s.bkg.data(), kShare, s.n, m, ws);
    }
  }
  finish(state, s);
}

// A later evaluation of a search: the workspace holds the widest intervals of
// a nearby share.
void BM_MixedWidthsNextShare(benchmark::State& state) {
  Sets s = sets(state);
  uplim::MixedWidthsWorkspace ws;
  ws.bind(s.sig.data(), s.bkg.data(), s.n);
  for (std::int64_t m = 0; m <= s.n; ++m) {
    s.f[m] = uplim::widest_mixed_interval(s.sig.data(), s.bkg.data(), kShare * 1.05, s.n, m, ws);
  }
  for (auto _ : state) {
    ws.bind(s.sig.data(), s.bkg.data(), s.n);
    for (std::int64_t m = 0; m <= s.n; ++m) {
      s.f[m] = uplim::widest_mixed_interval(s.sig.data(), s.bkg.data(), kShare, s.n, m, ws);
    }
  }
  finish(state, s);
}

void BM_MixedWidthsEveryDifference(benchmark::State& state) {
  Sets s = sets(state);
  for (auto _ : state) {
    for (std::int64_t m = 0; m <= s.n; ++m) {
      s.f[m] = uplim::widest_mixed_interval(s.sig.data(), s.bkg.data(), kShare, s.n, m);
    }
  }
  finish(state, s);
}

void BM_MixedWidthsPlainLoop(benchmark::State& state) {
  Sets s = sets(state);
  for (auto _ : state) {
    uplim::bench::plain_mixed_widths(s.sig.data(), s.bkg.data(), kShare, s.n, s.f.data());
    benchmark::ClobberMemory();
  }
  finish(state, s);
}

constexpr std::int64_t kSizes[] = {10000, 100000, 149999};
constexpr int kShapes = 5;

void all_shapes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : kSizes) {
    for (int shape = 0; shape < kShapes; ++shape) b->Args({n, shape});
  }
}
// The plain loops cost the same on every shape: uniform events only.
void uniform_only(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : kSizes) b->Args({n, 0});
}

}  // namespace

BENCHMARK(BM_Widths)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidthsEveryDifference)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidthsPlainLoop)->Apply(uniform_only)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidths)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidthsNextShare)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidthsEveryDifference)
    ->Apply(all_shapes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidthsPlainLoop)
    ->Apply(uniform_only)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
