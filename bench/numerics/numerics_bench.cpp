// Cost of the routines on the hot path of every limit: GAMDIS in each of its
// branches (the confidence-level tables call it per interval and trial mean)
// and the normal distribution and quantile.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "uplim/faithful/numerics.hpp"

namespace {

void gamdis_at(benchmark::State& state, double x, double a) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(uplim::GAMDIS(x, a));
  }
}

BENCHMARK_CAPTURE(gamdis_at, series_small, 2.0, 5.0);
BENCHMARK_CAPTURE(gamdis_at, series_moderate, 20.0, 30.0);
BENCHMARK_CAPTURE(gamdis_at, continued_fraction_small, 5.0, 3.0);
BENCHMARK_CAPTURE(gamdis_at, continued_fraction_moderate, 40.0, 30.0);
BENCHMARK_CAPTURE(gamdis_at, small_x_small_shape, 0.3, 0.2);
BENCHMARK_CAPTURE(gamdis_at, small_x_tgamma_form, 1.0, 1.0);

void dfreq(benchmark::State& state) {
  double x = -1.3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(uplim::DFREQ(x));
  }
}
BENCHMARK(dfreq);

void dgausn(benchmark::State& state) {
  double p = 0.9;
  std::int64_t ifail = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(uplim::DGAUSN(p, ifail));
  }
}
BENCHMARK(dgausn);

}  // namespace
