#include "first_estimate.hpp"

#include <cmath>

#include "core/warnings.hpp"
#include "limit/status_words.hpp"

namespace uplim::detail {
namespace {

// The single-precision value of 0.0001, the relative tolerance of the search.
constexpr double kEps = 9.999999747378752e-05;
// Start value of each pass's smallest estimate.
constexpr double kNoEstimate = 1e10;
constexpr int kMaxPasses = 5;

}  // namespace

FirstEstimate first_estimate(SearchState& c, const double& CL, const std::int64_t& If,
                             const std::int64_t& N, const double fmin[], std::int64_t& Iflag) {
  FirstEstimate result;
  double mu = static_cast<double>(N);
  for (int pass = 1;; ++pass) {
    // Below the mean cut the large-mean relation does not apply.
    if (mu < c.mucutf) return result;
    const double T = cmax_threshold(c.tables.thresholds(), CL, If, mu);
    double E = kNoEstimate;
    for (std::int64_t m = 0; m <= N; ++m) {
      if (!(c.f[m] > fmin[If])) continue;
      const double y = y_vs_clf(c.tables.deviation_relation(), T, c.f[m], c.status);
      if (c.status > kLastDeviationForm) {
        if (Warnings* w = active_warnings()) w->estimate_refused(c.status);
        return result;
      }
      Iflag |= kEstimateStatusUnit * c.status;
      // The expected count t of the interval for which t - m = |y| sqrt(t).
      const double y2 = y * y;
      const double t =
          (std::sqrt((4 * static_cast<double>(m) + y2) * y2) + y2) * 0.5 + static_cast<double>(m);
      const double estimate = t / c.f[m];
      if (estimate < E) {  // ties keep the smaller m
        E = estimate;
        result.best_status = c.status;
        c.mmax = m;
        result.width = c.f[m];
        result.y = y;
      }
    }
    if (pass > 1 && std::fabs(mu - E) / E < kEps) {
      result.converged = true;
      result.total_mean = E;
      return result;
    }
    mu = E;
    if (pass == kMaxPasses) {
      Iflag += kEstimateNotConverged;
      return result;
    }
  }
}

}  // namespace uplim::detail
