#include "limit_search.hpp"

#include <cmath>

#include "core/warnings.hpp"
#include "limit/status_words.hpp"

namespace uplim::detail {
namespace {

// The single-precision value of 0.0001, the relative tolerance of the search.
constexpr double kEps = 9.999999747378752e-05;
// Counted function calls allowed to one root search.
constexpr std::int32_t kMaxCalls = 500;
constexpr double kScanStep = 0.01;
constexpr int kMaxScanSteps = 300;
constexpr std::int64_t kMaxFurtherRoots = 3;
constexpr std::int64_t kFirstCall = 1;

}  // namespace

RootSearch root_search(SearchState& c, const double& CL, const std::int64_t& If,
                       const std::int64_t& N, const double& mub, std::int64_t& Iflag) {
  c.N = N;
  c.CL = CL;
  c.If = If;
  // Far above any limit that N events allow.
  const double B = std::sqrt(static_cast<double>(N)) * 4 + static_cast<double>(N) + 5;
  // The limit for zero events is the smallest a total mean can be; a background
  // mean that is not a number fails the comparison and is passed over.
  const double zero_event_limit = std::log(1 / (1 - CL));
  const double A = (mub > zero_event_limit) ? mub : zero_event_limit;

  const auto fup = [&c](const double& mu, const std::int64_t& I) { return objective(c, mu, I); };
  RootSearch result;
  if (mub > 0 && fup(A, kFirstCall) > 0) {
    result.zero_limit = true;
    Iflag += kZeroLimit;
    return result;
  }
  double R;
  report_root_failure(find_root(A, B, result.total_mean, R, kEps, kMaxCalls, fup));
  if (R < 0 || c.status > kLastUsableStatus) Iflag += kSearchFailed;
  return result;
}

FurtherRoots scan_further_roots(SearchState& c, const double& CL, const double& X0) {
  const auto fup = [&c](const double& mu, const std::int64_t& I) { return objective(c, mu, I); };
  FurtherRoots result;
  const double scan_top = 15 * CL - 1.5;
  const double H = (scan_top > 12) ? scan_top : 12;
  if (!(X0 > 2.5 && X0 < H)) return result;

  double a = (X0 - 1.5 < 2.5) ? X0 - 1.5 : 2.5;
  double p = a;  // a running sum, as the steps are taken
  double Fa = fup(a, kFirstCall);
  for (int step = 0; step < kMaxScanSteps; ++step) {
    p = p + kScanStep;
    const double Fp = fup(p, kFirstCall);
    if (Fa * Fp < 0) {
      std::int64_t k = result.found + 1;
      double R;  // the accuracy of a further root is not needed
      report_root_failure(find_root(a, p, result.roots[k], R, kEps, kMaxCalls, fup));
      a = p;
      Fa = Fp;
      result.found = k;
      if (result.found == kMaxFurtherRoots) break;
    }
  }
  return result;
}

}  // namespace uplim::detail
