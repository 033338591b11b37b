// Cost of each table lookup once its tables are loaded, with the number of
// allocations per call (expected 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "allocation_counter.hpp"
#include "production_tables.hpp"
#include "uplim/faithful/conflev_nodes.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

// n values spread over [lo, hi), in an order that defeats branch prediction
// as real scans would not.
std::vector<double> spread(double lo, double hi, int n = 1024) {
  // With the default n = 1024 the factor 389 is odd, so i * 389 % n visits each of the 1024 steps
  // once and the values are evenly spaced, only shuffled. For lo = 0.8 and hi = 0.995, i = 1 gives
  // 0.8 + 0.195 * 389 / 1024, about 0.874. The largest step is 1023, so hi itself is not reached.
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = lo + (hi - lo) * ((i * 389) % n) / n;
  return v;
}

// Runs `call(i)` over the benchmark loop and reports allocations per call.
template <class Call>
void run(benchmark::State& state, Call call) {
  uplim::bench::use_production_tables();
  call(0);  // the first call loads
  // Read after the warm-up call, so that what loading allocates is not charged to the lookups.
  const std::uint64_t before = uplim::bench::allocations();
  std::size_t i = 0;
  // The mask wraps the index to 0..1023, which matches the default length of spread. A caller that
  // passes a shorter vector would be read past its end.
  for (auto _ : state) benchmark::DoNotOptimize(call(i++ & 1023));
  state.counters["allocations_per_call"] =
      benchmark::Counter(double(uplim::bench::allocations() - before) / double(state.iterations()));
}

void BM_CMaxinf(benchmark::State& state, double mu_lo, double mu_hi) {
  const auto cl = spread(0.8, 0.995), mu = spread(mu_lo, mu_hi);
  run(state, [&](std::size_t i) {
    // Both vectors are shuffled in the same order, so equal indices would make cl and mu rise and
    // fall together. Stepping mu by 7, which is odd, still visits all 1024 entries but pairs them
    // differently: i = 200 takes mu[376].
    return uplim::CMaxinf(cl[i], 1 + std::int64_t(i % 7), mu[(i * 7) & 1023]);
  });
}
BENCHMARK_CAPTURE(BM_CMaxinf, fine_table_mu_1_6_to_12, 1.6, 12.0);
BENCHMARK_CAPTURE(BM_CMaxinf, low_table_mu_12_to_54_5, 12.01, 54.5);
BENCHMARK_CAPTURE(BM_CMaxinf, blocks_mu_54_5_to_4000, 54.6, 4000.0);
BENCHMARK_CAPTURE(BM_CMaxinf, large_mean_form_mu_above_5000, 6000.0, 1e6);

void BM_y_vs_CLf(benchmark::State& state, double cl_lo, double cl_hi, double f_lo, double f_hi) {
  const auto cl = spread(cl_lo, cl_hi), f = spread(f_lo, f_hi);
  run(state, [&](std::size_t i) {
    std::int64_t status;
    return uplim::y_vs_CLf(cl[i], f[(i * 7) & 1023], status);
  });
}
BENCHMARK_CAPTURE(BM_y_vs_CLf, status0_table, 0.8, 0.9999, 0.01, 1.0);
BENCHMARK_CAPTURE(BM_y_vs_CLf, status1_power_law, 0.8, 0.99, 0.002, 0.0099);
BENCHMARK_CAPTURE(BM_y_vs_CLf, status2_normal_quantile, 0.999, 0.9999, 0.0001, 0.001);

void BM_ConfLev(benchmark::State& state) {
  const auto mu = spread(1.0, 54.5), frac = spread(0.05, 0.95);
  run(state, [&](std::size_t i) {
    std::int64_t status;
    // m runs over 6..25 here and over 0..5 in BM_ConfLevNew. Taking x as a fraction of mu between
    // 0.05 and 0.95 keeps it below mu for every pair.
    const std::int64_t m = 6 + std::int64_t(i % 20);
    return uplim::ConfLev(m, frac[(i * 7) & 1023] * mu[i], mu[i], status);
  });
}
BENCHMARK(BM_ConfLev);

void BM_ConfLevNew(benchmark::State& state) {
  const auto mu = spread(1.0, 12.0), frac = spread(0.05, 0.95);
  run(state, [&](std::size_t i) {
    std::int64_t status;
    const std::int64_t m = std::int64_t(i % 6);
    return uplim::ConfLevNew(m, frac[(i * 7) & 1023] * mu[i], mu[i], status);
  });
}
BENCHMARK(BM_ConfLevNew);

// Many x at one (m, mu), as the table generator evaluates them.
void BM_EvaluateConfLev_prepared(benchmark::State& state) {
  const double mu = 7.3;
  const auto x = spread(0.0, mu);
  uplim::bench::use_production_tables();
  uplim::ConfLevNodes nodes;
  // Prepared once, outside the timed loop, so that only the evaluation is measured. This precedes
  // run, which is why the tables are set up above as well.
  uplim::PrepareConfLevNew(2, mu, nodes);
  run(state, [&](std::size_t i) {
    std::int64_t status;
    return uplim::EvaluateConfLev(nodes, x[i], status);
  });
}
BENCHMARK(BM_EvaluateConfLev_prepared);

void BM_PrepareConfLevNew(benchmark::State& state) {
  const auto mu = spread(1.0, 12.0);
  uplim::ConfLevNodes nodes;
  run(state, [&](std::size_t i) {
    // One nodes object is refilled on every call, so its construction stays out of the timing.
    uplim::PrepareConfLevNew(std::int64_t(i % 6), mu[i], nodes);
    return nodes.cfull;
  });
}
BENCHMARK(BM_PrepareConfLevNew);

void BM_Cinf(benchmark::State& state, double f_lo, double f_hi) {
  const auto y = spread(-3.0, 3.0), f = spread(f_lo, f_hi);
  run(state, [&](std::size_t i) {
    std::int64_t status;
    return uplim::Cinf(y[i], f[(i * 7) & 1023], status);
  });
}
BENCHMARK_CAPTURE(BM_Cinf, status0_table, 0.01, 1.0);
BENCHMARK_CAPTURE(BM_Cinf, status1_extension, 1e-6, 0.0099);

}  // namespace
