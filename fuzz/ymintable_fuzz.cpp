// ymintable.txt (Cinf).
#include "loader_fuzz.hpp"
#include "uplim/table_storage.hpp"
#include "uplim/tables.hpp"

using namespace uplim;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("ymintable.txt", data, size, [] {
    cinf_state.first = true;
    for (double y : {-30.0, -2.0, 0.0, 1.5, 30.0}) {
      for (double f : {1.0, 0.5, 0.01, 0.003, 1e-10}) {
        std::int64_t status = -1;
        const double c = Cinf(y, f, status);
        fuzz::require_number(c, "Cinf");
        fuzz::require(status >= 0 && status <= 5, "Cinf status out of its list");
      }
    }
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
