// UpperLim with any arguments, on the shipped tables. A return with a clean
// status word (Iflag 0) is a limit that is a number and not negative; every
// refusal is a message.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "uplim/faithful/limit.hpp"

using namespace uplim;

UPLIM_FUZZ_INITIALIZE(fuzz::copy_files_here(UPLIM_DATA_DIR))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const double CL =
      in.real(0.8, 0.995, {0.8, 0.9, 0.95, 0.99, 0.995, 0.79999, 0.99501, 0.0, 1.0, NAN});
  const std::int64_t If = static_cast<std::int64_t>(in.byte() % 10) - 1;  // -1 .. 8
  // Up to 127 events (more only repeat the same paths, more slowly), and the
  // counts just outside the storage.
  const std::uint8_t count = in.byte();
  std::int64_t N = count & 0x7f;
  if (count == 255) N = -1;
  if (count == 254) N = 150000;
  const bool background = in.byte() % 2 == 1;
  const double mub =
      background ? in.real(0.0, 100.0, {0.0, 0.5, 3.0, 20.0, 60.0, -1.0, NAN, INFINITY}) : 0.0;

  const std::size_t slots = N > 0 ? static_cast<std::size_t>(N) + 2 : 2;
  std::vector<double> fsig(slots, 0), fbkg(slots, 0);
  const bool sorted = in.byte() % 4 != 0;
  for (std::int64_t i = 1; i <= N && in.left() > 0; ++i) {
    fsig[i] = in.real(0.0, 1.0, {0.0, 1e-5, 0.5, 1 - 1e-5, 1.0, -0.1, 1.1, NAN});
    fbkg[i] = in.real(0.0, 1.0, {0.0, 0.25, 0.75, 1.0, NAN});
  }
  if (sorted && N > 0) {
    std::sort(fsig.begin() + 1, fsig.begin() + 1 + N, [](double a, double b) {
      return std::isnan(b) ? !std::isnan(a) : a < b;  // NaN last
    });
    std::sort(fbkg.begin() + 1, fbkg.begin() + 1 + N,
              [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  }

  std::int64_t Iflag = -1;
  const std::size_t before = fuzz::standard_output_mark();
  try {
    const double UL = UpperLim(CL, If, N, fsig.data(), mub, fbkg.data(), Iflag);
    if (Iflag == 0) {
      fuzz::require(!std::isnan(UL), "UpperLim returns NaN with Iflag 0");
      fuzz::require(UL >= 0, "UpperLim returns a negative limit with Iflag 0");
    }
  } catch (const fuzz::Stopped& s) {
    fuzz::require_message(s, before, "UpperLim");
  }
  return 0;
}
