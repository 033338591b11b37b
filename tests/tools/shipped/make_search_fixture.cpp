// Writes the limits of the search sample as computed by the library it is
// linked with, one case per line: index, N, limit (hexadecimal), Iflag,
// Endpoints. search_results_before.txt was written with the library as it was
// before the search took the largest root (commit ef4df67; build target
// make_search_fixture, run as "make_search_fixture data"), so that the test
// can show which results the change leaves alone, bit for bit.
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "search_sample.hpp"
#include "uplim/faithful/limit.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_search_fixture TABLE_FOLDER > search_results_before.txt\n");
    return 2;
  }
  std::filesystem::current_path(argv[1]);
  const auto cases = uplim::testing::search_sample();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto c = cases[i];
    const auto n = static_cast<std::int64_t>(c.fsig.size()) - 2;
    std::int64_t iflag = 0;
    const double limit =
        uplim::UpperLim(c.cl, c.selector, n, c.fsig.data(), c.mub, c.fbkg.data(), iflag);
    std::printf("%zu %" PRId64 " %a %" PRId64 " %" PRId64 " %" PRId64 "\n", i, n, limit, iflag,
                uplim::upperlimcom.Endpoints[1], uplim::upperlimcom.Endpoints[2]);
  }
  return 0;
}
