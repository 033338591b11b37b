/*
 * Takes each difference afresh for each m, (n + 1)(n + 2) / 2 in all, reading n + 2 positions and
 * filling n + 1 results.
 */
#include "plain_widths.hpp"

namespace uplim::bench {

void plain_widths(const double* x, std::int64_t n, double* f) {
  for (std::int64_t m = 0; m <= n; ++m) {
    // Starting at 0 loses nothing while x ascends, since no difference is then negative.
    double w_max = 0;
    for (std::int64_t i = 0; i <= n - m; ++i) {
      const double w = x[i + m + 1] - x[i];
      w_max = (w > w_max) ? w : w_max;
    }
    f[m] = w_max;
  }
}

void plain_mixed_widths(const double* sig, const double* bkg, double share, std::int64_t n,
                        double* f) {
  const double rest = 1 - share;
  for (std::int64_t m = 0; m <= n; ++m) {
    double w_max = 0;
    for (std::int64_t i = 0; i <= n - m; ++i) {
      const double w = (bkg[i + m + 1] - bkg[i]) * share + rest * (sig[i + m + 1] - sig[i]);
      w_max = (w > w_max) ? w : w_max;
    }
    f[m] = w_max;
  }
}

}  // namespace uplim::bench
