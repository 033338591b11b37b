// CMaxf.txt alone (the other two threshold tables switched off).
#include "loader_fuzz.hpp"
#include "uplim/table_storage.hpp"
#include "uplim/tables.hpp"

using namespace uplim;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CMaxf.txt", data, size, [] {
    cmaxinf_switches.first = true;
    cmaxinf_switches.usetable2 = false;
    cmaxinf_switches.usetable3 = false;
    for (double mu : {1.0, 30.0, 60.0, 700.0, 1e5}) {
      const double t = CMaxinf(0.8, 1, mu);
      fuzz::require_number(t, "CMaxinf(0.8, 1, " + std::to_string(mu) + ")");
      fuzz::require(t >= 0.8, "CMaxinf below CL");
    }
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
