// Prepared nodes give bit for bit the result and status of the plain calls,
// over a dense grid of x, for (m, mu) that cover every branch of both
// routines: invalid arguments, mu = 0, means below and above the tables,
// counts handed over or beyond the table, too few levels, and the nodes.
#include "uplim/faithful/conflev_nodes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "table_fixtures.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

namespace ut = uplim::testing;

std::vector<double> x_grid(double mu) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {nan, -inf, -1.0, -0.0, 0.0, 1e-300, 1e-9, inf};
  const double scale = mu > 0 ? mu : 1.0;
  for (int i = 0; i <= 2000; ++i) xs.push_back(scale * i / 1999.0);
  for (double edge : {1.00001 * mu, 0.99999 * mu, mu}) {
    xs.push_back(edge);
    xs.push_back(std::nextafter(edge, inf));
    xs.push_back(std::nextafter(edge, -inf));
  }
  return xs;
}

std::vector<std::pair<std::int64_t, double>> cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::pair<std::int64_t, double>> c = {
      {0, -1.0}, {-1, 3.0},  {2, nan},
      {0, 0.0},  {3, 0.4},   {0, std::nextafter(1.0, 0.0)},
      {5, 12.0}, {6, 12.0},  {0, std::nextafter(12.0, 13.0)},
      {10, 1.5}, {50, 54.0}, {51, 20.0},
      {3, 54.6}, {2, 200.0}, {0, 1.0}};
  for (std::int64_t m = 0; m <= 7; ++m) {
    for (double mu : {1.2, 2.345, 4.0, 7.5, 11.0, 18.0, 33.0, 54.5}) c.emplace_back(m, mu);
  }
  return c;
}

template <class Plain, class Prepare>
void expect_bit_identical(Plain plain, Prepare prepare) {
  std::int64_t compared = 0;
  for (auto [m, mu] : cases()) {
    uplim::ConfLevNodes nodes;
    prepare(m, mu, nodes);
    for (double x : x_grid(mu)) {
      std::int64_t s_plain = -99, s_nodes = -98;
      const double a = plain(m, x, mu, s_plain);
      const double b = uplim::EvaluateConfLev(nodes, x, s_nodes);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
          << "m " << m << " mu " << mu << " x " << x << ": " << a << " vs " << b;
      ASSERT_EQ(s_plain, s_nodes) << "m " << m << " mu " << mu << " x " << x;
      ++compared;
    }
  }
  EXPECT_GT(compared, 50000);
}

TEST(ConfLevNodes, MatchConfLevNewBitForBit) {
  ut::TempDir dir;
  ut::CLtableFile().write();
  ut::CLtableNewFile().write();
  expect_bit_identical([](std::int64_t m, double x, double mu,
                          std::int64_t& s) { return uplim::ConfLevNew(m, x, mu, s); },
                       [](std::int64_t m, double mu, uplim::ConfLevNodes& n) {
                         uplim::PrepareConfLevNew(m, mu, n);
                       });
  // With the fine table off every case is ConfLev's.
  uplim::UseNewConfL(false);
  expect_bit_identical([](std::int64_t m, double x, double mu,
                          std::int64_t& s) { return uplim::ConfLevNew(m, x, mu, s); },
                       [](std::int64_t m, double mu, uplim::ConfLevNodes& n) {
                         uplim::PrepareConfLevNew(m, mu, n);
                       });
}

TEST(ConfLevNodes, MatchConfLevBitForBit) {
  ut::TempDir dir;
  ut::CLtableFile().write();
  expect_bit_identical(
      [](std::int64_t m, double x, double mu, std::int64_t& s) {
        return uplim::ConfLev(m, x, mu, s);
      },
      [](std::int64_t m, double mu, uplim::ConfLevNodes& n) { uplim::PrepareConfLev(m, mu, n); });
}

TEST(ConfLevNodes, PreparingLoadsLikeTheFirstPlainCall) {
  ut::TempDir dir;
  ut::CLtableFile().write();
  ut::CLtableNewFile().write();
  uplim::ConfLevNodes nodes;
  uplim::PrepareConfLevNew(-1, 20.0, nodes);  // invalid, and handed to ConfLev
  EXPECT_EQ(nodes.kind, uplim::ConfLevNodes::Kind::invalid);
  std::int64_t status = -1;
  EXPECT_EQ(uplim::EvaluateConfLev(nodes, 1.0, status), -1.0);
  EXPECT_EQ(status, 2);
  // Both tables are loaded now: a case that uses each of them has nodes.
  uplim::PrepareConfLevNew(1, 3.0, nodes);
  EXPECT_EQ(nodes.kind, uplim::ConfLevNodes::Kind::nodes);
  EXPECT_EQ(nodes.X[nodes.n + 1], 3.0);
  uplim::PrepareConfLevNew(10, 30.0, nodes);
  EXPECT_EQ(nodes.kind, uplim::ConfLevNodes::Kind::nodes);
}

}  // namespace
