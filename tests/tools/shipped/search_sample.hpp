// A sample of limit cases for the shipped tables: Poisson experiments at true
// means on both sides of the places where the objective jumps (12 and 54.5),
// signal only and with a known background, for several CL and If. The events
// come from a generator whose output the C++ standard fixes (mt19937_64 and
// the top 53 bits of each draw), so the same cases can be rebuilt anywhere.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace uplim::testing {

struct SampleCase {
  double true_mean;  // signal mean of the experiment
  double mub;        // known background mean, 0 for none
  double cl;
  std::int64_t selector;
  std::uint64_t experiment;
  std::vector<double> fsig;  // 0, the events, 1
  std::vector<double> fbkg;
};

inline double uniform_open(std::mt19937_64& engine) {
  return (static_cast<double>(engine() >> 11) + 0.5) * 0x1p-53;
}

// Ordered positions of a Poisson process of mean `mean` on [0, 1].
inline std::vector<double> poisson_positions(std::mt19937_64& engine, double mean) {
  std::vector<double> out;
  double p = 0;
  for (;;) {
    p += -std::log(uniform_open(engine));
    if (p > mean) return out;
    out.push_back(p / mean);
  }
}

inline std::vector<SampleCase> search_sample() {
  struct Point {
    double mu, mub;
    std::uint64_t experiments;
  };
  // More experiments just above the cut at 54.5, where the search used to
  // stop at a lower root in about one experiment in a hundred.
  const Point points[] = {{3, 0, 6},   {6, 0, 6},   {10, 0, 6},  {11.5, 0, 6}, {13, 0, 6},
                          {20, 0, 6},  {40, 0, 6},  {50, 0, 6},  {53, 0, 6},   {54, 0, 6},
                          {55, 0, 30}, {56, 0, 30}, {57, 0, 20}, {60, 0, 6},   {80, 0, 6},
                          {3, 2, 6},   {6, 2, 6},   {10, 2, 6},  {20, 2, 6},   {50, 2, 6},
                          {53, 2, 20}, {54, 2, 20}, {56, 2, 6},  {60, 2, 6},   {80, 2, 4}};
  const double cls[] = {0.8, 0.9, 0.95, 0.99};
  const std::int64_t selectors[] = {1, 4, 7};
  std::vector<SampleCase> cases;
  std::mt19937_64 engine(20261221);
  for (const Point& point : points) {
    const double mu = point.mu, mub = point.mub;
    {
      for (std::uint64_t j = 0; j < point.experiments; ++j) {
        std::vector<double> events = poisson_positions(engine, mu);
        // Background events with density 2u in the signal fraction u, at
        // background fraction u^2.
        for (double v : poisson_positions(engine, mub)) events.push_back(std::sqrt(v));
        std::sort(events.begin(), events.end());
        SampleCase c{mu, mub, 0, 0, j, {0}, {0}};
        for (double u : events) {
          c.fsig.push_back(u);
          c.fbkg.push_back(u * u);
        }
        c.fsig.push_back(1);
        c.fbkg.push_back(1);
        for (double cl : cls) {
          for (std::int64_t selector : selectors) {
            c.cl = cl;
            c.selector = selector;
            cases.push_back(c);
          }
        }
      }
    }
  }
  return cases;
}

}  // namespace uplim::testing
