// The batch program on a fuzzed ULinput with the shipped tables: it writes
// only complete 36-column lines, or leaves ULoutput as it was when it writes
// none, and every stop says why.
#include <string>

#include "batch.hpp"
#include "fuzz_support.hpp"

using namespace uplim;

namespace {
constexpr const char* kOld = "lines of an earlier run\n";
}

UPLIM_FUZZ_INITIALIZE(fuzz::copy_files_here(UPLIM_DATA_DIR))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every case costs a limit; long inputs only repeat what short ones show.
  if (size > 512) return 0;
  fuzz::write_file("ULinput", data, size);
  fuzz::write_file("ULoutput", kOld);
  const std::size_t before = fuzz::standard_output_mark();
  try {
    run_batch();
  } catch (const fuzz::Stopped& s) {
    fuzz::require_message(s, before, "batch program");
  }
  const std::string out = fuzz::read_file("ULoutput");
  if (out == kOld) return 0;
  fuzz::require(out.size() % 37 == 0, "ULoutput holds a partial line");
  for (std::size_t at = 36; at < out.size(); at += 37) {
    fuzz::require(out[at] == '\n', "ULoutput holds a line that is not 36 columns");
  }
  return 0;
}
