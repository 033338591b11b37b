// y_vs_CLf.txt.
#include "loader_fuzz.hpp"
#include "uplim/table_storage.hpp"
#include "uplim/tables.hpp"

using namespace uplim;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("y_vs_CLf.txt", data, size, [] {
    y_vs_clf_state.first = true;
    for (double cl : {0.8, 0.9, 0.9999}) {
      for (double f : {1.0, 0.5, 0.01, 0.005, 1e-4}) {
        std::int64_t status = -1;
        const double y = y_vs_CLf(cl, f, status);
        fuzz::require_number(y, "y_vs_CLf");
        fuzz::require(status >= 0 && status <= 7, "y_vs_CLf status out of its list");
      }
    }
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
