// CMaxfLow.txt, after a small valid CMaxf.txt (two CL points, one column).
#include "loader_fuzz.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE(fuzz::write_small_cmaxf())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CMaxfLow.txt", data, size, [] {
    fuzz::reload_thresholds(true, false);
    fuzz::require_thresholds({0.8}, {1.6, 2.0, 6.0, 11.99, 12.0, 30.0, 54.5}, true);
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
