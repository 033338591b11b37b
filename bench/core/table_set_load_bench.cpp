// Loading the shipped tables with TableSet::load: every file with its
// SHA-256 checked, without the check, and only the files that a limit on a
// few events without background reads (a search below a mean of 54.5 with no
// first estimate: no y_vs_CLf.txt, no ymintable.txt).
#include <benchmark/benchmark.h>

#include "uplim/core.hpp"
#include "uplim/sha256.hpp"

namespace {

void BM_LoadShippedTables(benchmark::State& state, bool hashed, uplim::TableParts parts) {
  uplim::TableOptions options;
  if (hashed) options.digest = uplim::sha256_hex;
  options.parts = parts;
  for (auto _ : state) benchmark::DoNotOptimize(uplim::TableSet::load(UPLIM_DATA_DIR, options));
}
constexpr auto kSmallSearch =
    uplim::TableParts::thresholds | uplim::TableParts::levels | uplim::TableParts::fine_levels;
BENCHMARK_CAPTURE(BM_LoadShippedTables, all_hashed, true, uplim::TableParts::all)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadShippedTables, all_unhashed, false, uplim::TableParts::all)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadShippedTables, small_search_hashed, true, kSmallSearch)
    ->Unit(benchmark::kMillisecond);

}  // namespace
