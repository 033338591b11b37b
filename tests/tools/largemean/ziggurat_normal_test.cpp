// The ziggurat sampler against the normal law: moments and probabilities of
// intervals in the body, across layer edges and beyond the base layer.
#include "largemean/ziggurat_normal.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace uplim::tablegen::largemean {
namespace {

double normal_cdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

TEST(ZigguratNormal, FollowsTheNormalLaw) {
  const int n = 2000000;
  Stream s(StreamKey{5, kTest, 1, 0});
  const auto& normal = ziggurat_normal();
  const double cuts[] = {-3.6, -2.0, -0.7, 0.0, 0.3, 1.5, 3.0, 3.6};  // 3.44: the base layer's edge
  int below[std::size(cuts)] = {};
  double sum = 0, sum2 = 0, sum4 = 0;
  for (int i = 0; i < n; ++i) {
    const double x = normal(s);
    sum += x;
    sum2 += x * x;
    sum4 += x * x * x * x;
    for (std::size_t c = 0; c < std::size(cuts); ++c) below[c] += x < cuts[c];
  }
  EXPECT_NEAR(sum / n, 0, 4 / std::sqrt(n));
  EXPECT_NEAR(sum2 / n, 1, 4 * std::sqrt(2.0 / n));
  EXPECT_NEAR(sum4 / n, 3, 4 * std::sqrt(96.0 / n));
  for (std::size_t c = 0; c < std::size(cuts); ++c) {
    const double p = normal_cdf(cuts[c]);
    EXPECT_NEAR(static_cast<double>(below[c]) / n, p, 4 * std::sqrt(p * (1 - p) / n)) << cuts[c];
  }
}

}  // namespace
}  // namespace uplim::tablegen::largemean
