// The first-estimate check on the shipped tables, at the event set whose
// first estimate used to converge 0.005 % above the cut at 54.5, where fup
// jumps: the estimate now leaves it to the search, and the limit is the
// search's largest root.
#include "first_estimate_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace uplim::coverage {
namespace {

TEST(FirstEstimateCheck, TheSetAtTheCutAgreesWithTheSearch) {
  const TableSet tables = TableSet::load(UPLIM_DATA_DIR);
  CoverageOptions options;
  options.events = {60};
  options.cls = {0.8};
  options.ifs = {1, 4};
  options.seed = 3;
  const Task set_33{0, 33, 34, 1};
  std::istringstream result(run_first_estimate_task(tables, options, set_33));
  for (std::int64_t selector : options.ifs) {
    int agree = -1, from_estimate = -1;
    std::string difference;
    ASSERT_TRUE(result >> agree >> from_estimate >> difference);
    EXPECT_EQ(agree, 1) << "If " << selector;
    EXPECT_EQ(from_estimate, 0) << "If " << selector;
    EXPECT_LT(std::strtod(difference.c_str(), nullptr), 1e-3) << "If " << selector;
  }
}

}  // namespace
}  // namespace uplim::coverage
