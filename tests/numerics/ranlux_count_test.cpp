// The count of generated numbers past 1e9: kount carries into mkount.
#include <gtest/gtest.h>

#include <cstdint>

#include "capture_stdout.hpp"
#include "uplim/faithful/ranlux.hpp"

namespace {

TEST(RanluxCount, CarriesIntoTheBillionsWord) {
  captured_stdout([] { uplim::RLUXGO(0, 1, 999999990, 0); });
  float numbers[20];
  uplim::RANLUX(numbers, 20);
  std::int32_t lux, seed, k1, k2;
  uplim::RLUXAT(lux, seed, k1, k2);
  EXPECT_EQ(k1, 10);
  EXPECT_EQ(k2, 1);
  for (float x : numbers) {
    EXPECT_GT(x, 0.0f);
    EXPECT_LT(x, 1.0f);
  }
}

}  // namespace
