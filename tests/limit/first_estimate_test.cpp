// The first estimate for 55 events or more without background. The fixture
// threshold tables for means above 54.5 set T(mu); the default y_vs_CLf table
// gives y close to -Phi^-1(T).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "limit_support.hpp"
#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

using uplim::fupcom;
using uplim::testing::TableSet;
using uplim::testing::TempDir;

// Events at i / (N + 1): every width f(m) is close to (m + 1) / (N + 1).
std::vector<double> evenly_spaced(std::int64_t N) {
  std::vector<double> fsig(N + 2);
  for (std::int64_t i = 0; i <= N + 1; ++i) fsig[i] = static_cast<double>(i) / (N + 1);
  return fsig;
}

// Threshold tables of the means above 54.5 that give T(mu) = threshold(mu).
TableSet with_large_mean_threshold(double (*threshold)(double mu), double large_mean_threshold) {
  TableSet tables;
  tables.cmaxf.value = [threshold](int, int, double mu) { return threshold(mu); };
  tables.cmaxf.coef_a = [large_mean_threshold](int, int) { return large_mean_threshold; };
  tables.cmaxf.coef_b = [](int, int) { return 0.0; };
  return tables;
}

struct Estimate {
  long double E = 1e10L;
  std::int64_t m = -1;
};

// The smallest t / f(m) for the threshold T, in long double, from the widths
// of a plain loop and the y that the table routine gives for them.
Estimate expected_estimate(const std::vector<double>& fsig, double T) {
  const std::int64_t N = static_cast<std::int64_t>(fsig.size()) - 2;
  Estimate best;
  for (std::int64_t m = 0; m <= N; ++m) {
    double f = 0;
    for (std::int64_t i = 0; i <= N - m; ++i) f = std::fmax(f, fsig[i + m + 1] - fsig[i]);
    std::int64_t status;
    const long double y = uplim::y_vs_CLf(T, f, status);
    EXPECT_EQ(status, 0);
    const long double t = m + (y * y + std::sqrt((4.0L * m + y * y) * y * y)) / 2;
    if (t / f < best.E) best = {t / f, m};
  }
  return best;
}

TEST(FirstEstimate, ConvergesAtPassTwoWithoutTheRootSearch) {
  TempDir dir;
  // A threshold that does not depend on the mean: the second pass repeats the
  // first exactly.
  with_large_mean_threshold([](double) { return 0.99; }, 0.99).write();
  std::vector<double> fsig = evenly_spaced(80);
  fupcom.ncalls = -17;  // fup resets or counts it at every evaluation
  fupcom.N = -1;        // stored only for the root search
  std::int64_t N = 80, Iflag = -1;
  double fbkg[82];
  const double ul = uplim::UpperLim(0.9, 1, N, fsig.data(), 0.0, fbkg, Iflag);

  const Estimate expected = expected_estimate(fsig, uplim::CMaxinf(0.9, 1, 80.0));
  ASSERT_GE(expected.E, 54.5L);
  EXPECT_NEAR(ul, static_cast<double>(expected.E), 1e-12 * ul);
  EXPECT_EQ(fupcom.mmax, expected.m);
  EXPECT_EQ(Iflag, 0);
  EXPECT_EQ(fupcom.ncalls, -17);
  EXPECT_EQ(fupcom.N, -1);
}

// The first estimate as a plain loop, in double precision and in the order
// of operations of the search: every pass calls the table routines for every
// interval. Returns whether it converged, with the result, the interval and
// the flags it sets.
struct PlainEstimate {
  bool converged = false;
  double E = 0;
  std::int64_t m = -1;
  std::int64_t iflag = 0;
};
PlainEstimate plain_first_estimate(const std::vector<double>& fsig, double CL, std::int64_t If) {
  const std::int64_t N = static_cast<std::int64_t>(fsig.size()) - 2;
  std::vector<double> f(N + 1);
  for (std::int64_t m = 0; m <= N; ++m) {
    for (std::int64_t i = 0; i <= N - m; ++i) f[m] = std::fmax(f[m], fsig[i + m + 1] - fsig[i]);
  }
  PlainEstimate out;
  std::int64_t best_status = 0;
  double mu = static_cast<double>(N);
  for (int pass = 1; pass <= 5; ++pass) {
    if (mu < 54.5) return out;  // below the mean cut: no estimate
    const double T = uplim::CMaxinf(CL, If, mu);
    double E = 1e10;
    for (std::int64_t m = 0; m <= N; ++m) {
      if (!(f[m] > uplim::fmin_by_selector[If])) continue;
      std::int64_t status = 0;
      const double y = uplim::y_vs_CLf(T, f[m], status);
      out.iflag |= 4 * status;
      const double y2 = y * y;
      const double t = (std::sqrt((4 * static_cast<double>(m) + y2) * y2) + y2) * 0.5 + m;
      if (t / f[m] < E) {
        E = t / f[m];
        out.m = m;
        best_status = status;
      }
    }
    if (pass > 1 && std::fabs(mu - E) / E < 9.999999747378752e-05) {
      out.converged = true;
      out.E = E;
      out.iflag += 16 * best_status;
      return out;
    }
    mu = E;
  }
  return out;
}

// Thresholds that change with the mean, so that every pass has its own, on
// events whose narrowest intervals lie below f = 0.01 (their y comes from the
// power law, status 1) and whose widest reach f = 1: UpperLim's result is the
// plain loop's estimate, bit for bit, with its interval and flags.
TEST(FirstEstimate, MatchesThePlainLoopBitForBit) {
  TempDir dir;
  with_large_mean_threshold([](double mu) { return 0.9 + 0.05 * mu / (mu + 400); }, 0.95).write();
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  int compared = 0;
  for (const std::int64_t N : {120, 400, 1500, 5000}) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<double> fsig(N + 2);
      for (std::int64_t i = 1; i <= N; ++i) {
        const double v = u(rng);
        fsig[i] = shape == 0 ? v : shape == 1 ? v * v : 0.4 + 0.2 * v;
      }
      std::sort(fsig.begin() + 1, fsig.end() - 1);
      fsig[0] = 0;
      fsig[N + 1] = 1;
      for (const std::int64_t If : {1, 4, 7}) {
        const PlainEstimate expected = plain_first_estimate(fsig, 0.9, If);
        // Estimates near a cut of the objective (54.5, and 1000, the last
        // tabulated mean of the fixture) are left to the root search.
        const auto near = [&](double cut) { return std::fabs(expected.E - cut) < 2e-3 * cut; };
        if (!expected.converged || near(54.5) || near(1000)) continue;
        std::int64_t n = N, Iflag = -1;
        std::vector<double> fbkg(N + 2);
        const double ul = uplim::UpperLim(0.9, If, n, fsig.data(), 0.0, fbkg.data(), Iflag);
        EXPECT_EQ(ul, expected.E) << "N " << N << ", shape " << shape << ", If " << If;
        EXPECT_EQ(fupcom.mmax, expected.m) << "N " << N << ", shape " << shape << ", If " << If;
        EXPECT_EQ(Iflag, expected.iflag) << "N " << N << ", shape " << shape << ", If " << If;
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 24);
}

TEST(FirstEstimate, AnEstimateBelowTheMeanCutLeavesItToTheRootSearch) {
  TempDir dir;
  with_large_mean_threshold([](double) { return 0.99; }, 0.99).write();
  // 55 events crowded near 0: the one wide gap gives an estimate far below
  // 54.5 at the first pass.
  std::vector<double> fsig(57);
  for (int i = 1; i <= 55; ++i) fsig[i] = 1e-4 * i;
  fsig[56] = 1;
  fupcom.ncalls = -17;
  std::int64_t N = 55, Iflag = -1;
  double fbkg[57];
  uplim::UpperLim(0.9, 1, N, fsig.data(), 0.0, fbkg, Iflag);
  EXPECT_EQ(Iflag & 1, 0);
  EXPECT_EQ(Iflag & (16 | 32), 0);
  EXPECT_NE(fupcom.ncalls, -17);  // the root search evaluated fup
  EXPECT_EQ(fupcom.N, 55);
}

TEST(FirstEstimate, FivePassesWithoutConvergingSet1) {
  TempDir dir;
  // T is 0.99 up to a mean of 100 and 0.9 from 101: the estimates of 80
  // events at 0.99 lie above 101 and those at 0.9 below 100, so the passes
  // alternate and never converge.
  TableSet tables =
      with_large_mean_threshold([](double mu) { return mu <= 100 ? 0.99 : 0.9; }, 0.9);
  tables.cmaxf.means = {60, 100, 101, 200, 500};
  tables.write();
  std::vector<double> fsig = evenly_spaced(80);
  ASSERT_GT(expected_estimate(fsig, 0.99).E, 101);
  ASSERT_LT(expected_estimate(fsig, 0.9).E, 100);
  fupcom.ncalls = -17;
  std::int64_t N = 80, Iflag = -1;
  double fbkg[82];
  uplim::UpperLim(0.9, 1, N, fsig.data(), 0.0, fbkg, Iflag);
  EXPECT_EQ(Iflag & 1, 1);
  EXPECT_EQ(Iflag & (4 | 8 | 16 | 32), 0);
  EXPECT_NE(fupcom.ncalls, -17);
}

TEST(FirstEstimate, NoPassForFewerThan55Events) {
  TempDir dir;
  // Thresholds of the means above 54.5 that y_vs_CLf refuses: a pass would
  // print its message.
  with_large_mean_threshold([](double) { return 0.99995; }, 0.99995).write();
  std::vector<double> fsig = evenly_spaced(54);
  std::int64_t N = 54, Iflag = -1;
  double fbkg[56];
  ::testing::internal::CaptureStdout();
  uplim::UpperLim(0.9, 1, N, fsig.data(), 0.0, fbkg, Iflag);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("y_vs_CLf"), std::string::npos) << out;
  EXPECT_EQ(Iflag & (1 | 4 | 8 | 16 | 32), 0);
}

TEST(FirstEstimate, RefusedThresholdAbandonsTheEstimateWithAMessage) {
  TempDir dir;
  // 0.99995 is above the top of y_vs_CLf's grid: status 3 for every interval.
  with_large_mean_threshold([](double) { return 0.99995; }, 0.99995).write();
  std::vector<double> fsig = evenly_spaced(60);
  std::int64_t N = 60, Iflag = -1;
  double fbkg[62];
  ::testing::internal::CaptureStdout();
  uplim::UpperLim(0.9, 1, N, fsig.data(), 0.0, fbkg, Iflag);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            uplim::records::list_record({"y_vs_CLf returned with status", std::int64_t{3}}));
  EXPECT_EQ(Iflag & (1 | 4 | 8 | 16 | 32), 0);
}

}  // namespace
