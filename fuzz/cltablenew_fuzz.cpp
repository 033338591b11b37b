// CLtableNew.txt (ConfLevNew, only cases it serves itself).
#include "loader_fuzz.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CLtableNew.txt", data, size, [] {
    // Both flags are set again for each input, ahead of the calls of ConfLevNew: the state lives
    // on between inputs, and an earlier one may have left other values in it.
    conflevnew_state.usenew = true;
    conflevnew_state.first = true;
    fuzz::require_levels("ConfLevNew", {0, 1, 5}, {1.0, 2.2, 6.0, 12.0},
                         [](std::int64_t m, double x, double mu, std::int64_t& status) {
                           return ConfLevNew(m, x, mu, status);
                         });
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
