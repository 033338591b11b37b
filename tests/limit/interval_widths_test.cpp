// The vectorised widths kernel against the plain loops it replaces, bit for
// bit, on data with ties, signed zeros and differences that are not numbers.
#include "uplim/interval_widths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

double plain_widest(const std::vector<double>& x, std::int64_t n, std::int64_t m) {
  double f = 0;
  for (std::int64_t i = 0; i <= n - m; ++i) {
    const double w = x[i + m + 1] - x[i];
    if (w > f) f = w;
  }
  return f;
}

double plain_widest_mixed(const std::vector<double>& sig, const std::vector<double>& bkg, double s,
                          std::int64_t n, std::int64_t m) {
  double f = 0;
  for (std::int64_t i = 0; i <= n - m; ++i) {
    const double b = (bkg[i + m + 1] - bkg[i]) * s;
    const double g = (1 - s) * (sig[i + m + 1] - sig[i]);
    const double w = b + g;
    if (w > f) f = w;
  }
  return f;
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Sorted uniform positions with the ends 0 and 1, then disturbed: repeated
// positions (equal widths), NaNs and signed zeros at random places.
std::vector<double> positions(std::int64_t n, std::mt19937_64& rng, bool disturb) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> x(n + 2);
  for (auto& v : x) v = u(rng);
  std::sort(x.begin(), x.end());
  x[0] = 0;
  x[n + 1] = 1;
  if (disturb && n > 2) {
    std::uniform_int_distribution<std::int64_t> at(1, n);
    for (int k = 0; k < 3; ++k) x[at(rng)] = kNaN;
    const std::int64_t dup = at(rng);
    x[dup] = x[dup - 1];
    x[at(rng)] = -0.0;
    // A run of equal positions gives many equal and zero widths.
    const std::int64_t run = at(rng);
    for (std::int64_t i = run; i <= n && i < run + 5; ++i) x[i] = 0.25;
  }
  return x;
}

// Sizes around the kernel's tile of 64 and its remainder loop.
const std::int64_t kSizes[] = {0, 1, 2, 3, 7, 62, 63, 64, 65, 127, 128, 129, 200, 517};

TEST(WidestInterval, MatchesThePlainLoopBitForBit) {
  std::mt19937_64 rng(12345);
  for (std::int64_t n : kSizes) {
    for (bool disturb : {false, true}) {
      const std::vector<double> x = positions(n, rng, disturb);
      std::vector<double> f(n + 1);
      uplim::interval_widths(x.data(), n, f.data());
      for (std::int64_t m = 0; m <= n; ++m) {
        const double expected = plain_widest(x, n, m);
        ASSERT_EQ(bits(uplim::widest_interval(x.data(), n, m)), bits(expected))
            << "n " << n << " m " << m << " disturbed " << disturb;
        ASSERT_EQ(bits(f[m]), bits(expected)) << "n " << n << " m " << m;
      }
    }
  }
}

TEST(WidestInterval, IgnoresNaNAndKeepsPositiveZero) {
  // Every difference is a NaN or a negative zero: the width stays +0.
  std::vector<double> x(130, -0.0);
  x[0] = 0;
  for (std::size_t i = 1; i < x.size(); i += 2) x[i] = kNaN;
  for (std::int64_t m : {0, 1, 64, 127}) {
    EXPECT_EQ(bits(uplim::widest_interval(x.data(), 128, m)), bits(0.0)) << m;
  }
  // A NaN in the last slot of a tile and in the remainder do not hide a larger
  // width elsewhere.
  std::vector<double> y(200);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i) / 199;
  y[64] = kNaN;
  y[198] = kNaN;
  y[100] = y[99] + 0.5;  // the widest gap, m = 0
  EXPECT_EQ(uplim::widest_interval(y.data(), 198, 0), y[100] - y[99]);
}

TEST(WidestInterval, OneEventAtX) {
  const double x[] = {0, 0.3, 1};
  EXPECT_EQ(uplim::widest_interval(x, 1, 0), 1 - 0.3);
  EXPECT_EQ(uplim::widest_interval(x, 1, 1), 1.0);
}

TEST(WidestMixedInterval, MatchesThePlainLoopBitForBit) {
  std::mt19937_64 rng(777);
  for (std::int64_t n : kSizes) {
    for (bool disturb : {false, true}) {
      const std::vector<double> sig = positions(n, rng, disturb);
      const std::vector<double> bkg = positions(n, rng, disturb);
      for (double s : {0.0, 0.3, 1.0, -0.5, kNaN}) {
        for (std::int64_t m = 0; m <= n; ++m) {
          ASSERT_EQ(bits(uplim::widest_mixed_interval(sig.data(), bkg.data(), s, n, m)),
                    bits(plain_widest_mixed(sig, bkg, s, n, m)))
              << "n " << n << " m " << m << " s " << s << " disturbed " << disturb;
        }
      }
    }
  }
}

}  // namespace
