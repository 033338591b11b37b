// SHA-256 of an 8 MB buffer (about the size of the seven table files), as a
// load computes it for each file against its manifest line.
#include <benchmark/benchmark.h>

#include <string>

#include "uplim/sha256.hpp"

namespace {

void BM_Sha256(benchmark::State& state) {
  std::string bytes(8 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  for (auto _ : state) benchmark::DoNotOptimize(uplim::sha256_hex(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

}  // namespace
