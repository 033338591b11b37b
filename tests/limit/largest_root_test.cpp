// The largest-root check on objectives with known jumps: where the largest
// sign change from <= 0 to > 0 lies is fixed by construction.
#include "limit/largest_root.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using uplim::detail::largest_root;

constexpr double kEps = 9.999999747378752e-05;

// Increasing with slope 1 inside each piece between cuts, plus a step at each
// cut (taken by means above it). The value at a cut itself is the lower
// piece's.
struct Stepped {
  double base;                                   // value at mu = 0
  std::vector<std::pair<double, double>> steps;  // (cut, step)
  double operator()(double mu) const {
    double v = base + mu;
    for (auto [cut, step] : steps) {
      if (mu > cut) v += step;
    }
    return v;
  }
};

struct Case {
  std::string name;
  Stepped objective;
  std::vector<double> cuts;
  double plain_root;
  double plain_accuracy;
  double expected_root;
  bool moved;
  int evaluations;  // direct ones, the root finder's not counted
};

TEST(LargestRoot, FindsTheLargestSignChangeAtTheCuts) {
  const double lower = 1, upper = 100;
  const std::vector<Case> cases = {
      // fup = mu - 10: one root, no cut above it.
      {"no cut above the root", {-10, {}}, {5}, 10, 1e-3, 10, false, 0},
      // Positive on both sides of the cut: the root stands after two looks.
      {"positive at both sides of a cut", {-10, {{54.5, -20}}}, {54.5}, 10, 1e-3, 10, false, 2},
      // Drops below 0 above 54.5 and rises through 0 again at 60.
      {"fall at the cut, rise above", {-40, {{54.5, -20}}}, {54.5}, 40, 1e-3, 60, true, 1},
      // Below 0 up to the cut, above 0 just above it: the jump is the root.
      {"rise at the cut", {-60, {{54.5, 10}}}, {12, 54.5}, 20, 1e-3, 54.5, true, 2},
      // The plain search converged on that jump from below.
      {"rise at the cut, found from below",
       {-54.6, {{54.5, 10}}},
       {54.5},
       54.499,
       5e-3,
       54.499,
       false,
       2},
      // Falls at both cuts; the rise above the higher one is the largest root.
      {"two cuts, rise in the top piece",
       {-5, {{12, -10}, {54.5, -50}}},
       {12, 54.5},
       5,
       1e-3,
       65,
       true,
       1},
      // A fall and rise above 12, none above 54.5.
      {"two cuts, rise in the middle piece",
       {-5, {{12, -10}, {54.5, -1}}},
       {12, 54.5},
       5,
       1e-3,
       15,
       true,
       3},
      // Cuts at or above the top of the bracket, or below the root, are not looked at.
      {"cuts outside", {-10, {{100, -500}, {3, -1}}}, {3, 100, 150}, 10, 1e-3, 10, false, 0},
  };
  for (const Case& c : cases) {
    int calls = 0;
    auto objective = [&](const double& mu, const std::int64_t&) {
      ++calls;
      return c.objective(mu);
    };
    const auto r = largest_root(objective, lower, upper, c.plain_root, c.plain_accuracy,
                                std::span(c.cuts), kEps, 500);
    EXPECT_NEAR(r.root, c.expected_root, kEps * (c.expected_root + 1)) << c.name;
    EXPECT_EQ(r.moved, c.moved) << c.name;
    EXPECT_FALSE(r.search_failed) << c.name;
    EXPECT_EQ(r.evaluations, c.evaluations) << c.name;
    if (!c.moved) {
      EXPECT_EQ(calls, c.evaluations) << c.name;
    }
    if (c.moved) {
      // Nothing above the returned root is at or below 0.
      for (double mu = r.root + 2 * kEps * (r.root + 1); mu < upper; mu += 0.25) {
        EXPECT_GT(c.objective(mu), 0) << c.name << " at " << mu;
      }
    }
  }
}

TEST(LargestRoot, AFailedSearchAboveACutKeepsThePlainRoot) {
  // Below 0 just above the cut, and the root finder allowed no calls.
  const Stepped f{-40, {{54.5, -20}}};
  auto objective = [&](const double& mu, const std::int64_t&) { return f(mu); };
  const std::vector<double> cuts{54.5};
  const auto r = largest_root(objective, 1.0, 100.0, 40.0, 1e-3, std::span(cuts), kEps, 0);
  EXPECT_TRUE(r.search_failed);
  EXPECT_EQ(r.failure, uplim::detail::RootFailure::too_many_calls);
  EXPECT_FALSE(r.moved);
  EXPECT_EQ(r.root, 40.0);
}

}  // namespace
