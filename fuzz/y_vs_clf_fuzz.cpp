// y_vs_CLf.txt.
#include "loader_fuzz.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("y_vs_CLf.txt", data, size, [] {
    // The state outlives one input: without this reset, a later input would be checked against the
    // table loaded from an earlier one.
    y_vs_clf_state.first = true;
    fuzz::require_lookups(
        "y_vs_CLf", {0.8, 0.9, 0.9999}, {1.0, 0.5, 0.01, 0.005, 1e-4}, 7,
        [](double cl, double f, std::int64_t& status) { return y_vs_CLf(cl, f, status); });
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
