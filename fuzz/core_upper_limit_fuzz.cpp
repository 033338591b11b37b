// The reentrant core's upper_limit with any request, on the shipped tables:
// a refusal is an InvalidArgument with a message; a result with no flags is
// a limit that is a number and not negative; nothing is written and the
// process never stops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "uplim/core.hpp"

using namespace uplim;

namespace {

const TableSet& tables() {
  static const TableSet t = TableSet::load(UPLIM_DATA_DIR);
  return t;
}

}  // namespace

UPLIM_FUZZ_INITIALIZE(tables())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  LimitRequest request;
  request.cl = in.real(0.8, 0.995, {0.8, 0.9, 0.95, 0.995, 0.79999, 0.99501, 0.0, 1.0, NAN});
  const std::uint8_t w = in.byte();
  request.min_width = w < 0xf0 ? kMinWidths[w % 7] : in.raw_double();
  const std::size_t n = in.byte() & 0x7f;
  const bool background = in.byte() % 2 == 1;
  request.background_mean =
      background ? in.real(0.0, 100.0, {0.0, 0.5, 3.0, 20.0, 60.0, -1.0, NAN, INFINITY}) : 0.0;
  std::vector<double> fsig(n), fbkg(background ? n : 0);
  for (std::size_t i = 0; i < n && in.left() > 0; ++i) {
    fsig[i] = in.real(0.0, 1.0, {0.0, 1e-5, 0.5, 1 - 1e-5, 1.0, -0.1, 1.1, NAN});
    if (background) fbkg[i] = in.real(0.0, 1.0, {0.0, 0.25, 0.75, 1.0, NAN});
  }
  if (in.byte() % 4 != 0) {
    std::sort(fsig.begin(), fsig.end());
    std::sort(fbkg.begin(), fbkg.end());
  }
  request.fractions = fsig;
  request.background_fractions = fbkg;

  const std::size_t before = fuzz::standard_output_mark();
  try {
    const LimitResult r = upper_limit(tables(), request);
    if (r.flags.empty()) {
      fuzz::require(!std::isnan(r.limit), "upper_limit gives NaN with no flags");
      fuzz::require(r.limit >= 0, "upper_limit gives a negative limit with no flags");
    }
  } catch (const InvalidArgument& e) {
    fuzz::require(std::strlen(e.what()) > 0, "a refusal without a message");
  } catch (const fuzz::Stopped&) {
    fuzz::finding("the core stopped the program");
  }
  fuzz::require(fuzz::standard_output_size() == before, "the core wrote to standard output");
  return 0;
}
