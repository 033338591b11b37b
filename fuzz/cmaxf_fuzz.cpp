// CMaxf.txt alone (the other two threshold tables switched off).
#include "loader_fuzz.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CMaxf.txt", data, size, [] {
    fuzz::reload_thresholds(false, false);
    fuzz::require_thresholds({0.8}, {1.0, 30.0, 60.0, 700.0, 1e5}, true);
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
