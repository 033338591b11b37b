// RZERO: the worked examples, both failures and their messages, the
// degenerate intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "capture_stdout.hpp"
#include "uplim/faithful/numerics.hpp"

namespace {

constexpr double kEps = 9.999999747378752e-05;  // single-precision value of 1e-4
const char* const kTooManyCalls = " ***** Modified RZERO ... TOO MANY FUNCTION CALLS\n";
const char* const kSameSign = " ***** Modified RZERO ... F(A) AND F(B) HAVE THE SAME SIGN\n";

struct Call {
  double x;
  std::int64_t i;
};

// A function of one variable that records every call made to it.
template <class Math>
struct Recorded {
  Math math;
  std::vector<Call> calls;
  double operator()(const double& x, const std::int64_t& i) {
    calls.push_back({x, i});
    return math(x);
  }
};
template <class Math>
Recorded(Math) -> Recorded<Math>;

struct Outcome {
  double result, x0, r;
  std::vector<Call> calls;
  std::string printed;
};

template <class Math>
Outcome solve(double a, double b, std::int32_t max_calls, Math math, double eps = kEps) {
  Recorded<Math> f{math, {}};
  Outcome o{};
  o.printed = captured_stdout([&] { o.result = uplim::RZERO(a, b, o.x0, o.r, eps, max_calls, f); });
  o.calls = f.calls;
  return o;
}

auto square_minus_two = [](double x) { return x * x - 2; };

TEST(RootFinder, SquareRootOfTwoInSevenCallsEitherWayRound) {
  for (bool reversed : {false, true}) {
    const Outcome o =
        reversed ? solve(2, 0, 500, square_minus_two) : solve(0, 2, 500, square_minus_two);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(o.result, o.x0);
    EXPECT_LE(std::abs(o.x0 - std::sqrt(2.0L)), o.r);
    EXPECT_EQ(o.r, kEps * (o.x0 + 1));
    ASSERT_EQ(o.calls.size(), 7u);
    EXPECT_EQ(o.calls.front().i, 1);
    EXPECT_EQ(o.calls.front().x, 0.0);  // the lower end comes first either way
    EXPECT_EQ(o.calls[1].x, 2.0);
    for (std::size_t k = 1; k + 1 < o.calls.size(); ++k) EXPECT_EQ(o.calls[k].i, 2);
    EXPECT_EQ(o.calls.back().i, 3);
    EXPECT_EQ(o.calls.back().x, o.x0);
  }
  const Outcome forward = solve(0, 2, 500, square_minus_two);
  const Outcome backward = solve(2, 0, 500, square_minus_two);
  EXPECT_EQ(forward.x0, backward.x0);
  EXPECT_EQ(forward.r, backward.r);
}

TEST(RootFinder, TooManyCallsFailsWithTheBracketAtThatMoment) {
  const Outcome o = solve(0, 100, 3, [](double x) { return std::tanh(x - 37.3); });
  EXPECT_EQ(o.printed, kTooManyCalls);
  EXPECT_EQ(o.x0, 0.0);
  EXPECT_EQ(o.result, 0.0);
  ASSERT_EQ(o.calls.size(), 6u);
  for (const Call& c : o.calls) EXPECT_NE(c.i, 3);
  // The bracket holds every evaluation but the one that broke the limit:
  // tanh(X - 37.3) is increasing, so the bracket runs from the largest point
  // below the zero to the smallest point at or above it.
  double xa = -INFINITY, xb = INFINITY;
  for (std::size_t k = 0; k + 1 < o.calls.size(); ++k) {
    const double x = o.calls[k].x;
    if (std::tanh(x - 37.3) < 0) {
      xa = std::max(xa, x);
    } else {
      xb = std::min(xb, x);
    }
  }
  EXPECT_EQ(o.r, -0.5 * std::abs(xb - xa));
  EXPECT_LT(o.r, 0);
}

TEST(RootFinder, SameSignAtBothEndsFailsAfterTheTwoStartingCalls) {
  auto positive = [](double x) { return x * x + 1; };
  const Outcome o = solve(3, 1, 500, positive);
  EXPECT_EQ(o.printed, kSameSign);
  EXPECT_EQ(o.x0, 0.0);
  EXPECT_EQ(o.r, -4.0);  // -2 (XB - XA)
  ASSERT_EQ(o.calls.size(), 2u);
  EXPECT_EQ(o.calls[0].i, 1);
  EXPECT_EQ(o.calls[1].i, 2);

  // With A = B the same R is a negative zero, which is not below 0.
  const Outcome point = solve(1, 1, 500, positive);
  EXPECT_EQ(point.printed, kSameSign);
  EXPECT_EQ(point.r, 0.0);
  EXPECT_TRUE(std::signbit(point.r));
  EXPECT_FALSE(point.r < 0);
}

TEST(RootFinder, ZeroAtAnEndIsNotAFailure) {
  for (double end : {0.0, 2.0}) {
    auto f = [end](double x) { return x - end; };
    const Outcome o = solve(0, 2, 500, f);
    EXPECT_EQ(o.printed, "") << end;
    EXPECT_GT(o.r, 0);
    EXPECT_LE(std::abs(o.x0 - end), o.r) << end;
    EXPECT_EQ(o.calls.back().i, 3);
  }
}

TEST(RootFinder, IntervalNarrowerThanTheToleranceReturnsItsMidpoint) {
  const double a = 1, b = 1 + 1e-4;  // XB - XA = 1e-4 <= 2 EPS (|X| + 1)
  const Outcome o = solve(a, b, 500, [](double x) { return x - 1.00005; });
  const double mid = 0.5 * (a + b);
  EXPECT_EQ(o.printed, "");
  EXPECT_EQ(o.x0, mid);
  EXPECT_EQ(o.r, kEps * (mid + 1));
  ASSERT_EQ(o.calls.size(), 3u);
  EXPECT_EQ(o.calls[0].i, 1);
  EXPECT_EQ(o.calls[1].i, 2);
  EXPECT_EQ(o.calls[2].i, 3);
  EXPECT_EQ(o.calls[2].x, mid);
}

TEST(RootFinder, ExactZeroAtTheClosingTestEndsAtOnce) {
  // For a straight line the interpolation lands on the zero 1.25 itself; the
  // closing test finds F = 0 there and makes no step beside it.
  const Outcome o = solve(0, 2, 500, [](double x) { return x - 1.25; });
  EXPECT_EQ(o.printed, "");
  EXPECT_EQ(o.x0, 1.25);
  EXPECT_EQ(o.r, kEps * 2.25);
  const std::vector<double> xs = {0, 2, 1, 1.25, 1.25, 1.25};
  const std::vector<std::int64_t> is = {1, 2, 2, 2, 2, 3};
  ASSERT_EQ(o.calls.size(), xs.size());
  for (std::size_t k = 0; k < xs.size(); ++k) {
    EXPECT_EQ(o.calls[k].x, xs[k]) << k;
    EXPECT_EQ(o.calls[k].i, is[k]) << k;
  }
}

TEST(RootFinder, ZerosOfSeveralFunctionsWithinTheirAccuracyEstimate) {
  struct Case {
    const char* name;
    double (*f)(double);
    double a, b, zero;
  };
  const Case cases[] = {
      {"cos", [](double x) { return std::cos(x); }, 0, 3, 1.5707963267948966},
      {"cube", [](double x) { return x * x * x - 10; }, -5, 5, 2.154434690031884},
      {"step-like", [](double x) { return std::tanh(50 * (x - 0.3)); }, -1, 4, 0.3},
      {"exp", [](double x) { return std::exp(x) - 1e3; }, 0, 20, 6.907755278982137},
      {"flat", [](double x) { return std::pow(x - 1.25, 3.0); }, 0, 2, 1.25},
  };
  for (const Case& c : cases) {
    const Outcome o = solve(c.a, c.b, 500, c.f);
    EXPECT_EQ(o.printed, "") << c.name;
    EXPECT_EQ(o.r, kEps * (std::abs(o.x0) + 1)) << c.name;
    EXPECT_LE(std::abs(o.x0 - c.zero), o.r) << c.name;
    EXPECT_EQ(o.calls.back().i, 3) << c.name;
  }
}

}  // namespace
