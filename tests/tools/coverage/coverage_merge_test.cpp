// Cutting a run into tasks and merging their results: counts, experiment
// numbers and the order of the rows.
#include <gtest/gtest.h>

#include <cstdio>

#include "coverage/options.hpp"
#include "coverage_tasks.hpp"

namespace {

using namespace uplim::coverage;

// Puts the program name in front, since parse_options takes argc and argv as main gets them. The
// vector is a copy, so the caller's list stays as it was. Bad options leave here as the
// std::invalid_argument of parse_options.
CoverageOptions options_of(std::vector<const char*> args) {
  args.insert(args.begin(), "uplim-coverage");
  return parse_options(static_cast<int>(args.size()), args.data());
}

TEST(CoverageTasks, PlanCoversEveryExperimentOnce) {
  const CoverageOptions o = options_of(
      {"--mu", "2,150", "--experiments", "450", "--experiments-large", "250", "--cl", "0.9,0.95"});
  const std::vector<Task> tasks = plan_coverage(o);
  std::uint64_t per_point[2] = {0, 0};
  // A task holds the half-open range [begin, end) of the experiments of one mean, with point as
  // the index of that mean. The two confidence levels must not multiply the work: the sums stay
  // 450 and 250, not twice that.
  for (const Task& t : tasks) {
    EXPECT_LE(t.end - t.begin, kExperimentsPerTask);
    per_point[t.point] += t.end - t.begin;
  }
  EXPECT_EQ(per_point[0], 450u);
  EXPECT_EQ(per_point[1], 250u);  // above --large-from 100
}

TEST(CoverageTasks, MergeSumsTheTasksOfEachRow) {
  const CoverageOptions o = options_of({"--mu", "3", "--experiments", "300", "--if", "1,7"});
  const std::vector<Task> tasks = plan_coverage(o);  // 200 + 100 experiments
  ASSERT_EQ(tasks.size(), 2u);
  char a[128], b[128];
  // Per (CL, If): covered, searches failed, sum of limits (hexadecimal).
  std::snprintf(a, sizeof a, "180 1 %a 170 0 %a", 1000.5, 900.0);
  // Row 0 (If 1) adds the first triples: covered 180 + 95 = 275, failed 1 + 0 = 1, limits 1000.5 +
  // 600.25 = 1600.75. Row 1 (If 7) adds the second ones: 170 + 99 = 269 and 0 + 2 = 2.
  std::snprintf(b, sizeof b, "95 0 %a 99 2 %a", 600.25, 700.0);
  const std::vector<CoverageRow> rows = merge_coverage(o, tasks, {a, b});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].selector, 1);
  EXPECT_EQ(rows[0].experiments, 300u);
  EXPECT_EQ(rows[0].tally.covered, 275u);
  EXPECT_EQ(rows[0].tally.search_failed, 1u);
  // The divisor is all 300 experiments, the one with the failed search included.
  EXPECT_DOUBLE_EQ(rows[0].mean_limit(), 1600.75 / 300);
  EXPECT_EQ(rows[1].selector, 7);
  EXPECT_EQ(rows[1].tally.covered, 269u);
  EXPECT_EQ(rows[1].tally.search_failed, 2u);
  EXPECT_DOUBLE_EQ(rows[1].estimate.fraction, 269.0 / 300);
  // Two combinations need six numbers per task; a result that ends early must throw and not count
  // as zeros.
  EXPECT_THROW(merge_coverage(o, tasks, {a, "1 2"}), std::runtime_error);
}

TEST(CoverageOptions, BadInputNamesTheOptionAndWhatWasExpected) {
  struct Case {
    std::vector<const char*> args;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{"--mu", "1", "--cl", "0.7"}, "--cl 0.7: expected a confidence level"},
      {{"--mu", "1", "--if", "8"}, "--if 8: expected a selector"},
      {{"--mu", "x"}, "--mu x: expected a number"},
      // As in the data files and the uplim command: plain decimals only.
      {{"--mu", "0x1p1"}, "--mu 0x1p1: expected a number"},
      {{"--mu", "1", "--experiments", "0x10"}, "--experiments 0x10: expected a non-negative"},
      {{"--cl", "0.9"}, "--mu"},
      {{"--mu", "1", "--kind", "known"}, "--mub"},
      {{"--mu", "1", "--experiments", "1.5"}, "--experiments 1.5: expected a non-negative whole"},
      {{"--mu", "1", "--frobnicate"}, "--frobnicate"},
      {{"--check-first-estimate", "--events", "20"}, "--events 20: expected an event count"},
  };
  for (const Case& c : cases) {
    try {
      (void)options_of(c.args);
      // ADD_FAILURE does not end the test, so the remaining cases still run after one is accepted.
      ADD_FAILURE() << "accepted: " << c.expected;
    } catch (const std::invalid_argument& e) {
      // Only a part of the message is compared, so its ending may change freely, but the option
      // and the rejected value must stay in it.
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace

TEST(CoverageTally, TheEarlyZeroResultIsNoSearchFailure) {
  // Status words as UpperLim sets them: 64 alone or with other bits is a
  // failed search; 192 (early zero with a background) is not.
  EXPECT_TRUE(uplim::coverage::search_failed(64));
  EXPECT_TRUE(uplim::coverage::search_failed(64 + 256));
  EXPECT_TRUE(uplim::coverage::search_failed(64 + 1 + 8));
  // 192 is 128 + 64, so looking at bit 64 alone would count this early zero as a failure.
  EXPECT_FALSE(uplim::coverage::search_failed(192));
  EXPECT_FALSE(uplim::coverage::search_failed(0));
  EXPECT_FALSE(uplim::coverage::search_failed(256 + 16));
}
