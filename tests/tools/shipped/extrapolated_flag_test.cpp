// With the shipped tables the threshold is simulated up to the last block of
// CMaxf.txt, at a total mean of 200000: a limit below it carries no
// ThresholdExtrapolated flag, one above it does, and Iflag stays UpperLim's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "uplim/core.hpp"

namespace uplim {
namespace {

TEST(ShippedTables, TheExtrapolatedFlagStartsAboveTheLastBlockAt200000) {
  const TableSet tables = TableSet::load(UPLIM_DATA_DIR);
  for (const std::int64_t n : {150000, 197000, 200000}) {
    std::vector<double> fractions(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      fractions[static_cast<std::size_t>(i)] =
          static_cast<double>(i + 1) / static_cast<double>(n + 1);
    }
    LimitRequest request;
    request.fractions = fractions;
    const LimitResult r = upper_limit(tables, request);
    const bool above = r.total_mean > 200000;
    EXPECT_EQ(above, n == 200000) << n << ": " << r.total_mean;
    EXPECT_EQ(r.flags.has(LimitFlag::ThresholdExtrapolated), above) << n << ": " << r.total_mean;
    EXPECT_EQ(r.flags.word(), r.flags.iflag() + (above ? 1024 : 0)) << n;
  }
}

}  // namespace
}  // namespace uplim
