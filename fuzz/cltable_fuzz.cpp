// CLtable.txt (ConfLev).
#include "loader_fuzz.hpp"
#include "uplim/table_storage.hpp"
#include "uplim/tables.hpp"

using namespace uplim;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CLtable.txt", data, size, [] {
    conflev_state.first = true;
    for (std::int64_t m : {0, 1, 7, 50}) {
      for (double mu : {1.0, 3.3, 20.0, 54.0}) {
        for (double share : {0.01, 0.3, 0.8, 0.99995}) {
          std::int64_t status = -1;
          const double c = ConfLev(m, share * mu, mu, status);
          fuzz::require_number(c, "ConfLev");
          fuzz::require(c >= 0 && c <= 1 && status >= 0 && status <= 1,
                        "ConfLev gives a level outside [0, 1] or a bad status");
        }
      }
    }
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
