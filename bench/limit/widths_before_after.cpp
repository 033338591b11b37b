// The widths kernels of an earlier revision (namespace uplim_before, made by
// widths_before_after.sh) and of this tree (uplim) in one binary, so that
// both run interleaved on the same machine at the same time: all widths and
// one evaluation's mixed widths on the five event shapes, and the threaded
// widths of one large set (equally spaced events; the 17 mixed-widths
// evaluations of a search with a background). The first argument of each
// benchmark is N, the second the shape or the number of threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "before/interval_widths.hpp"
#include "event_shapes.hpp"
#include "uplim/interval_widths.hpp"

namespace {

using uplim::bench::Shape;

struct Sets {
  std::int64_t n;
  std::vector<double> sig, bkg, f;
};

Sets sets(const benchmark::State& state, Shape shape) {
  const std::int64_t n = state.range(0);
  // The background is uniform for every signal shape.
  return {n, uplim::bench::event_set(shape, n, 1), uplim::bench::event_set(Shape::uniform, n, 2),
          std::vector<double>(n + 1)};
}

template <bool after>
void BM_Widths(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(1));
  Sets s = sets(state, shape);
  for (auto _ : state) {
    if (after) {
      uplim::interval_widths(s.sig.data(), s.n, s.f.data());
    } else {
      uplim_before::interval_widths(s.sig.data(), s.n, s.f.data());
    }
    benchmark::DoNotOptimize(s.f.data());
  }
  state.SetLabel(uplim::bench::shape_name(shape));
}

// One evaluation with a background (share 0.3) on a fresh workspace.
template <bool after, class Workspace>
void mixed_once(Sets& s) {
  Workspace ws;
  ws.bind(s.sig.data(), s.bkg.data(), s.n);
  for (std::int64_t m = 0; m <= s.n; ++m) {
    if constexpr (after) {
      s.f[m] = uplim::widest_mixed_interval(s.sig.data(), s.bkg.data(), 0.3, s.n, m, ws);
    } else {
      s.f[m] = uplim_before::widest_mixed_interval(s.sig.data(), s.bkg.data(), 0.3, s.n, m, ws);
    }
  }
}

template <bool after>
void BM_MixedWidths(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(1));
  Sets s = sets(state, shape);
  for (auto _ : state) {
    if constexpr (after) {
      mixed_once<true, uplim::MixedWidthsWorkspace>(s);
    } else {
      mixed_once<false, uplim_before::MixedWidthsWorkspace>(s);
    }
    benchmark::DoNotOptimize(s.f.data());
  }
  state.SetLabel(uplim::bench::shape_name(shape));
}

template <bool after>
void BM_WidthsOnThreads(benchmark::State& state) {
  Sets s = sets(state, Shape::equally_spaced);
  const auto threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    if (after) {
      uplim::interval_widths(s.sig.data(), s.n, s.f.data(), threads);
    } else {
      uplim_before::interval_widths(s.sig.data(), s.n, s.f.data(), threads);
    }
    benchmark::DoNotOptimize(s.f.data());
  }
}

// The 17 evaluations of a search with a background: uniform signal events,
// the background fraction the square of the signal fraction, the
// workspaces kept from one evaluation and one call to the next.
template <bool after>
void BM_MixedWidthsOnThreads(benchmark::State& state) {
  Sets s = sets(state, Shape::uniform);
  s.bkg = s.sig;
  for (double& v : s.bkg) v *= v;
  const auto threads = static_cast<std::size_t>(state.range(1));
  std::vector<uplim::MixedWidthsWorkspace> now(threads);
  std::vector<uplim_before::MixedWidthsWorkspace> then(threads);
  for (auto _ : state) {
    for (int k = 0; k < 17; ++k) {
      const double share = 0.05 * (1 + 0.03 * k);
      if (after) {
        uplim::mixed_interval_widths(s.sig.data(), s.bkg.data(), share, s.n, s.f.data(), now);
      } else {
        uplim_before::mixed_interval_widths(s.sig.data(), s.bkg.data(), share, s.n, s.f.data(),
                                            then);
      }
    }
    benchmark::DoNotOptimize(s.f.data());
  }
}

void all_shapes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {10000, 100000, 149999}) {
    for (int shape = 0; shape < 5; ++shape) b->Args({n, shape});
  }
}

}  // namespace

BENCHMARK(BM_Widths<false>)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widths<true>)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidths<false>)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidths<true>)->Apply(all_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidthsOnThreads<false>)
    ->ArgsProduct({{149999}, {1, 8, 15}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidthsOnThreads<true>)
    ->ArgsProduct({{149999}, {1, 8, 15}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidthsOnThreads<false>)
    ->ArgsProduct({{100000}, {1, 8, 15}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedWidthsOnThreads<true>)
    ->ArgsProduct({{100000}, {1, 8, 15}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
