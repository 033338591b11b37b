// CMaxfLow.txt, after a small valid CMaxf.txt (two CL points, one column).
#include "loader_fuzz.hpp"
#include "table_fixtures.hpp"
#include "uplim/table_storage.hpp"
#include "uplim/tables.hpp"

using namespace uplim;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  testing::CMaxfFile cmaxf;
  cmaxf.ncl = 2;
  cmaxf.nif = 1;
  cmaxf.write();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_loader("CMaxfLow.txt", data, size, [] {
    cmaxinf_switches.first = true;
    cmaxinf_switches.usetable2 = true;
    cmaxinf_switches.usetable3 = false;
    for (double mu : {1.6, 2.0, 6.0, 11.99, 12.0, 30.0, 54.5}) {
      const double t = CMaxinf(0.8, 1, mu);
      fuzz::require_number(t, "CMaxinf(0.8, 1, " + std::to_string(mu) + ")");
      fuzz::require(t >= 0.8, "CMaxinf below CL");
    }
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
