// CMaxflowNew.txt, after a small valid CMaxf.txt; CMaxfLow.txt switched off.
#include "loader_fuzz.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE(fuzz::write_small_cmaxf())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CMaxflowNew.txt", data, size, [] {
    fuzz::reload_thresholds(false, true);
    fuzz::require_thresholds({0.8, 0.9, 0.995}, {1.0, 1.6, 2.5, 7.0, 12.0}, false);
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
