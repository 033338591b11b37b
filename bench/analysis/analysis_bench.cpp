// The exclusion curve of 100 models over 10 events, and expected limits per
// second for 10-event experiments, on the shipped tables.
#include <benchmark/benchmark.h>

#include <cmath>
#include <span>
#include <vector>

#include "uplim/analysis/curve.hpp"
#include "uplim/analysis/expected.hpp"
#include "uplim/core.hpp"

namespace {

using namespace uplim;
using namespace uplim::analysis;

const TableSet& tables() {
  static const TableSet t = TableSet::load(UPLIM_BENCH_DATA_DIR);
  return t;
}

// A family of exponential spectra, e0 from 1 to 50, tabulated every 0.5 on 0..60.
std::vector<Model> family(int count) {
  std::vector<Model> models;
  for (int k = 0; k < count; ++k) {
    const double e0 = 1.0 + 49.0 * k / (count - 1);
    std::vector<double> e, r;
    for (int i = 0; i <= 120; ++i) {
      e.push_back(0.5 * i);
      r.push_back(std::exp(-e.back() / e0) / e0);
    }
    models.push_back({"e0=" + std::to_string(e0), e0, Spectrum(e, r)});
  }
  return models;
}

void BM_Curve100ModelsTenEvents(benchmark::State& state) {
  const auto models = family(100);
  const std::vector<double> energies = {2.4, 3.1, 4.7, 6.0, 8.8, 11.5, 15.2, 19.9, 26.4, 33.0};
  CurveSettings settings;
  settings.window = {2, 40};
  for (auto _ : state) {
    const Curve curve = exclusion_curve(tables(), models, energies, settings);
    benchmark::DoNotOptimize(curve.points.back().limit_events);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Curve100ModelsTenEvents)->Unit(benchmark::kMillisecond);

// One thread: background mean 10 (10 events an experiment on average), 10
// models; items are limits.
void BM_ExpectedLimitsTenEvents(benchmark::State& state) {
  const auto models = family(10);
  ExpectedSettings s;
  s.window = {2, 40};
  const std::vector<double> e = {0, 60}, r = {1, 1};
  s.background = Spectrum(e, r);
  s.background_mean = 10;
  s.experiments = 200;
  s.threads = 1;
  std::uint64_t seed = 1;
  for (auto _ : state) {
    s.seed = seed++;
    const ExpectedLimits limits = simulate_expected_limits(tables(), models, s);
    benchmark::DoNotOptimize(limits.limits.back().back());
  }
  state.SetItemsProcessed(state.iterations() * 200 * 10);
}
BENCHMARK(BM_ExpectedLimitsTenEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// One experiment of one model with a progress callback, as `uplim expected`
// runs it, and without: the same wall time, with no wait for the next
// progress report after the work has ended.
void BM_ExpectedLimitsOneExperiment(benchmark::State& state, bool with_progress) {
  const auto models = family(2);
  ExpectedSettings s;
  s.window = {2, 40};
  const std::vector<double> e = {0, 60}, r = {1, 1};
  s.background = Spectrum(e, r);
  s.background_mean = 10;
  s.experiments = 1;
  s.threads = 1;
  std::uint64_t reports = 0;
  for (auto _ : state) {
    const ExpectedLimits limits =
        with_progress ? simulate_expected_limits(tables(), std::span(models).first(1), s,
                                                 [&](std::uint64_t, std::uint64_t) { ++reports; })
                      : simulate_expected_limits(tables(), std::span(models).first(1), s);
    benchmark::DoNotOptimize(limits.limits.back().back());
  }
  benchmark::DoNotOptimize(reports);
}
BENCHMARK_CAPTURE(BM_ExpectedLimitsOneExperiment, with_progress, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ExpectedLimitsOneExperiment, without_progress, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
