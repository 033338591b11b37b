// An independent, deliberately plain simulation of the widest-interval counts
// for the tests: n from Poisson(mu) by inversion, n uniforms from the standard
// library's Mersenne twister, a sort, and a double loop over windows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace uplim::tablegen::testing {

class BruteForceIntervals {
 public:
  BruteForceIntervals(double mu, std::uint64_t seed) : mu_(mu), rng_(seed) {}

  /// X_m = mu * f(m) for m = 0..mmax of one new experiment (f(m) = 1 for m >= n).
  std::vector<double> next(int mmax) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Poisson by inversion of the distribution function.
    const double u = uniform(rng_);
    std::int64_t n = 0;
    double p = std::exp(-mu_), cumulative = p;
    while (u > cumulative && p > 0) {
      ++n;
      p *= mu_ / static_cast<double>(n);
      cumulative += p;
    }
    std::vector<double> points{0.0, 1.0};
    for (std::int64_t i = 0; i < n; ++i) points.push_back(uniform(rng_));
    std::sort(points.begin(), points.end());  // points[0] = 0, points[n+1] = 1
    std::vector<double> x(static_cast<std::size_t>(mmax) + 1, mu_);
    for (int m = 0; m <= mmax && m < n; ++m) {
      double widest = 0;
      for (std::int64_t i = 0; i + m + 1 <= n + 1; ++i) {
        widest = std::max(widest, points[static_cast<std::size_t>(i + m + 1)] -
                                      points[static_cast<std::size_t>(i)]);
      }
      x[static_cast<std::size_t>(m)] = mu_ * widest;
    }
    return x;
  }

 private:
  double mu_;
  std::mt19937_64 rng_;
};

}  // namespace uplim::tablegen::testing
