// Loading all seven production-size table files (each routine's first call).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "production_tables.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

void BM_LoadAllSevenTables(benchmark::State& state) {
  uplim::bench::use_production_tables();
  for (auto _ : state) {
    uplim::UseNewCMax(true);
    uplim::UseNewConfL(true);
    // The routines keep their tables between calls, so these flags put them back to the first-call
    // state on every pass. Without the reset only the first iteration would load files and the
    // rest would time plain lookups.
    uplim::y_vs_clf_state.first = true;
    uplim::conflev_state.first = true;
    uplim::cinf_state.first = true;
    std::int64_t status;
    benchmark::DoNotOptimize(uplim::CMaxinf(0.9, 1, 5.0));
    benchmark::DoNotOptimize(uplim::y_vs_CLf(0.9, 0.5, status));
    benchmark::DoNotOptimize(uplim::ConfLevNew(20, 1.0, 2.0, status));  // loads both level tables
    benchmark::DoNotOptimize(uplim::Cinf(0.0, 0.5, status));
  }
  // Four calls are enough for the seven files because ConfLevNew loads both level tables.
  state.SetLabel("CMaxf, CMaxfLow, CMaxflowNew, y_vs_CLf, CLtable, CLtableNew, ymintable");
}
BENCHMARK(BM_LoadAllSevenTables)->Unit(benchmark::kMillisecond);

}  // namespace
