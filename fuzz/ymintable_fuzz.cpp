// ymintable.txt (Cinf).
#include "loader_fuzz.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("ymintable.txt", data, size, [] {
    cinf_state.first = true;
    // The first of the 25 pairs, (-30, 1), triggers the load; status starts at -1, so a lookup
    // that leaves it unset fails the 0 to 5 check.
    fuzz::require_lookups(
        "Cinf", {-30.0, -2.0, 0.0, 1.5, 30.0}, {1.0, 0.5, 0.01, 0.003, 1e-10}, 5,
        [](double y, double f, std::int64_t& status) { return Cinf(y, f, status); });
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
