#include "campaign/progress_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace uplim::campaign {
namespace {

TEST(ProgressClock, DurationsReadAsHoursMinutesSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},         {59.4, "0:59"}, {59.6, "1:00"}, {3599.4, "59:59"}, {3600, "1:00:00"},
      {90061, "25:01:01"}, {-1, "?"},      {NAN, "?"},     {2e8, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

TEST(ProgressClock, ReportsAreDueOncePerIntervalAndAtTheEnd) {
  ProgressClock clock(std::chrono::hours(1));
  EXPECT_FALSE(clock.reported());
  EXPECT_TRUE(clock.due());      // the first
  EXPECT_FALSE(clock.due());     // an hour has not passed
  EXPECT_TRUE(clock.due(true));  // the last is always due
  ProgressClock every(std::chrono::nanoseconds(0));
  EXPECT_TRUE(every.due());
  EXPECT_TRUE(every.due());
  // Nothing done: no estimate; half done: as long again as so far.
  EXPECT_EQ(clock.left(0), -1);
  const double left = clock.left(0.5);
  EXPECT_GE(left, 0);
  EXPECT_LE(left, clock.elapsed());
}

}  // namespace
}  // namespace uplim::campaign
