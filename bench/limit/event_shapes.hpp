// Event sets of the shapes the widths kernels are measured on: x[0] = 0,
// x[n+1] = 1 and n sorted events between.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace uplim::bench {

enum class Shape { uniform, clustered, tied, dense_plus_sparse, equally_spaced };

inline const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::uniform:
      return "uniform";
    case Shape::clustered:
      return "clustered";
    case Shape::tied:
      return "tied";
    case Shape::dense_plus_sparse:
      return "dense+sparse";
    case Shape::equally_spaced:
      return "equally_spaced";
  }
  return "";
}

/// n + 2 uniform values, sorted: the ends are the smallest and the largest
/// draw (set them to 0 and 1 where the caller does not).
inline std::vector<double> sorted_uniform(std::int64_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> x(n + 2);
  for (auto& v : x) v = u(rng);
  std::sort(x.begin(), x.end());
  return x;
}

inline std::vector<double> event_set(Shape shape, std::int64_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> x(n + 2);
  for (std::int64_t i = 1; i <= n; ++i) {
    switch (shape) {
      case Shape::uniform:
        x[i] = u(rng);
        break;
      case Shape::clustered: {
        // Ten narrow clusters on a thin uniform floor.
        const double centre = 0.05 + 0.1 * static_cast<double>(rng() % 10);
        x[i] = (i % 10 == 0) ? u(rng) : std::clamp(centre + 0.004 * (u(rng) - 0.5), 0.0, 1.0);
        break;
      }
      case Shape::tied:
        x[i] = std::floor(u(rng) * 200) / 200;
        break;  // 200 distinct values
      case Shape::dense_plus_sparse:
        x[i] = (i % 4 == 0) ? u(rng) : 0.3 + 0.05 * u(rng);
        break;
      case Shape::equally_spaced:
        x[i] = static_cast<double>(i) / static_cast<double>(n + 1);
        break;
    }
  }
  std::sort(x.begin() + 1, x.end() - 1);
  x[0] = 0;
  x[n + 1] = 1;
  return x;
}

}  // namespace uplim::bench
