// CLtableNew.txt (ConfLevNew, only cases it serves itself).
#include "loader_fuzz.hpp"
#include "uplim/table_storage.hpp"
#include "uplim/tables.hpp"

using namespace uplim;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CLtableNew.txt", data, size, [] {
    conflevnew_state.usenew = true;
    conflevnew_state.first = true;
    for (std::int64_t m : {0, 1, 5}) {
      for (double mu : {1.0, 2.2, 6.0, 12.0}) {
        for (double share : {0.01, 0.3, 0.8, 0.99995}) {
          std::int64_t status = -1;
          const double c = ConfLevNew(m, share * mu, mu, status);
          fuzz::require_number(c, "ConfLevNew");
          fuzz::require(c >= 0 && c <= 1 && status >= 0 && status <= 1,
                        "ConfLevNew gives a level outside [0, 1] or a bad status");
        }
      }
    }
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
