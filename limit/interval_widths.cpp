// The widest-interval kernel. A plain running maximum over i is a reduction
// that the compiler may not vectorise without relaxed floating-point rules, so
// the loop keeps one running maximum per position of a small tile: the inner
// loop over the tile is then element-wise and vectorises with the build's own
// flags (SSE2, two doubles at a time). Each tile slot sees a subset of the
// differences and keeps its maximum with the same comparison as the plain
// loop; the slots are combined with that comparison again. A maximum does not
// depend on the order in which it is taken: all slots start at +0, only a
// strictly larger value replaces a slot, and a NaN never does, so the result is
// the plain loop's bit for bit (equal candidates are equal bit patterns, since
// -0 can never replace +0).
#include "uplim/interval_widths.hpp"

namespace uplim {
namespace {

// 64 slots keep the dependency chains of the running maxima short enough to
// hide their latency and still fit in a few cache lines.
constexpr std::int64_t kTile = 64;

inline double larger(double w, double f) { return (w > f) ? w : f; }

// Largest gap(i) for i = 0..count-1, or 0; gap must be cheap and side-effect free.
template <class Gap>
inline double running_maximum(std::int64_t count, const Gap& gap) {
  double slot[kTile] = {};
  std::int64_t i = 0;
  for (; i + kTile <= count; i += kTile) {
    for (std::int64_t j = 0; j < kTile; ++j) slot[j] = larger(gap(i + j), slot[j]);
  }
  double f = 0;
  for (std::int64_t j = 0; j < kTile; ++j) f = larger(slot[j], f);
  for (; i < count; ++i) f = larger(gap(i), f);
  return f;
}

}  // namespace

double widest_interval(const double x[], std::int64_t n, std::int64_t m) noexcept {
  const double* lo = x;
  const double* hi = x + m + 1;
  return running_maximum(n - m + 1, [lo, hi](std::int64_t i) { return hi[i] - lo[i]; });
}

void interval_widths(const double x[], std::int64_t n, double f[]) noexcept {
  for (std::int64_t m = 0; m <= n; ++m) f[m] = widest_interval(x, n, m);
}

double widest_mixed_interval(const double sig[], const double bkg[], double s, std::int64_t n,
                             std::int64_t m) noexcept {
  const double rest = 1 - s;
  const double* sig_hi = sig + m + 1;
  const double* bkg_hi = bkg + m + 1;
  return running_maximum(n - m + 1, [=](std::int64_t i) {
    return (bkg_hi[i] - bkg[i]) * s + rest * (sig_hi[i] - sig[i]);
  });
}

}  // namespace uplim
