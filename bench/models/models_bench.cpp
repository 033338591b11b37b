// The annual average of eta: the direct average over the orbit at every call
// against its table, per call and in a curve of xenon models through the
// example's detector (the same settings as examples/wimp/, fewer masses).
// Run both in one binary, interleaved, to compare them under the same load:
//   models_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "uplim/analysis/curve.hpp"
#include "uplim/core.hpp"
#include "uplim/models/eta_table.hpp"
#include "uplim/models/exposure.hpp"
#include "uplim/models/recoil_spectrum.hpp"

namespace {

using namespace uplim;

const TableSet& tables() {
  static const TableSet t = TableSet::load(UPLIM_BENCH_DATA_DIR);
  return t;
}

// 64 speeds across the range with a rate, v_min from 0 to 800 km/s.
std::vector<double> speeds() {
  std::vector<double> v;
  for (int k = 0; k < 64; ++k) v.push_back(800.0 * (k + 0.5) / 64);
  return v;
}

void BM_EtaAnnualDirect(benchmark::State& state) {
  const models::Halo halo;
  const models::LabMotion motion;
  const auto v = speeds();
  for (auto _ : state) {
    for (double x : v) benchmark::DoNotOptimize(models::mean_inverse_speed(halo, motion, x));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}
BENCHMARK(BM_EtaAnnualDirect)->Unit(benchmark::kMicrosecond);

void BM_EtaAnnualTable(benchmark::State& state) {
  const models::Halo halo;
  const models::LabMotion motion;
  const auto table = models::annual_eta_table(halo, motion);
  const auto v = speeds();
  for (auto _ : state) {
    for (double x : v) benchmark::DoNotOptimize((*table)(x));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}
BENCHMARK(BM_EtaAnnualTable)->Unit(benchmark::kMicrosecond);

// Building the table (as the first model of a process does).
void BM_EtaAnnualTableBuild(benchmark::State& state) {
  const models::Halo halo;
  const models::LabMotion motion;
  for (auto _ : state) {
    const models::AnnualEtaTable table(halo, motion);
    benchmark::DoNotOptimize(table.pieces());
  }
}
BENCHMARK(BM_EtaAnnualTableBuild)->Unit(benchmark::kMillisecond);

// The curve of 4 xenon masses (6, 30, 150, 1000 GeV) over the example's six
// events: 1 t yr, an efficiency ramp from 0 at 1 keV to 0.8 at 5 keV, resolution
// 0.3 sqrt(E) + 0.01 E, window 3..40 keV, the annual average; argument 1:
// eta from its table, 0: the direct average at every call.
void BM_XenonCurveAnnualAverage(benchmark::State& state) {
  models::RecoilSpectrumSettings s;
  s.physics.tabulated_average = state.range(0) == 1;
  s.exposure = models::parse_exposure("1 t*yr");
  const std::vector<double> e = {0, 1, 5, 100}, eff = {0, 0, 0.8, 0.8};
  s.response.efficiency = analysis::Spectrum(e, eff);
  s.response.threshold = 1;
  s.response.resolution.a = 0.3;
  s.response.resolution.b = 0.01;
  const models::Target xenon = models::Target::parse("xenon");
  const std::vector<double> events = {4.3, 6.1, 9.8, 14.2, 23.5, 35.7};
  analysis::CurveSettings settings;
  settings.window = {3, 40};
  settings.reference = 1e-45;
  for (auto _ : state) {
    std::vector<analysis::Model> models;
    for (double m : {6.0, 30.0, 150.0, 1000.0}) {
      models.push_back({"m", m, analysis::Spectrum(models::recoil_spectrum(xenon, m, s))});
    }
    const auto curve = analysis::exclusion_curve(tables(), models, events, settings);
    benchmark::DoNotOptimize(curve.points.back().limit_reference);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_XenonCurveAnnualAverage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
