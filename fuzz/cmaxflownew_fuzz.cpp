// CMaxflowNew.txt, after a small valid CMaxf.txt; CMaxfLow.txt switched off.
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
  fuzz::run_loader("CMaxflowNew.txt", data, size, [] {
    cmaxinf_switches.first = true;
    cmaxinf_switches.usetable2 = false;
    cmaxinf_switches.usetable3 = true;
    for (double cl : {0.8, 0.9, 0.995}) {
      for (double mu : {1.0, 1.6, 2.5, 7.0, 12.0}) {
        const double t = CMaxinf(cl, 1, mu);
        fuzz::require_number(t,
                             "CMaxinf(" + std::to_string(cl) + ", 1, " + std::to_string(mu) + ")");
      }
    }
  });
  return 0;
}

UPLIM_FUZZ_NUMBER_MUTATOR
