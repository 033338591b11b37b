// The limit search on the shipped tables: the largest root, and the lower
// end of the bracket when every event sits at an end of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "search_sample.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/limit.hpp"

namespace uplim {
namespace {

constexpr double kEps = 9.999999747378752e-05;
constexpr std::int64_t kMoved = 512;
const double kCuts[] = {12, 54.5};

// The table routines read their files from the working folder.
class ShippedSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::filesystem::current_path(UPLIM_DATA_DIR); }
};

struct Before {
  std::int64_t n;
  double limit;
  std::int64_t iflag, begin, end;
};

std::vector<Before> results_before() {
  std::ifstream in(std::string(UPLIM_FIXTURE_DIR) + "/search_results_before.txt");
  EXPECT_TRUE(in.good());
  std::vector<Before> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::size_t index;
    std::string hex;
    Before b;
    fields >> index >> b.n >> hex >> b.iflag >> b.begin >> b.end;
    EXPECT_EQ(index, out.size());
    b.limit = std::strtod(hex.c_str(), nullptr);
    out.push_back(b);
  }
  return out;
}

// True when fup is above 0 on a grid from just above `total` to the top of
// the bracket and just above each cut there: no sign change from <= 0 to > 0
// lies above `total` that the grid can see. Just above: beyond a relative
// 1e-3, within which the first estimate agrees with the search, and within
// which the level routines' switches between interpolating parabolas make
// fup jump by about 1e-4 (a few hundredths of a mean at the slope of fup).
bool nothing_rises_above(double total, std::int64_t n, double cl, std::int64_t selector,
                         std::string& where) {
  // A converged first estimate leaves N, CL and If of fupcom as an earlier
  // search left them.
  fupcom.N = n;
  fupcom.CL = cl;
  fupcom.If = selector;
  const double top = std::sqrt(static_cast<double>(n)) * 4 + static_cast<double>(n) + 5;
  std::vector<double> means;
  const double start = total * (1 + 1e-3);
  for (int i = 0; i <= 200; ++i) means.push_back(start + (top - start) * i / 200);
  for (double cut : kCuts) {
    if (cut > start && cut < top) {
      means.push_back(cut);
      means.push_back(std::nextafter(cut, INFINITY));
    }
  }
  for (double mu : means) {
    if (!(fup(mu, 1) > 0)) {
      where = std::to_string(mu);
      return false;
    }
  }
  return true;
}

// True when fup changes from <= 0 to > 0 within the root finder's tolerance
// eps (|total| + 1) of `total`: the root finder ends on a bracket no wider
// than that around the sign change it solves for. The window is searched on a
// grid, and just above each cut inside it, below which fup can jump.
bool sign_change_near(double total, std::int64_t n, double cl, std::int64_t selector) {
  fupcom.N = n;
  fupcom.CL = cl;
  fupcom.If = selector;
  const double tolerance = kEps * (std::fabs(total) + 1);
  std::vector<double> means;
  for (int i = -64; i <= 64; ++i) means.push_back(total + tolerance * i / 64);
  for (double cut : kCuts) {
    if (std::fabs(cut - total) < tolerance) means.push_back(std::nextafter(cut, INFINITY));
  }
  std::sort(means.begin(), means.end());
  bool at_or_below = false;
  for (double mu : means) {
    const double value = fup(mu, 1);
    if (value <= 0) at_or_below = true;
    if (value > 0 && at_or_below) return true;
  }
  return false;
}

LimitRequest request_of(const testing::SampleCase& c, std::int64_t n) {
  LimitRequest request;
  request.cl = c.cl;
  request.min_width = kMinWidths[c.selector - 1];
  request.fractions = std::span<const double>(c.fsig.data() + 1, static_cast<std::size_t>(n));
  request.background_mean = c.mub;
  if (c.mub != 0) {
    request.background_fractions =
        std::span<const double>(c.fbkg.data() + 1, static_cast<std::size_t>(n));
  }
  return request;
}

// The largest mean of a scan with step `step` from `from` up to the cut at
// 54.5 (or `to` below it) at which the core's objective is <= 0 while a
// larger mean of the scan has it > 0; -1 if there is none. The objective is
// evaluated on its own, not through any search.
double largest_sign_change(const Objective& objective, double from, double to, double step) {
  double last_at_or_below = -1;
  bool above_since = false;
  const double end = std::min(to, kCuts[1]);
  for (std::int64_t k = 0;; ++k) {
    const double mu = from + static_cast<double>(k) * step;
    if (mu > end) break;
    if (objective(mu).value <= 0) {
      last_at_or_below = mu;
      above_since = false;
    } else {
      above_since = true;
    }
  }
  return above_since ? last_at_or_below : -1;
}

TEST_F(ShippedSearch, ResultsKeepTheirBitsOrMoveWithTheThresholds) {
  const auto cases = testing::search_sample();
  const auto before = results_before();
  ASSERT_EQ(cases.size(), before.size());
  const TableSet tables = TableSet::load(UPLIM_DATA_DIR);
  int moved = 0, rethresholded = 0;
  std::vector<std::size_t> faithful_lower_roots;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto c = cases[i];
    const Before& b = before[i];
    const auto n = static_cast<std::int64_t>(c.fsig.size()) - 2;
    ASSERT_EQ(n, b.n) << "case " << i;
    std::int64_t iflag = -1;
    const double limit = UpperLim(c.cl, c.selector, n, c.fsig.data(), c.mub, c.fbkg.data(), iflag);
    const std::string label = "case " + std::to_string(i) + ", mean " +
                              std::to_string(c.true_mean) + ", mub " + std::to_string(c.mub) +
                              ", CL " + std::to_string(c.cl) + ", If " +
                              std::to_string(c.selector) + ", N " + std::to_string(n);
    if ((iflag & kMoved) == 0 && limit == b.limit) {
      EXPECT_EQ(iflag, b.iflag) << label;
      EXPECT_EQ(upperlimcom.Endpoints[1], b.begin) << label;
      EXPECT_EQ(upperlimcom.Endpoints[2], b.end) << label;
      continue;
    }
    const double total = limit + c.mub;
    const LimitResult core = upper_limit(tables, request_of(c, n));
    if ((iflag & kMoved) == 0) {
      // The fixture was written with the thresholds as first shipped; those
      // below 54.5 now hold the quantile between the nodes too (they only
      // rose), which moves the roots of fup and the root finder's path to
      // them. The status stays, and the result is a sign change of fup, as
      // the root finder and the scan guarantee.
      ++rethresholded;
      EXPECT_EQ(iflag, b.iflag) << label;
      EXPECT_TRUE(sign_change_near(total, n, c.cl, c.selector)) << label << ": " << total;
      // UpperLim's own search may stop at a lower sign change, which the
      // core's walk passes (the core's result is checked below); the grid
      // above UpperLim's result then sees fup <= 0 only there.
      const bool lower_root = core.total_mean > total * (1 + 1e-3);
      if (lower_root) faithful_lower_roots.push_back(i);
      std::string where;
      EXPECT_TRUE(lower_root || nothing_rises_above(total, n, c.cl, c.selector, where))
          << label << ": fup <= 0 at " << where;
    } else {
      ++moved;
      EXPECT_EQ(iflag - kMoved, b.iflag) << label;
      // The core's search keeps the same root there.
      EXPECT_EQ(core.limit, limit) << label;
      EXPECT_TRUE(core.flags.has(LimitFlag::LargestRootMoved)) << label;
      // The old result was a lower root below a cut, the new one lies above it.
      const double old_total = b.limit + c.mub;
      bool cut_between = false;
      for (double cut : kCuts) cut_between |= old_total < cut && cut < total;
      EXPECT_TRUE(cut_between) << label << ": " << old_total << " -> " << total;
      // The new one is a sign change and the largest.
      EXPECT_TRUE(sign_change_near(total, n, c.cl, c.selector)) << label << ": " << total;
      std::string where;
      EXPECT_TRUE(nothing_rises_above(total, n, c.cl, c.selector, where))
          << label << ": fup <= 0 at " << where;
    }
    // The core: the same status, a sign change at or above UpperLim's, and
    // the largest one: a dense scan of the objective up to 54.5 finds none
    // above it beyond the root finder's accuracy, the grid none above 54.5.
    EXPECT_EQ(core.flags.iflag(), iflag) << label;
    EXPECT_GE(core.total_mean, total) << label;
    EXPECT_TRUE(sign_change_near(core.total_mean, n, c.cl, c.selector))
        << label << ": core " << core.total_mean;
    const double accuracy = kEps * (core.total_mean + 1);
    const double top = std::sqrt(static_cast<double>(n)) * 4 + static_cast<double>(n) + 5;
    const Objective objective(tables, request_of(c, n));
    EXPECT_EQ(largest_sign_change(objective, core.total_mean + accuracy, top, 0.002), -1)
        << label << ": core " << core.total_mean;
    std::string where;
    EXPECT_TRUE(nothing_rises_above(core.total_mean, n, c.cl, c.selector, where))
        << label << ": core " << core.total_mean << ", fup <= 0 at " << where;
  }
  // The sample holds experiments where the search used to return a lower root.
  EXPECT_GE(moved, 10);
  // UpperLim's lower roots, beyond a relative 1e-3 of the core's, among the
  // results that the thresholds move: five experiments, three of them at two
  // width selectors (it stops at the first sign change it meets; case 371, N 21,
  // CL 0.99, If 7, is 36.18 where fup <= 0 at 36.62 and the core gives
  // 36.69). With the first thresholds all but 356 were lower roots too, at
  // other bits.
  const std::vector<std::size_t> known = {183, 184, 318, 319, 356, 371, 387, 388};
  EXPECT_EQ(faithful_lower_roots, known);
  RecordProperty("results_moved_by_the_thresholds", rethresholded);
}

TEST_F(ShippedSearch, NoRiseAboveTheLimitNearTheCut) {
  // Every sample experiment around 54.5 without background: nothing above
  // the returned limit is at or below 0.
  for (auto c : testing::search_sample()) {
    if (c.mub != 0 || c.true_mean < 50 || c.true_mean > 57) continue;
    const auto n = static_cast<std::int64_t>(c.fsig.size()) - 2;
    std::int64_t iflag = -1;
    const double limit = UpperLim(c.cl, c.selector, n, c.fsig.data(), 0.0, c.fbkg.data(), iflag);
    std::string where;
    EXPECT_TRUE(nothing_rises_above(limit, n, c.cl, c.selector, where))
        << "mean " << c.true_mean << ", CL " << c.cl << ", If " << c.selector << ", N " << n
        << ", experiment " << c.experiment << ", limit " << limit << ": fup <= 0 at " << where;
  }
}

TEST_F(ShippedSearch, EveryEventAtAnEndGivesTheZeroEventLimit) {
  // With every event at 0 or 1 the only interval of any width is the empty
  // range, whose level 1 - e^-mu reaches CL at A = ln(1/(1 - CL)): the limit
  // is A, or the sign change of fup above it where the threshold lies above CL.
  const std::vector<std::vector<double>> layouts = {
      {0, 0, 1}, {0, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 1e-6, 1 - 1e-6, 1}};
  int at_lower_end = 0;
  for (const auto& layout : layouts) {
    for (int k = 8000; k <= 9950; ++k) {
      const double cl = k * 1e-4;
      std::vector<double> fsig = layout, fbkg(layout.size(), 0.0);
      const auto n = static_cast<std::int64_t>(fsig.size()) - 2;
      std::int64_t iflag = -1;
      ::testing::internal::CaptureStdout();
      const double limit = UpperLim(cl, 1, n, fsig.data(), 0.0, fbkg.data(), iflag);
      const std::string out = ::testing::internal::GetCapturedStdout();
      const double A = std::log(1 / (1 - cl));
      EXPECT_EQ(iflag, 0) << "CL " << cl << ", N " << n;
      EXPECT_EQ(out, "") << "CL " << cl << ", N " << n;
      EXPECT_GE(limit, A) << "CL " << cl << ", N " << n;
      // Where the CL-quantile of CMax sits on the atom 1 - e^-mu of the
      // experiments without an inner event, the threshold follows it (and
      // fup stays at 0 within rounding) up to where the quantile leaves it:
      // the limit is the end of that stretch, a sign change of fup.
      EXPECT_LE(fup(limit * (1 - 2 * kEps), 1), 1e-9) << "CL " << cl << ", N " << n;
      EXPECT_GT(fup(limit * (1 + 2 * kEps), 1), 0) << "CL " << cl << ", N " << n;
      // fupcom holds this call's widths: at or above 0 at A gives A itself.
      if (fup(A, 1) >= 0) {
        EXPECT_EQ(limit, A) << "CL " << cl << ", N " << n;
        ++at_lower_end;
      }
    }
  }
  // The residue is at or above 0 for a good share of the CL values.
  EXPECT_GT(at_lower_end, 1000);
}

}  // namespace
}  // namespace uplim
