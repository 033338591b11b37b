// CLtable.txt (ConfLev).
#include "loader_fuzz.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CLtable.txt", data, size, [] {
    // conflev_state outlives a single input, so the flag is set again for each one, before the
    // checks below make their first call of ConfLev.
    conflev_state.first = true;
    fuzz::require_levels("ConfLev", {0, 1, 7, 50}, {1.0, 3.3, 20.0, 54.0},
                         [](std::int64_t m, double x, double mu, std::int64_t& status) {
                           return ConfLev(m, x, mu, status);
                         });
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
