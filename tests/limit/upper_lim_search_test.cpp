// UpperLim's search for the limit with few events: the widths, the root
// search, the scan for further roots, the early zero result, the endpoints and
// the trace lines. The fixture tables give the objective a chosen shape
// (limit_support.hpp): fup(mu) = 0.95 - threshold(mu) for means from 1 to 12.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "faithful/trace_switches.hpp"
#include "limit_support.hpp"
#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

using uplim::fupcom;
using uplim::upperlimcom;
using uplim::testing::flat_level_tables;
using uplim::testing::piecewise_linear;
using uplim::testing::TempDir;

const double kLn10 = std::log(1 / (1 - 0.9));

struct Result {
  double ul;
  std::int64_t Iflag;
};

Result upper_lim(std::vector<double> fsig, double mub = 0, std::vector<double> fbkg = {},
                 std::int64_t If = 1) {
  const std::int64_t N = static_cast<std::int64_t>(fsig.size()) - 2;
  if (fbkg.empty()) fbkg.assign(fsig.size(), 0);
  std::int64_t Iflag = -1;
  const double ul = uplim::UpperLim(0.9, If, N, fsig.data(), mub, fbkg.data(), Iflag);
  return {ul, Iflag};
}

void mark_results_of_an_earlier_call() {
  upperlimcom.Endpoints[1] = 17;
  upperlimcom.Endpoints[2] = 19;
  upperlimcom.ExtraRoots[1] = -5;
  upperlimcom.ExtraRoots[2] = -6;
}

// fup changes sign where the threshold crosses 0.95: a threshold of 0.94 gives
// fup > 0, 0.96 gives fup < 0. Knots lie on rows of the threshold table. fup
// starts negative, as the real objective does at the zero-event limit: with
// a background, fup > 0 there makes the limit 0, without one the limit is the
// lower end itself.
std::vector<std::pair<double, double>> crossings_at(std::vector<double> roots,
                                                    double start = 0.96) {
  std::vector<std::pair<double, double>> knots{{1.0, start}};
  double level = start;
  for (double r : roots) {
    knots.push_back({r - 0.1, level});
    level = (level == 0.94) ? 0.96 : 0.94;
    knots.push_back({r + 0.1, level});
  }
  return knots;
}

TEST(UpperLimSearch, OneEventWithTheDefaultTables) {
  TempDir dir;
  uplim::testing::TableSet().write();
  mark_results_of_an_earlier_call();
  std::vector<double> fsig{-3, 0.3, 5};
  std::vector<double> fbkg{7, 7, 7};
  const double x = 0.3;
  std::int64_t N = 1, Iflag = -1;
  const double ul = uplim::UpperLim(0.9, 1, N, fsig.data(), 0.0, fbkg.data(), Iflag);

  // The widths of one event at x.
  EXPECT_EQ(fupcom.f[0], 1 - x);
  EXPECT_EQ(fupcom.f[1], 1.0);
  // The ends are rewritten, the background array is not touched.
  EXPECT_EQ(fsig[0], 0);
  EXPECT_EQ(fsig[2], 1);
  EXPECT_EQ(fbkg, (std::vector<double>{7, 7, 7}));
  // The search stored the call's N, CL and If for fup.
  EXPECT_EQ(fupcom.N, 1);
  EXPECT_EQ(fupcom.CL, 0.9);
  EXPECT_EQ(fupcom.If, 1);

  // The limit is a zero of fup inside the bracket [ln 10, 10], and the scan
  // found it once more: no further flag, ExtraRoots as they were.
  EXPECT_EQ(Iflag, 0);
  EXPECT_GT(ul, kLn10);
  EXPECT_LT(ul, 10);
  const double tol = 2 * 9.999999747378752e-05 * (ul + 1);
  EXPECT_LE(uplim::fup(ul - tol, 1) * uplim::fup(ul + tol, 1), 0);
  EXPECT_EQ(upperlimcom.ExtraRoots[1], -5);
  EXPECT_EQ(upperlimcom.ExtraRoots[2], -6);
  // Endpoints of the widest interval holding mmax events.
  ASSERT_LE(fupcom.mmax, 1);
  if (fupcom.mmax == 0) {
    EXPECT_EQ(upperlimcom.Endpoints[1], 1);  // the gap from 0.3 to 1
    EXPECT_EQ(upperlimcom.Endpoints[2], 2);
  } else {
    EXPECT_EQ(upperlimcom.Endpoints[1], 0);
    EXPECT_EQ(upperlimcom.Endpoints[2], 2);
  }
}

TEST(UpperLimSearch, ScanWithThreeFurtherRootsTakesTheThird) {
  TempDir dir;
  flat_level_tables(piecewise_linear(crossings_at({4.0, 4.5, 5.0}))).write();
  mark_results_of_an_earlier_call();
  const Result r = upper_lim({0, 0.5, 1});
  EXPECT_EQ(r.Iflag, 256);
  EXPECT_NEAR(r.ul, 5.0, 2e-3);
  EXPECT_NEAR(upperlimcom.ExtraRoots[1], 4.0, 2e-3);
  EXPECT_NEAR(upperlimcom.ExtraRoots[2], 4.5, 2e-3);
  // Every interval has the same level, so the first (m = 0) holds CMax, and
  // its two equally wide gaps [0, 0.5] and [0.5, 1] tie: the lower one counts.
  EXPECT_EQ(fupcom.mmax, 0);
  EXPECT_EQ(upperlimcom.Endpoints[1], 0);
  EXPECT_EQ(upperlimcom.Endpoints[2], 1);
}

TEST(UpperLimSearch, ScanWithThreeFurtherRootsSubtractsTheBackground) {
  TempDir dir;
  flat_level_tables(piecewise_linear(crossings_at({4.0, 4.5, 5.0}, 0.96))).write();
  const double mub = 0.25;
  const Result r = upper_lim({0, 0.5, 1}, mub, {0, 0.2, 1});
  EXPECT_EQ(r.Iflag, 256);
  EXPECT_NEAR(r.ul, 5.0 - mub, 2e-3);
  EXPECT_NEAR(upperlimcom.ExtraRoots[1], 4.0 - mub, 2e-3);
  EXPECT_NEAR(upperlimcom.ExtraRoots[2], 4.5 - mub, 2e-3);
}

TEST(UpperLimSearch, ScanWithTwoFurtherRootsTakesTheRootAboveTheScan) {
  TempDir dir;
  // A rise and a fall inside the scan (which ends at 5.5), then fup stays
  // below 0 up to the rise at 7.
  flat_level_tables(piecewise_linear(crossings_at({4.0, 4.5, 7.0}))).write();
  mark_results_of_an_earlier_call();
  const Result r = upper_lim({0, 0.5, 1});
  EXPECT_NEAR(upperlimcom.ExtraRoots[1], 4.0, 2e-3);
  EXPECT_NEAR(upperlimcom.ExtraRoots[2], 4.5, 2e-3);
  EXPECT_NEAR(r.ul, 7.0, 2e-3);

  // The plain root search of the bracket [ln 10, 10], on the fupcom that the
  // call left: 512 tells whether it found the largest root by itself.
  double plain = 0, accuracy = 0;
  uplim::RZERO(kLn10, 10.0, plain, accuracy, 9.999999747378752e-05, 500, uplim::fup);
  ASSERT_GT(accuracy, 0);
  const bool plain_is_largest = std::fabs(plain - 7.0) < 2e-3;
  EXPECT_EQ(r.Iflag, plain_is_largest ? 256 : 256 + 512) << "plain root " << plain;
}

TEST(UpperLimSearch, ThreeFurtherRootsBelowTheRootSearchResultKeepIt) {
  TempDir dir;
  // Three sign changes inside the scan (which ends at 5.5), then a fall at 6
  // and the largest rise at 9. fup is below 0 at the root finder's first
  // midpoint, 6.15, so it finds the rise at 9.
  flat_level_tables(piecewise_linear(crossings_at({4.0, 4.5, 5.0, 6.0, 9.0}))).write();
  mark_results_of_an_earlier_call();
  const Result r = upper_lim({0, 0.5, 1});
  EXPECT_NEAR(upperlimcom.ExtraRoots[1], 4.0, 2e-3);
  EXPECT_NEAR(upperlimcom.ExtraRoots[2], 4.5, 2e-3);
  // The limit is the root search's, not the scan's third root at 5.
  EXPECT_NEAR(r.ul, 9.0, 2e-3);
  EXPECT_EQ(r.Iflag, 256 + 512);

  // The plain root search of the bracket [ln 10, 10] did find 9.
  double plain = 0, accuracy = 0;
  uplim::RZERO(kLn10, 10.0, plain, accuracy, 9.999999747378752e-05, 500, uplim::fup);
  EXPECT_NEAR(plain, 9.0, 2e-3);
}

TEST(UpperLimSearch, NoScanForALimitUpTo2Point5) {
  TempDir dir;
  flat_level_tables(piecewise_linear(crossings_at({2.4}))).write();
  mark_results_of_an_earlier_call();
  const Result r = upper_lim({0, 0.5, 1});
  EXPECT_NEAR(r.ul, 2.4, 2e-3);
  EXPECT_EQ(r.Iflag, 0);
  // The last evaluation was the root finder's closing one, not a scan step
  // (which would have restarted the count at 1).
  EXPECT_GT(fupcom.ncalls, 2);
  EXPECT_EQ(upperlimcom.ExtraRoots[1], -5);
}

TEST(UpperLimSearch, FailedRootSearchGivesMinusTheBackgroundAnd64) {
  TempDir dir;
  // The threshold stays above the level: fup < 0 at both ends of the bracket.
  flat_level_tables([](double) { return 0.96; }).write();
  for (double mub : {0.0, 0.5}) {
    mark_results_of_an_earlier_call();
    ::testing::internal::CaptureStdout();
    const Result r = upper_lim({0, 0.5, 1}, mub, {0, 0.5, 1});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.Iflag, 64) << mub;
    EXPECT_EQ(r.ul, -mub);
    EXPECT_NE(out.find("HAVE THE SAME SIGN"), std::string::npos) << out;
    // Only the root finder's two evaluations at the ends: no scan followed.
    EXPECT_EQ(fupcom.ncalls, 2);
    EXPECT_EQ(upperlimcom.ExtraRoots[1], -5);
  }
}

TEST(UpperLimSearch, BackgroundAloneAboveTheThresholdGivesZeroAnd192) {
  TempDir dir;
  flat_level_tables([](double) { return 0.94; }).write();
  mark_results_of_an_earlier_call();
  std::vector<double> fsig{-1, 0.25, 0.75, 9}, fbkg{-1, 0.5, 0.6, 9};
  const double mub = 3;
  std::int64_t Iflag = -1;
  const double ul = uplim::UpperLim(0.9, 1, 2, fsig.data(), mub, fbkg.data(), Iflag);
  EXPECT_EQ(ul, 0);
  EXPECT_EQ(Iflag, 192);
  // Endpoints and ExtraRoots are those of the earlier call.
  EXPECT_EQ(upperlimcom.Endpoints[1], 17);
  EXPECT_EQ(upperlimcom.Endpoints[2], 19);
  EXPECT_EQ(upperlimcom.ExtraRoots[1], -5);
  // Both arrays got their ends and were copied for fup.
  EXPECT_EQ(fbkg.front(), 0);
  EXPECT_EQ(fbkg.back(), 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fupcom.fsig[i], fsig[i]);
    EXPECT_EQ(fupcom.fbkg[i], fbkg[i]);
  }
  // fup was evaluated once, at the lower end max(mub, ln 10) = 3, with the
  // mixed widths of s = 3 / 3 = 1: the background fractions alone.
  EXPECT_EQ(fupcom.ncalls, 1);
  EXPECT_EQ(fupcom.f[0], 0.5);
  EXPECT_EQ(fupcom.f[1], 0.6);
}

TEST(UpperLimSearch, BackgroundRecomputesTheWidthsAtEveryTrialMean) {
  TempDir dir;
  flat_level_tables(piecewise_linear(crossings_at({6.0}, 0.96))).write();
  std::vector<double> fsig{0, 0.2, 0.3, 1}, fbkg{0, 0.7, 0.9, 1};
  const double mub = 1.5;
  std::int64_t Iflag = -1;
  const double ul = uplim::UpperLim(0.9, 1, 2, fsig.data(), mub, fbkg.data(), Iflag);
  EXPECT_EQ(Iflag, 0);
  EXPECT_NEAR(ul, 6.0 - mub, 2e-3);
  // Each evaluation leaves the mixed widths of its own trial mean.
  for (double mu : {2.0, 6.0, 9.5}) {
    uplim::fup(mu, 1);
    const double s = mub / mu;
    for (int m = 0; m <= 2; ++m) {
      double f = 0;
      for (int i = 0; i <= 2 - m; ++i) {
        const double w = (fbkg[i + m + 1] - fbkg[i]) * s + (1 - s) * (fsig[i + m + 1] - fsig[i]);
        if (w > f) f = w;
      }
      EXPECT_EQ(fupcom.f[m], f) << "mu " << mu << " m " << m;
    }
  }
}

TEST(UpperLimEndpoints, ABackgroundMeanThatIsNotANumberStopsBeforeTheSearch) {
  TempDir dir;
  flat_level_tables([](double) { return 0.96; }).write();
  mark_results_of_an_earlier_call();
  fupcom.mmax = 5;
  // Such a mean made every mixed width a NaN, so that no interval took part
  // and a limit of NaN came back; it is refused now, and nothing of the
  // earlier call's results changes.
  const auto out = uplim::testing::run_until_stop([] {
    upper_lim({0, 0.5, 1}, std::numeric_limits<double>::quiet_NaN(), {0, 0.5, 1});
  });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(fupcom.mmax, 5);
  EXPECT_EQ(upperlimcom.Endpoints[1], 17);
  EXPECT_EQ(upperlimcom.Endpoints[2], 19);
}

TEST(UpperLimEndpoints, TiesNameTheLowestInterval) {
  TempDir dir;
  flat_level_tables(piecewise_linear(crossings_at({6.0}, 0.96))).write();
  // Four gaps of exactly 0.25; mmax is 0 (every level is the same). The
  // threshold starts above the level so that the objective, which leaves the
  // flat shape above a mean of 12, keeps one sign change in [ln 10, 14.9].
  upper_lim({0, 0.25, 0.5, 0.75, 1});
  EXPECT_EQ(fupcom.mmax, 0);
  EXPECT_EQ(upperlimcom.Endpoints[1], 0);
  EXPECT_EQ(upperlimcom.Endpoints[2], 1);
  // The widest gap alone decides where there is no tie.
  upper_lim({0, 0.1, 0.5, 0.75, 1});
  EXPECT_EQ(upperlimcom.Endpoints[1], 1);
  EXPECT_EQ(upperlimcom.Endpoints[2], 2);
}

TEST(UpperLimTrace, LinesBehindTheDebugSwitches) {
  TempDir dir;
  flat_level_tables(piecewise_linear(crossings_at({6.0}))).write();
  uplim::detail::upperlim_debug = true;
  uplim::detail::fup_debug2 = true;
  ::testing::internal::CaptureStdout();
  const Result r = upper_lim({0, 0.5, 1});
  const std::string out = ::testing::internal::GetCapturedStdout();
  uplim::detail::upperlim_debug = false;
  uplim::detail::fup_debug2 = false;
  ASSERT_NEAR(r.ul, 6.0, 2e-3);
  // The root finder's closing call reports its evaluation.
  EXPECT_NE(out.find(" ncalls, mmax, f(mmax), CMax:"), std::string::npos) << out;
  // The ends of the bracket have opposite signs: no warning.
  EXPECT_EQ(out.find("RZERO will fail"), std::string::npos) << out;
  // UpperLim's line: N, mmax, the total mean, then f(m) and y of the first
  // estimate (none was made: 0), fhigh and the endpoints.
  char mu[16];
  std::snprintf(mu, sizeof mu, "%12.2f", r.ul);
  const std::string trace = std::string("N, m, mu, f(m), y_vs_CLf(CMax,f(m)), fhigh, Endpoints") +
                            "    1    0" + mu + "  0.00000  0.00000  0.50000     0     1\n";
  EXPECT_NE(out.find(trace), std::string::npos) << out;
}

TEST(UpperLimTrace, WarnsWhenTheBracketEndsHaveTheSameSign) {
  TempDir dir;
  flat_level_tables([](double) { return 0.96; }).write();
  uplim::detail::fup_debug2 = true;
  ::testing::internal::CaptureStdout();
  upper_lim({0, 0.5, 1});
  const std::string out = ::testing::internal::GetCapturedStdout();
  uplim::detail::fup_debug2 = false;
  EXPECT_NE(out.find(" RZERO will fail: "), std::string::npos) << out;
  EXPECT_EQ(out.find("ncalls, mmax"), std::string::npos) << out;
}

}  // namespace
