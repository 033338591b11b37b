// upper_limit of the core against the faithful UpperLim on the shipped tables
// and against a plain Poisson upper limit (the floor of what a limit can
// cost), with the scan of small means by bounds and step by step,
// for the small event counts where the cost per call beyond the search would
// show, upper_limit on threads sharing one TableSet (time per limit
// should stay flat as threads are added, up to the free cores), and one
// large set with its widths split over LimitRequest::threads (the same
// limit on any number, the time falling with it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "core/workspace.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/uplim.hpp"

namespace {

std::vector<double> uniform_events(std::int64_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (auto& v : x) v = u(rng);
  std::sort(x.begin(), x.end());
  return x;
}

const uplim::TableSet& shipped() {
  static const uplim::TableSet tables = uplim::TableSet::load(UPLIM_DATA_DIR);
  return tables;
}

void BM_FaithfulUpperLim(benchmark::State& state) {
  std::filesystem::current_path(UPLIM_DATA_DIR);
  const std::int64_t n = state.range(0);
  const std::vector<double> events = uniform_events(n, 1);
  std::vector<double> fsig(static_cast<std::size_t>(n) + 2), fbkg(fsig.size());
  std::copy(events.begin(), events.end(), fsig.begin() + 1);
  std::int64_t iflag = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uplim::UpperLim(0.9, 1, n, fsig.data(), 0.0, fbkg.data(), iflag));
  }
}

void BM_CoreUpperLimit(benchmark::State& state) {
  const std::vector<double> events = uniform_events(state.range(0), 1);
  uplim::LimitRequest request;
  request.fractions = events;
  uplim::LimitWorkspace workspace;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uplim::upper_limit(shipped(), request, workspace).limit);
  }
}

// Every thread its own events and workspace, one table set for all.
void BM_CoreUpperLimitThreads(benchmark::State& state) {
  const std::vector<double> events =
      uniform_events(state.range(0), static_cast<std::uint64_t>(state.thread_index()) + 1);
  uplim::LimitRequest request;
  request.fractions = events;
  uplim::LimitWorkspace workspace;
  const uplim::TableSet tables = shipped();
  for (auto _ : state) {
    benchmark::DoNotOptimize(uplim::upper_limit(tables, request, workspace).limit);
  }
}

// A pool of 256 random sets of N events, taken in turn: the cost of a limit
// depends on where the set puts it (the scan of small means, the walk above
// the root), so one set does not show it.
std::vector<std::vector<double>> event_pool(std::int64_t n) {
  std::vector<std::vector<double>> pool;
  for (std::uint64_t seed = 1; seed <= 256; ++seed) pool.push_back(uniform_events(n, 1000 + seed));
  return pool;
}

void BM_FaithfulUpperLimSets(benchmark::State& state) {
  std::filesystem::current_path(UPLIM_DATA_DIR);
  const std::int64_t n = state.range(0);
  std::vector<std::vector<double>> pool;
  for (const auto& events : event_pool(n)) {
    pool.emplace_back(static_cast<std::size_t>(n) + 2);
    std::copy(events.begin(), events.end(), pool.back().begin() + 1);
  }
  std::vector<double> fbkg(static_cast<std::size_t>(n) + 2);
  std::int64_t iflag = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        uplim::UpperLim(0.9, 1, n, pool[k++ % pool.size()].data(), 0.0, fbkg.data(), iflag));
  }
}

void BM_CoreUpperLimitSets(benchmark::State& state) {
  const std::vector<std::vector<double>> pool = event_pool(state.range(0));
  uplim::LimitRequest request;
  uplim::LimitWorkspace workspace;
  std::size_t k = 0;
  for (auto _ : state) {
    request.fractions = pool[k++ % pool.size()];
    benchmark::DoNotOptimize(uplim::upper_limit(shipped(), request, workspace).limit);
  }
}

// The same with every step of the scan of small means evaluated (the core
// before the scan by bounds; the same results).
void BM_CoreUpperLimitSetsStepwise(benchmark::State& state) {
  const std::vector<std::vector<double>> pool = event_pool(state.range(0));
  uplim::LimitRequest request;
  uplim::LimitWorkspace workspace;
  std::size_t k = 0;
  for (auto _ : state) {
    request.fractions = pool[k++ % pool.size()];
    benchmark::DoNotOptimize(uplim::detail::upper_limit_with(shipped(), request, workspace,
                                                             uplim::detail::SmallMeanScan::stepwise)
                                 .limit);
  }
}

// The classical Poisson upper limit for N observed events without
// background, CL 0.9: the mean at which P(n <= N; mu) = 0.1, by bisection on
// the distribution function (summed term by term) to a relative 1e-9.
double poisson_upper_limit(std::int64_t n, double cl) {
  const auto cdf = [n](double mu) {
    double term = std::exp(-mu), sum = term;
    for (std::int64_t k = 1; k <= n; ++k) {
      term *= mu / static_cast<double>(k);
      sum += term;
    }
    return sum;
  };
  double lo = 0, hi = static_cast<double>(n) + 10 * std::sqrt(static_cast<double>(n) + 1) + 10;
  while (hi - lo > 1e-9 * hi) {
    const double mid = lo + (hi - lo) / 2;
    (cdf(mid) > 1 - cl ? lo : hi) = mid;
  }
  return lo + (hi - lo) / 2;
}

void BM_PoissonUpperLimit(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  double cl = 0.9;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cl);  // not folded into a constant
    benchmark::DoNotOptimize(poisson_upper_limit(n, cl));
  }
}

// One large set, LimitRequest::threads = range(1): range(0) equally spaced
// events (every difference counts, N^2 / 2 of them, once per call), or a
// background (range(2) = 1): N uniform events with the background fraction
// the square of the signal fraction and mean N / 10, whose mixed widths
// are found again at each of the search's evaluations.
void BM_CoreUpperLimitLargeSet(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool background = state.range(2) != 0;
  std::vector<double> sig(n), bkg(n);
  if (background) {
    sig = uniform_events(state.range(0), 1);
    for (std::size_t i = 0; i < n; ++i) bkg[i] = sig[i] * sig[i];
  } else {
    for (std::size_t i = 0; i < n; ++i)
      sig[i] = static_cast<double>(i + 1) / static_cast<double>(n + 1);
  }
  uplim::LimitRequest request;
  request.fractions = sig;
  request.background_mean = background ? static_cast<double>(n) / 10 : 0.0;
  request.background_fractions = bkg;
  request.threads = static_cast<unsigned>(state.range(1));
  uplim::LimitWorkspace workspace;
  double limit = 0;
  for (auto _ : state) {
    limit = uplim::upper_limit(shipped(), request, workspace).limit;
    benchmark::DoNotOptimize(limit);
  }
  state.counters["limit"] = limit;
}

}  // namespace

BENCHMARK(BM_FaithfulUpperLim)->Arg(1)->Arg(5)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreUpperLimit)->Arg(1)->Arg(5)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaithfulUpperLimSets)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreUpperLimitSets)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreUpperLimitSetsStepwise)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoissonUpperLimit)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreUpperLimitThreads)
    ->Arg(30)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
// Same flags, same run: one thread against 15 (and 8) on one set.
BENCHMARK(BM_CoreUpperLimitLargeSet)
    ->Args({149999, 1, 0})
    ->Args({149999, 8, 0})
    ->Args({149999, 15, 0})
    ->Args({100000, 1, 1})
    ->Args({100000, 8, 1})
    ->Args({100000, 15, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
