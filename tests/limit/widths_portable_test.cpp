// The widths search compiled with the build's own flags, as the portable
// version of the kernels is (the library chooses its AVX2 version on a
// processor that has it, and the kernel tests then run that one): every m
// against the plain loops, bit for bit, on the ordered shapes where the
// chunks of m, their inner chunks and the searches by bounds all run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "limit/widths_search.hpp"

namespace {

using namespace uplim::detail;

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// f(0..n) through the sequence of m, as the kernels run it, with the gaps
// that gaps_for(m, levels) makes.
template <class MakeGaps>
std::vector<double> widths_in_turn(const MakeGaps& gaps_for, std::int64_t n) {
  std::vector<std::int64_t> listed(list_capacity(n)), inner(list_capacity(n)),
      subtiles(list_capacity(n));
  WidthsSequence sequence(listed, inner, subtiles);
  std::vector<double> f(n + 1);
  for (std::int64_t m = 0; m <= n; ++m) f[m] = sequence.next(gaps_for, m, n, -1);
  return f;
}

std::vector<double> sorted_events(std::int64_t n, int shape, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> x(n + 2);
  for (std::int64_t i = 1; i <= n; ++i) {
    const double v = u(rng);
    switch (shape) {
      case 0:  // uniform
        x[i] = v;
        break;
      case 1:  // clustered
        x[i] = (i % 5 == 0) ? v : 0.2 + 0.01 * v + 0.5 * static_cast<double>(i % 2);
        break;
      case 2:  // 150 distinct values
        x[i] = static_cast<double>(static_cast<int>(v * 150)) / 150;
        break;
      default:  // in the lower half: the widest intervals reach the end
        x[i] = 0.5 * v;
        break;
    }
  }
  std::sort(x.begin() + 1, x.end() - 1);
  x[0] = 0;
  x[n + 1] = 1;
  return x;
}

TEST(PortableWidths, PlainAndMixedMatchThePlainLoopsAtEveryM) {
  std::mt19937_64 rng(23);
  const std::int64_t n = 9000;
  for (int shape = 0; shape < 4; ++shape) {
    const std::vector<double> x = sorted_events(n, shape, rng);
    const std::vector<double> b = sorted_events(n, (shape + 1) % 4, rng);
    std::vector<double> storage, storage_b;
    StridedRows rows[kLevels], rows_b[kLevels];
    build_strided(x.data(), n + 2, storage, 0, rows);
    build_strided(b.data(), n + 2, storage_b, 0, rows_b);
    const double* sig = x.data();
    const double* bkg = b.data();
    const std::vector<double> plain = widths_in_turn(
        [&](std::int64_t m, int levels) {
          return PlainGaps{sig, sig + m + 1, rows_for_gap(rows, m + 1, levels)};
        },
        n);
    const double s = 0.3, rest = 1 - s;
    const std::vector<double> mixed = widths_in_turn(
        [&](std::int64_t m, int levels) {
          return MixedGaps{sig,
                           sig + m + 1,
                           bkg,
                           bkg + m + 1,
                           s,
                           rest,
                           rows_for_gap(rows, m + 1, levels),
                           rows_for_gap(rows_b, m + 1, levels)};
        },
        n);
    for (std::int64_t m = 0; m <= n; ++m) {
      double f = 0, g = 0;
      for (std::int64_t i = 0; i <= n - m; ++i) {
        const double w = sig[i + m + 1] - sig[i];
        if (w > f) f = w;
        const double v = (bkg[i + m + 1] - bkg[i]) * s + rest * (sig[i + m + 1] - sig[i]);
        if (v > g) g = v;
      }
      ASSERT_EQ(bits(plain[m]), bits(f)) << "shape " << shape << ", m " << m;
      ASSERT_EQ(bits(mixed[m]), bits(g)) << "shape " << shape << ", m " << m << ", mixed";
    }
  }
}

}  // namespace
