// Evaluations of the objective that give only its sign (the scan for further
// roots in the core's upper_limit) against full evaluations of the same state:
// the same sign, 0 exactly where the objective is 0, and the state marked
// where mmax may differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/workspace.hpp"
#include "faithful/trace_switches.hpp"
#include "limit/search_state.hpp"
#include "limit_support.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/uplim.hpp"

namespace {

using uplim::detail::Need;

int sign_of(double v) {
  return (v > 0) - (v < 0);
}

// Event fractions of a few shapes: spread, crowded at one end (a wide empty
// interval, as background-only experiments on a peaked signal give), tied.
std::vector<double> events(int shape, std::int64_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> e(static_cast<std::size_t>(n));
  for (double& v : e) {
    const double r = u(rng);
    v = shape == 0 ? r : shape == 1 ? 1 - std::pow(r, 6) : std::round(4 * r) / 4;
  }
  std::sort(e.begin(), e.end());
  return e;
}

// One search state on the tables for a request, as upper_limit makes it.
struct State {
  State(const uplim::TableSet& tables, const uplim::LimitRequest& r, bool signs)
      : b(buffers(r)),
        fields(fields_of(r)),
        s(uplim::detail::make_search_state(tables, b, fields)) {
    if (fields.mub == 0) uplim::interval_widths(b.fsig.data(), fields.N, b.f.data());
    s.sign_evaluations = signs;
  }
  static uplim::LimitWorkspace::Buffers buffers(const uplim::LimitRequest& r) {
    uplim::LimitWorkspace::Buffers b;
    uplim::detail::fill_buffers(r, b);
    return b;
  }
  static uplim::detail::SearchFields fields_of(const uplim::LimitRequest& r) {
    uplim::detail::SearchFields f;
    f.N = static_cast<std::int64_t>(r.fractions.size());
    f.CL = r.cl;
    f.If = uplim::min_width_selector(r.min_width);
    f.mub = r.background_mean;
    return f;
  }
  uplim::LimitWorkspace::Buffers b;
  uplim::detail::SearchFields fields;
  uplim::detail::SearchState s;
};

class SignEvaluations : public ::testing::Test {
 protected:
  // Evaluates every mean of `means` in a state that allows sign-only
  // evaluations and in one that does not; returns how many sign-only
  // evaluations made mmax uncertain.
  static int compare(const uplim::TableSet& tables, const uplim::LimitRequest& r,
                     const std::vector<double>& means) {
    State full(tables, r, false), signs(tables, r, true);
    int uncertain = 0;
    for (double mu : means) {
      const auto v = uplim::detail::evaluate_objective(full.s, mu, 1, Need::value);
      const auto w = uplim::detail::evaluate_objective(signs.s, mu, 1, Need::sign);
      EXPECT_EQ(sign_of(w.value), sign_of(v.value)) << "mu = " << mu;
      EXPECT_EQ(w.threshold, v.threshold) << "mu = " << mu;
      // Values that a product in the scan cannot take to 0.
      if (w.value != 0) {
        EXPECT_GE(std::fabs(w.value), 0x1p-54) << "mu = " << mu;
      }
      if (signs.s.mmax_uncertain) {
        ++uncertain;
      } else {
        // Nothing skipped, or nothing that was reported: the full result.
        EXPECT_EQ(w.value, v.value) << "mu = " << mu;
        EXPECT_EQ(signs.fields.mmax, full.fields.mmax) << "mu = " << mu;
      }
      // A full evaluation with a level above 0 sets mmax itself.
      const auto again = uplim::detail::evaluate_objective(signs.s, mu, 1, Need::value);
      EXPECT_EQ(again.value, v.value) << "mu = " << mu;
      if (again.cmax > 0) {
        EXPECT_FALSE(signs.s.mmax_uncertain) << "mu = " << mu;
        EXPECT_EQ(signs.fields.mmax, full.fields.mmax) << "mu = " << mu;
      }
    }
    return uncertain;
  }
  static uplim::TableSet coarse_tables() {
    uplim::TableOptions off;
    off.fine_thresholds = false;
    off.fine_levels = false;
    return uplim::TableSet::load(UPLIM_DATA_DIR, off);
  }
  static inline const uplim::TableSet fine_ = uplim::TableSet::load(UPLIM_DATA_DIR);
  static inline const uplim::TableSet coarse_ = coarse_tables();
};

std::vector<double> scan_means() {
  std::vector<double> means;
  for (double mu = 1.0; mu <= 13; mu += 0.0377) means.push_back(mu);
  // Across the mean cut and far above it, where evaluations are always full.
  for (double mu : {54.4, 54.5, 54.6, 80.0}) means.push_back(mu);
  return means;
}

TEST_F(SignEvaluations, SameSignAsTheFullObjective) {
  const std::vector<double> means = scan_means();
  int uncertain = 0;
  std::uint64_t seed = 1;
  for (std::int64_t n : {1, 2, 3, 5, 10, 30, 300}) {
    for (int shape = 0; shape < 3; ++shape) {
      const std::vector<double> e = events(shape, n, seed++);
      std::vector<double> bkg(e.size());
      for (std::size_t i = 0; i < e.size(); ++i) bkg[i] = std::sqrt(e[i]);
      for (double cl : {0.8, 0.9, 0.995}) {
        for (double width : {0.0, 0.05, 0.5}) {
          for (double mub : {0.0, 3.0}) {
            if (n == 300 && mub != 0) continue;  // the mixed widths take long
            SCOPED_TRACE("N = " + std::to_string(n) + ", shape " + std::to_string(shape) +
                         ", CL = " + std::to_string(cl) + ", width = " + std::to_string(width) +
                         ", mub = " + std::to_string(mub));
            uplim::LimitRequest r;
            r.cl = cl;
            r.min_width = width;
            r.fractions = e;
            r.background_mean = mub;
            r.background_fractions = bkg;
            uncertain += compare(fine_, r, means);
          }
        }
      }
    }
  }
  // The sign-only evaluations do skip levels.
  EXPECT_GT(uncertain, 3000);
}

TEST_F(SignEvaluations, FullWhereTheThresholdIsZero) {
  // Without the fine threshold table the threshold below a mean of 6 can be
  // 0, where the objective is CMax itself: no level is skipped there.
  const std::vector<double> e = events(1, 4, 7);
  uplim::LimitRequest r;
  r.fractions = e;
  State signs(coarse_, r, true);
  int zero_thresholds = 0;
  for (double mu = 1.0; mu < 6; mu += 0.01) {
    const auto w = uplim::detail::evaluate_objective(signs.s, mu, 1, Need::sign);
    if (w.threshold == 0) {
      ++zero_thresholds;
      EXPECT_FALSE(signs.s.mmax_uncertain) << mu;
    }
  }
  EXPECT_GT(zero_thresholds, 0);
  compare(coarse_, r, scan_means());
}

TEST_F(SignEvaluations, OnlyWhereTheStateAllowsThem) {
  const std::vector<double> e = events(1, 10, 3);
  uplim::LimitRequest r;
  r.fractions = e;
  State full(fine_, r, false);
  for (double mu : scan_means()) {
    const auto v = uplim::detail::evaluate_objective(full.s, mu, 1, Need::value);
    const auto w = uplim::detail::evaluate_objective(full.s, mu, 1, Need::sign);
    EXPECT_EQ(w.value, v.value) << mu;
    EXPECT_FALSE(full.s.mmax_uncertain) << mu;
  }
}

// What UpperLim leaves, all of it.
struct FaithfulCall {
  double limit;
  std::int64_t iflag, mmax, status, ncalls, begin, end;
  double extra1, extra2;
  double Csave[10];
  std::string printed;
};

FaithfulCall faithful(double cl, std::int64_t selector, const std::vector<double>& e,
                      const std::vector<double>& b, double mub) {
  const auto n = static_cast<std::int64_t>(e.size());
  std::vector<double> fsig(e.size() + 2), fbkg(e.size() + 2);
  std::copy(e.begin(), e.end(), fsig.begin() + 1);
  std::copy(b.begin(), b.end(), fbkg.begin() + 1);
  // The storage blocks as an earlier call may leave them.
  uplim::fupcom.mmax = 77;
  for (double& c : uplim::fupcom.Csave) c = -1;
  uplim::upperlimcom.ExtraRoots[1] = uplim::upperlimcom.ExtraRoots[2] = -77;
  FaithfulCall r{};
  ::testing::internal::CaptureStdout();
  r.limit = uplim::UpperLim(cl, selector, n, fsig.data(), mub, fbkg.data(), r.iflag);
  r.printed = ::testing::internal::GetCapturedStdout();
  r.mmax = uplim::fupcom.mmax;
  r.status = uplim::fupcom.status;
  r.ncalls = uplim::fupcom.ncalls;
  r.begin = uplim::upperlimcom.Endpoints[1];
  r.end = uplim::upperlimcom.Endpoints[2];
  r.extra1 = uplim::upperlimcom.ExtraRoots[1];
  r.extra2 = uplim::upperlimcom.ExtraRoots[2];
  std::copy(uplim::fupcom.Csave, uplim::fupcom.Csave + 10, r.Csave);
  return r;
}

TEST(SignOnlyScan, SameSearchAsWithFullEvaluations) {
  // With fup's trace switched on every evaluation is full (and traced): the
  // reference for UpperLim, whose scan otherwise evaluates signs, and for the
  // core's upper_limit.
  const std::filesystem::path data = UPLIM_DATA_DIR;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(data);
  const auto tables = uplim::TableSet::load(data);
  std::uint64_t seed = 11;
  int scans = 0;
  for (std::int64_t n = 1; n <= 10; ++n) {
    for (int shape = 0; shape < 3; ++shape) {
      const std::vector<double> e = events(shape, n, seed++);
      std::vector<double> b(e.size());
      for (std::size_t i = 0; i < e.size(); ++i) b[i] = std::sqrt(e[i]);
      for (double cl : {0.8, 0.9, 0.95, 0.995}) {
        for (std::int64_t selector : {1, 3, 7}) {
          for (double mub : {0.0, 2.0}) {
            SCOPED_TRACE("N = " + std::to_string(n) + ", shape " + std::to_string(shape) +
                         ", CL = " + std::to_string(cl) + ", If = " + std::to_string(selector) +
                         ", mub = " + std::to_string(mub));
            uplim::detail::fup_debug2 = true;
            const FaithfulCall full = faithful(cl, selector, e, b, mub);
            uplim::detail::fup_debug2 = false;
            const FaithfulCall signs = faithful(cl, selector, e, b, mub);
            EXPECT_EQ(signs.limit, full.limit);
            EXPECT_EQ(signs.iflag, full.iflag);
            EXPECT_EQ(signs.mmax, full.mmax);
            EXPECT_EQ(signs.status, full.status);
            EXPECT_EQ(signs.ncalls, full.ncalls);
            EXPECT_EQ(signs.begin, full.begin);
            EXPECT_EQ(signs.end, full.end);
            EXPECT_EQ(signs.extra1, full.extra1);
            EXPECT_EQ(signs.extra2, full.extra2);
            for (int k = 0; k < 10; ++k) EXPECT_EQ(signs.Csave[k], full.Csave[k]) << k;
            EXPECT_EQ(signs.printed, "");
            uplim::LimitRequest r;
            r.cl = cl;
            r.min_width = uplim::kMinWidths[selector - 1];
            r.fractions = e;
            r.background_mean = mub;
            r.background_fractions = b;
            const uplim::LimitResult core = uplim::upper_limit(tables, r);
            if (core.evaluations > 300) ++scans;  // the scan ran
            if (core.limit != full.limit) {
              uplim::testing::expect_a_larger_sign_change(uplim::Objective(tables, r),
                                                          full.limit + mub, core.total_mean);
            }
            EXPECT_EQ(core.flags.iflag(), full.iflag);
            // The core's deciding interval is the one at the limit, whatever
            // the scan's steps evaluated.
            if (!core.flags.has(uplim::LimitFlag::ZeroLimit) && core.total_mean > 0) {
              EXPECT_EQ(core.m, uplim::Objective(tables, r)(core.total_mean).m);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(scans, 100);
  std::filesystem::current_path(previous);
}

}  // namespace
