// One TableSet shared by eight threads gives the bits of one thread, and the
// core writes nothing to standard output even where the faithful routines
// print warnings. Built also with ThreadSanitizer (scripts/test --thread-sanitize).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "limit_support.hpp"
#include "table_fixtures.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/uplim.hpp"

namespace {

struct Case {
  double cl;
  double min_width;
  std::vector<double> sig, bkg;
  double mub;
};

std::vector<Case> make_cases() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Case> cases;
  const double cls[] = {0.8, 0.9, 0.95, 0.99};
  const double mubs[] = {0.0, 0.0, 1.0, 4.0};
  const std::int64_t counts[] = {1, 3, 8, 25, 70};
  int k = 0;
  for (std::int64_t n : counts) {
    for (int rep = 0; rep < 4; ++rep, ++k) {
      Case c{cls[k % 4], uplim::kMinWidths[k % 3], {}, {}, mubs[rep]};
      for (std::int64_t i = 0; i < n; ++i) {
        c.sig.push_back(u(rng));
        c.bkg.push_back(u(rng));
      }
      std::sort(c.sig.begin(), c.sig.end());
      std::sort(c.bkg.begin(), c.bkg.end());
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

std::vector<uplim::LimitResult> run(const uplim::TableSet& tables, const std::vector<Case>& cases,
                                    std::size_t first, std::size_t step) {
  std::vector<uplim::LimitResult> out(cases.size());
  uplim::LimitWorkspace ws;
  for (std::size_t i = first; i < cases.size(); i += step) {
    const Case& c = cases[i];
    uplim::LimitRequest r;
    r.cl = c.cl;
    r.min_width = c.min_width;
    r.fractions = c.sig;
    r.background_mean = c.mub;
    r.background_fractions = c.bkg;
    out[i] = uplim::upper_limit(tables, r, ws);
  }
  return out;
}

TEST(CoreThreads, EightThreadsSharingOneTableSetGiveTheBitsOfOne) {
  const auto tables = uplim::TableSet::load(UPLIM_DATA_DIR);
  const std::vector<Case> cases = make_cases();
  const auto single = run(tables, cases, 0, 1);

  constexpr std::size_t kThreads = 8;
  std::vector<std::vector<uplim::LimitResult>> parts(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      // Each thread its own copy of the handle: copies share the tables.
      threads.emplace_back([&, t, copy = tables] { parts[t] = run(copy, cases, t, kThreads); });
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& a = single[i];
    const auto& b = parts[i % kThreads][i];
    EXPECT_EQ(a.limit, b.limit) << i;
    EXPECT_EQ(a.flags.iflag(), b.flags.iflag()) << i;
    EXPECT_EQ(a.m, b.m) << i;
    EXPECT_EQ(a.interval_begin, b.interval_begin) << i;
    EXPECT_EQ(a.interval_end, b.interval_end) << i;
    EXPECT_EQ(a.cmax, b.cmax) << i;
    EXPECT_EQ(a.further_roots, b.further_roots) << i;
    EXPECT_EQ(a.evaluations, b.evaluations) << i;
  }
}

TEST(CoreThreads, OneLargeSetOnThreadsGivesEveryFieldOfOneThread) {
  // Sets large enough for the widths to be split over threads: uniform and
  // equally spaced events (the bounds prune, and prune nothing), without and
  // with a background, whose widths are split at every evaluation.
  const auto tables = uplim::TableSet::load(UPLIM_DATA_DIR);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  constexpr std::size_t kN = 9000;
  std::vector<double> uniform(kN), spaced(kN), bkg(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    uniform[i] = u(rng);
    bkg[i] = u(rng);
    spaced[i] = static_cast<double>(i + 1) / (kN + 1);
  }
  std::sort(uniform.begin(), uniform.end());
  std::sort(bkg.begin(), bkg.end());
  struct Set {
    const std::vector<double>* sig;
    double mub;
  };
  for (const Set& set : {Set{&uniform, 0}, Set{&spaced, 0}, Set{&uniform, 300}}) {
    uplim::LimitRequest r;
    r.fractions = *set.sig;
    r.background_mean = set.mub;
    r.background_fractions = bkg;
    const uplim::LimitResult a = uplim::upper_limit(tables, r);
    uplim::LimitWorkspace ws;
    for (unsigned threads : {4u, 4u, 13u}) {  // twice on one workspace
      r.threads = threads;
      const uplim::LimitResult b = uplim::upper_limit(tables, r, ws);
      EXPECT_EQ(a.limit, b.limit) << set.mub << " " << threads;
      EXPECT_EQ(a.total_mean, b.total_mean);
      EXPECT_EQ(a.flags.iflag(), b.flags.iflag());
      EXPECT_EQ(a.m, b.m);
      EXPECT_EQ(a.interval_begin, b.interval_begin);
      EXPECT_EQ(a.interval_end, b.interval_end);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.cmax, b.cmax);
      EXPECT_EQ(a.threshold, b.threshold);
      EXPECT_EQ(a.further_roots, b.further_roots);
      EXPECT_EQ(a.evaluations, b.evaluations);
      EXPECT_EQ(a.first_estimate, b.first_estimate);
    }
  }
  uplim::LimitRequest zero;
  zero.threads = 0;
  EXPECT_THROW(uplim::upper_limit(tables, zero), uplim::InvalidArgument);
}

TEST(CoreThreads, TheCorePrintsNothingWhereTheFaithfulSearchWarns) {
  uplim::testing::TempDir dir;
  // A threshold above the flat level everywhere: the objective stays below 0
  // over the bracket and the root finder fails ("same sign").
  uplim::testing::flat_level_tables([](double) { return 0.96; }).write();
  const auto tables = uplim::TableSet::load(dir.path());
  const double events[] = {0.5};
  uplim::LimitRequest r;
  r.fractions = events;
  ::testing::internal::CaptureStdout();
  const auto result = uplim::upper_limit(tables, r);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result.flags.has(uplim::LimitFlag::SearchFailed));
  EXPECT_EQ(printed, "");
  // The faithful search prints the root finder's line for the same case.
  ::testing::internal::CaptureStdout();
  double fsig[3] = {0, 0.5, 1}, fbkg[3];
  std::int64_t iflag;
  uplim::UpperLim(0.9, 1, 1, fsig, 0.0, fbkg, iflag);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("SAME SIGN"), std::string::npos);
  EXPECT_EQ(iflag, result.flags.iflag());
}

}  // namespace
