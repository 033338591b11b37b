#include "campaign/shard_split.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace uplim::campaign {
namespace {

// The blocks of all shards, in shard order, tile 0..units-1.
template <class Split>
void expect_tiling(std::uint64_t units, std::uint64_t n, Split split) {
  std::uint64_t end = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    const UnitRange r = split(ShardSpec{k, n});
    EXPECT_EQ(r.first, end) << "shard " << k << " of " << n;
    end = r.end();
  }
  EXPECT_EQ(end, units) << n << " shards";
}

TEST(ShardSplit, EqualUnitsGiveTheBlocksAtKTimesTOverN) {
  struct Case {
    std::uint64_t units, n, k, first, count;
  };
  // first = floor(k T / n), count = floor((k+1) T / n) - first, by hand.
  const Case cases[] = {
      {10, 3, 0, 0, 3}, {10, 3, 1, 3, 3}, {10, 3, 2, 6, 4}, {2, 3, 0, 0, 0},
      {2, 3, 1, 0, 1},  {2, 3, 2, 1, 1},  {7, 1, 0, 0, 7},  {0, 2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shard_range(c.units, ShardSpec{c.k, c.n}), (UnitRange{c.first, c.count}))
        << c.units << " units, shard " << c.k << "/" << c.n;
  }
  // No overflow near 2^64: (2^64 - 1) / 2 rounds down to 2^63 - 1.
  const std::uint64_t most = ~std::uint64_t{0};
  EXPECT_EQ(shard_range(most, ShardSpec{1, 2}),
            (UnitRange{(std::uint64_t{1} << 63) - 1, std::uint64_t{1} << 63}));
  for (std::uint64_t n : {1, 2, 3, 7, 13}) {
    expect_tiling(100, n, [](ShardSpec s) { return shard_range(100, s); });
  }
  EXPECT_THROW(shard_range(10, ShardSpec{3, 3}), std::invalid_argument);
  EXPECT_THROW(shard_range(10, ShardSpec{0, 0}), std::invalid_argument);
}

TEST(ShardSplit, CostsCutContiguousBlocksOfAboutEqualShares) {
  // Rising costs 1, 2, .., 8 (36 in all) in 2 shards: the half point 18 is
  // the boundary after unit 5 (1+..+5 = 15, 1+..+6 = 21): 3 away against 3:
  // the lower one on a tie.
  std::vector<double> rising;
  for (int u = 1; u <= 8; ++u) rising.push_back(u);
  EXPECT_EQ(shard_range(rising, ShardSpec{0, 2}), (UnitRange{0, 5}));
  EXPECT_EQ(shard_range(rising, ShardSpec{1, 2}), (UnitRange{5, 3}));
  // One heavy unit first is a shard of its own; cutting at the lower
  // boundary would leave shard 0 empty.
  const std::vector<double> heavy_first{100, 1, 1, 1};
  EXPECT_EQ(shard_range(heavy_first, ShardSpec{0, 2}), (UnitRange{0, 1}));
  EXPECT_EQ(shard_range(heavy_first, ShardSpec{1, 2}), (UnitRange{1, 3}));
  // Costs all zero count the units equally.
  const std::vector<double> zero(10, 0.0);
  for (std::uint64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(shard_range(zero, ShardSpec{k, 3}), shard_range(10, ShardSpec{k, 3}));
  }
  for (std::uint64_t n : {1, 2, 3, 8, 9, 20}) {
    expect_tiling(8, n, [&](ShardSpec s) { return shard_range(rising, s); });
    expect_tiling(4, n, [&](ShardSpec s) { return shard_range(heavy_first, s); });
  }
  const std::vector<double> bad{1, -1};
  EXPECT_THROW(shard_range(bad, ShardSpec{0, 2}), std::invalid_argument);
}

TEST(ShardSplit, ParsesKOfNAndNothingElse) {
  const auto s = parse_shard("3/10");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->k, 3u);
  EXPECT_EQ(s->n, 10u);
  for (const char* bad : {"", "3", "3/", "/3", "3/3", "4/3", "0/0", "-1/3", "+1/3", " 1/3", "1/3 ",
                          "1.0/3", "1/3/4", "0x1/3", "99999999999999999999/1"}) {
    EXPECT_FALSE(parse_shard(bad)) << bad;
  }
}

}  // namespace
}  // namespace uplim::campaign
