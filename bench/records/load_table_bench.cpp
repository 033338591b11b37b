// Loading a 20,000-line table of "(10F9.5)" values: opening the file (which
// reads it whole) and the read statements that convert its 200,000 fields.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "uplim/faithful/records.hpp"

namespace {

constexpr int kLines = 20000;
constexpr int kValuesPerLine = 10;

const std::string& table_path() {
  // Never destroyed, so that the removal at exit can still use it.
  static const std::string& path = *new std::string([] {
    std::string p = "/tmp/uplim_records_bench_" + std::to_string(::getpid()) + ".txt";
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    for (int line = 0; line < kLines; ++line) {
      for (int k = 0; k < kValuesPerLine; ++k) std::fprintf(f, "%9.5f", value(rng));
      std::fputc('\n', f);
    }
    std::fclose(f);
    std::atexit([] { std::remove(table_path().c_str()); });
    return p;
  }());
  return path;
}

// One read statement per line, into doubles.
void BM_LoadTenPerStatement(benchmark::State& state) {
  static const uplim::records::Format format("(10F9.5)");
  std::vector<double> values(kLines * kValuesPerLine);
  for (auto _ : state) {
    uplim::records::TextInput in(table_path());
    for (int line = 0; line < kLines; ++line) {
      in.read(format, {std::span(values).subspan(line * kValuesPerLine, kValuesPerLine)});
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines * kValuesPerLine);
}
BENCHMARK(BM_LoadTenPerStatement)->Unit(benchmark::kMillisecond);

// Groups of 425 values per statement (43 lines each, by reversion), into
// single-precision staging, as the y_vs_CLf table is read.
void BM_LoadGroupsByReversion(benchmark::State& state) {
  static const uplim::records::Format format("(10F9.5)");
  constexpr int kGroup = 425;
  std::vector<float> values(kGroup);
  for (auto _ : state) {
    uplim::records::TextInput in(table_path());
    while (in.read(format, {values}) == uplim::records::ReadOutcome::complete) {
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines * kValuesPerLine);
}
BENCHMARK(BM_LoadGroupsByReversion)->Unit(benchmark::kMillisecond);

// Writing the same table with a formatted write statement per line.
void BM_WriteTenPerStatement(benchmark::State& state) {
  static const uplim::records::Format format("(10F9.5)");
  std::vector<double> values(kValuesPerLine, 0.123456);
  std::string path = table_path() + ".out";
  for (auto _ : state) {
    uplim::records::TextOutput out = uplim::records::TextOutput::create(path);
    for (int line = 0; line < kLines; ++line) out.write(format, {values});
    out.close();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kLines * kValuesPerLine);
}
BENCHMARK(BM_WriteTenPerStatement)->Unit(benchmark::kMillisecond);

}  // namespace
