// Writes UpperLim's result, Iflag, Endpoints and mmax for 3000 pseudo-random
// cases (N from 1 to 455, a third with a known background, every width
// selector, CL from 0.8 to 0.995) computed with the tables of TABLE_FOLDER,
// and beside each the threshold of CMax at the limit's total mean in that
// folder's and in OTHER_FOLDER's tables and the core's limit with the folder's
// tables (the largest sign change of the objective), one case per line:
//
//   index N mub CL If limit(hex) Iflag Endpoints(1) Endpoints(2) mmax
//   threshold-here(hex) threshold-other(hex) core-limit(hex)
//
// Run it once with each folder first and join the two outputs
// (scripts/compare_limits.py) to list the limits that a change of tables
// moves and the thresholds that move them.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <vector>

#include "uplim/core.hpp"
#include "uplim/faithful/limit.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: limits_with_tables TABLE_FOLDER OTHER_FOLDER > limits.txt\n");
    return 2;
  }
  const auto here = std::filesystem::absolute(argv[1]);
  const uplim::TableSet other = uplim::TableSet::load(std::filesystem::absolute(argv[2]));
  const uplim::TableSet own = uplim::TableSet::load(here);
  std::filesystem::current_path(here);
  std::mt19937_64 engine(20270101);
  std::uniform_real_distribution<double> uniform(0, 1);
  const double cls[] = {0.8, 0.85, 0.9, 0.92, 0.95, 0.99, 0.995};
  for (int i = 0; i < 3000; ++i) {
    // N log-uniform from 1 to 455.
    const auto n =
        static_cast<std::int64_t>(std::floor(std::exp(uniform(engine) * std::log(456.0))));
    const double cl = cls[engine() % 7];
    const auto selector = static_cast<std::int64_t>(1 + engine() % 7);
    const double mub = i % 3 == 2 ? 0.5 * static_cast<double>(n) * uniform(engine) : 0.0;
    std::vector<double> fsig(static_cast<std::size_t>(n) + 2), fbkg(fsig.size());
    for (std::int64_t k = 1; k <= n; ++k) fsig[static_cast<std::size_t>(k)] = uniform(engine);
    std::sort(fsig.begin() + 1, fsig.end() - 1);
    fsig.back() = 1;
    for (std::size_t k = 0; k < fsig.size(); ++k) fbkg[k] = fsig[k] * fsig[k];
    std::int64_t iflag = 0;
    const double limit = uplim::UpperLim(cl, selector, n, fsig.data(), mub, fbkg.data(), iflag);
    const double total = limit + mub;
    uplim::LimitRequest request;
    request.cl = cl;
    request.min_width = uplim::kMinWidths[selector - 1];
    request.fractions = std::span<const double>(fsig.data() + 1, static_cast<std::size_t>(n));
    request.background_mean = mub;
    if (mub != 0) {
      request.background_fractions =
          std::span<const double>(fbkg.data() + 1, static_cast<std::size_t>(n));
    }
    const double core = uplim::upper_limit(own, request).limit;
    std::printf("%d %" PRId64 " %a %a %" PRId64 " %a %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64
                " %a %a %a\n",
                i, n, mub, cl, selector, limit, iflag, uplim::upperlimcom.Endpoints[1],
                uplim::upperlimcom.Endpoints[2], uplim::fupcom.mmax,
                own.cmax_threshold(cl, selector, total), other.cmax_threshold(cl, selector, total),
                core);
  }
  return 0;
}
