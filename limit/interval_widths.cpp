// The widest-interval kernel. A plain running maximum over i is a reduction
// that the compiler may not vectorise without relaxed floating-point rules, so
// the loop keeps one running maximum per slot of a small tile: the loop over
// the slots is element-wise and vectorises with the build's own flags (SSE2,
// two doubles at a time). Each pass feeds two consecutive tiles of differences
// into the slots, which halves the stores of the slots.
//
// The result is the plain loop's bit for bit. A maximum does not depend on the
// order in which it is taken, as long as every comparison is (w > f) ? w : f
// with the running maximum f as the second operand: a NaN difference then never
// replaces f, f never becomes a NaN, and since f starts at +0 and only a
// strictly larger value replaces it, -0 never enters. Every slot therefore
// holds the maximum of +0 and its share of the differences that are numbers,
// and combining the slots the same way gives the maximum of them all, whose
// bit pattern is unique.
//
// The two kernels are also compiled for AVX2 (four doubles at a time) and the
// faster version is chosen when the program starts, on processors that have
// it. Subtraction, multiplication, addition and the comparison are the same
// correctly rounded operations in both, and products are never fused, so
// both versions return the same bits.
#include "uplim/interval_widths.hpp"

namespace uplim {
namespace {

constexpr std::int64_t kSlots = 16;
constexpr std::int64_t kPass = 2 * kSlots;  // differences taken per pass over the slots
// Below this many differences, setting up and combining the slots costs more
// than the plain loop.
constexpr std::int64_t kTiledFrom = 4 * kPass;

inline double larger(double w, double f) {
  return (w > f) ? w : f;
}

// Largest gap(i) for i = 0..count-1, or 0; gap must be cheap and side-effect free.
// Always inlined, so that each compiled version of a kernel has its own loop.
template <class Gap>
[[gnu::always_inline]] inline double running_maximum(std::int64_t count, const Gap& gap) {
  double f = 0;
  std::int64_t i = 0;
  if (count >= kTiledFrom) {
    double slot[kSlots] = {};
    for (; i + kPass <= count; i += kPass) {
      for (std::int64_t j = 0; j < kSlots; ++j) {
        slot[j] = larger(gap(i + j), larger(gap(i + kSlots + j), slot[j]));
      }
    }
    for (std::int64_t half = kSlots / 2; half >= 1; half /= 2) {
      for (std::int64_t j = 0; j < half; ++j) slot[j] = larger(slot[j + half], slot[j]);
    }
    f = slot[0];
  }
  for (; i < count; ++i) f = larger(gap(i), f);
  return f;
}

}  // namespace

// ThreadSanitizer instruments the resolver that picks a clone, which runs
// before the sanitizer's runtime is ready: one version only in that build.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define UPLIM_WIDTHS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define UPLIM_WIDTHS_CLONES
#endif

UPLIM_WIDTHS_CLONES
double widest_interval(const double x[], std::int64_t n, std::int64_t m) noexcept {
  const double* lo = x;
  const double* hi = x + m + 1;
  return running_maximum(n - m + 1, [lo, hi](std::int64_t i) { return hi[i] - lo[i]; });
}

void interval_widths(const double x[], std::int64_t n, double f[]) noexcept {
  for (std::int64_t m = 0; m <= n; ++m) f[m] = widest_interval(x, n, m);
}

UPLIM_WIDTHS_CLONES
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
