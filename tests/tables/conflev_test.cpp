// ConfLev and ConfLevNew against fixture level tables, compared with an
// independent long-double evaluation (level_reference.hpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <tuple>
#include <utility>

#include "level_reference.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

namespace ut = uplim::testing;

struct Level {
  double value;
  std::int64_t status;
};
Level conflev(std::int64_t m, double x, double mu) {
  std::int64_t status = -99;
  double v = uplim::ConfLev(m, x, mu, status);
  return {v, status};
}
Level conflevnew(std::int64_t m, double x, double mu) {
  std::int64_t status = -99;
  double v = uplim::ConfLevNew(m, x, mu, status);
  return {v, status};
}
double gamdis(double mu, std::int64_t m) {
  double a = m + 1.0;
  return uplim::GAMDIS(mu, a);
}

TEST(ConfLev, InterpolatesTheCoarseTable) {
  ut::TempDir dir;
  ut::CLtableFile file;
  file.write();
  const auto stored = ut::StoredLevelTable::of(file, false, 5);
  int from_nodes = 0;
  for (int m : {0, 1, 2, 5, 17, 50}) {
    for (double mu : {1.0, 1.3, 2.5, 7.7, 20.0, 33.3, 54.5, 54.598}) {
      for (double frac = 0.004; frac < 0.99999; frac += 0.0173) {
        const double x = frac * mu;
        ut::ReferenceLevel ref = ut::reference_level(stored, m, x, mu);
        Level got = conflev(m, x, mu);
        EXPECT_EQ(got.status, ref.from_nodes ? 0 : 1) << m << " " << mu << " " << x;
        EXPECT_NEAR(got.value, ref.level, 1e-12) << m << " " << mu << " " << x;
        from_nodes += ref.from_nodes;
      }
    }
  }
  EXPECT_GT(from_nodes, 500);
}

TEST(ConfLev, FixedReturnsAndRanges) {
  ut::TempDir dir;
  ut::CLtableFile().write();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Invalid arguments: -1 with status 2 (a NaN x or mu would otherwise reach
  // the node search or the cell index).
  for (auto [m, x, mu] : {std::tuple{0, 1.0, -1.0},
                          {-1, 1.0, 5.0},
                          {3, nan, 5.0},
                          {3, 1.0, nan},
                          {60, nan, 0.5},
                          {-5, -1.0, -1.0}}) {
    Level r = conflev(m, x, mu);
    EXPECT_EQ(r.value, -1.0);
    EXPECT_EQ(r.status, 2);
  }
  // mu = 0: 1 for any x > 0, 0 otherwise.
  EXPECT_EQ(conflev(0, 1e-300, 0.0).value, 1.0);
  EXPECT_EQ(conflev(0, 0.0, 0.0).value, 0.0);
  EXPECT_EQ(conflev(7, -2.0, 0.0).status, 0);
  // The ends of x: above 1.00001 mu gives 1, at most 0 gives 0, and between
  // 0.99999 mu and 1.00001 mu (both included) the level at x = mu.
  const double mu = 5.0;
  const double above = 1.00001 * mu;
  EXPECT_EQ(conflev(2, std::nextafter(above, 10.0), mu).value, 1.0);
  for (double x : {above, mu, std::nextafter(0.99999 * mu, 10.0)}) {
    Level r = conflev(2, x, mu);
    EXPECT_EQ(r.value, gamdis(mu, 2)) << x;
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_NE(conflev(2, 0.99999 * mu, mu).value, gamdis(mu, 2));
  EXPECT_EQ(conflev(2, 0.0, mu).value, 0.0);
  EXPECT_EQ(conflev(2, -1.0, mu).value, 0.0);
  // Outside the table: GAMDIS with status 1, for x anywhere in (0, mu].
  for (auto [m, m_mu] : {std::pair{0, std::nextafter(1.0, 0.0)},
                         {3, 0.5},
                         {51, 20.0},
                         {200, 30.0},
                         {2, 54.6},
                         {2, 1000.0}}) {
    for (double frac : {0.001, 0.5, 1.0}) {
      Level r = conflev(m, frac * m_mu, m_mu);
      EXPECT_EQ(r.value, gamdis(m_mu, m)) << m << " " << m_mu;
      EXPECT_EQ(r.status, 1);
    }
  }
  // m = 50 at a mean where it has levels is served from the table.
  EXPECT_EQ(conflev(50, 40.0, 54.0).status, 0);
  // Too few levels in the cell: the second level, status 1.
  Level few = conflev(10, 0.5, 1.5);
  EXPECT_EQ(few.value, 0.05);
  EXPECT_EQ(few.status, 1);
}

TEST(ConfLev, ResultsAreClampedToZeroAndTheLevelAtMu) {
  ut::TempDir dir;
  ut::CLtableFile file;
  const ut::CLtableFile plain;
  // The last node halfway to mu with a level just below the level at mu: the
  // parabola through the last three nodes rises above that level before mu.
  file.x = [plain](int m, int k, int, double mu) {
    return k < plain.default_count(m, mu) ? mu * 0.02 * k : mu * 0.5;
  };
  file.write();
  const auto stored = ut::StoredLevelTable::of(file, false, 5);
  const double mu = 5.0;
  const double full = gamdis(mu, 0);
  int clamped = 0;
  for (double frac = 0.51; frac < 0.99999; frac += 0.01) {
    ut::ReferenceLevel ref = ut::reference_level(stored, 0, frac * mu, mu);
    Level got = conflev(0, frac * mu, mu);
    EXPECT_LE(got.value, full);
    EXPECT_NEAR(got.value, ref.level, 1e-12) << frac;
    if (ref.unclamped > full) {
      ++clamped;
      EXPECT_EQ(got.value, full);
    }
  }
  EXPECT_GT(clamped, 10);
  // Below the first node (0.02 mu, level 0.01) the line through nodes 1 and
  // 2 (0.04 mu, level 0.05) goes negative.
  for (double x : {1e-6, 0.01, 0.05}) {
    ut::ReferenceLevel ref = ut::reference_level(stored, 0, x, mu);
    EXPECT_LT(ref.unclamped, 0) << x;
    EXPECT_EQ(conflev(0, x, mu).value, 0.0) << x;
    EXPECT_EQ(conflev(0, x, mu).status, 0) << x;
  }
}

TEST(ConfLev, FirstCallLoadsEvenWithInvalidArguments) {
  ut::TempDir dir;
  ut::CLtableFile().write();
  Level r = conflev(-1, 1.0, 1.0);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(uplim::conflev_state.first);
  EXPECT_NEAR(uplim::cltab.mutab[41], std::exp(4.0), 1e-5);
  EXPECT_EQ(uplim::cltab.lnmutab[1], 0.0);
  EXPECT_EQ(uplim::cltab.head2[3], 1.0);  // the fixture writes 0.5 c in column c
  EXPECT_EQ(uplim::cltab.nlev[1][0], ut::CLtableFile().default_count(0, 1.0));
}

TEST(ConfLevNew, InterpolatesTheFineTableInSinglePrecision) {
  ut::TempDir dir;
  ut::CLtableNewFile file;
  file.write();
  ut::CLtableFile().write();
  const auto single = ut::StoredLevelTable::of(file, true, 5);
  const auto decimal = ut::StoredLevelTable::of(file, false, 5);
  long double largest_shift = 0;
  for (int m = 0; m <= 5; ++m) {
    for (double mu : {1.0, 1.03, 1.7, 3.3, 6.6, 11.9, 12.0}) {
      for (double frac = 0.003; frac < 0.99999; frac += 0.0191) {
        const double x = frac * mu;
        ut::ReferenceLevel ref = ut::reference_level(single, m, x, mu);
        Level got = conflevnew(m, x, mu);
        EXPECT_EQ(got.status, ref.from_nodes ? 0 : 1) << m << " " << mu << " " << x;
        EXPECT_NEAR(got.value, ref.level, 1e-12) << m << " " << mu << " " << x;
        long double shift = std::fabs(got.value - ut::reference_level(decimal, m, x, mu).level);
        if (shift > largest_shift) largest_shift = shift;
      }
    }
  }
  // Reading the file in single precision moves the levels in the eighth decimal.
  EXPECT_GT(largest_shift, 5e-9L);
  EXPECT_LT(largest_shift, 1e-6L);
  // At the node of level 0.9 the result is the single-precision 0.9.
  const int k90 = 23;
  ASSERT_EQ(file.levels[k90 - 1], 0.9);
  EXPECT_EQ(uplim::cltabnew.cllev[k90], 0.8999999761581421);
  const double at_node = uplim::cltabnew.xtab[25][k90][0];  // m = 0, section 25 = e^1.2
  const double mu25 = uplim::cltabnew.mutab[25];
  EXPECT_NEAR(conflevnew(0, at_node, mu25).value, 0.8999999761581421, 1e-14);
  EXPECT_GT(std::fabs(conflevnew(0, at_node, mu25).value - 0.9), 2e-8);
  EXPECT_EQ(uplim::xcl4[25][k90][0], static_cast<float>(uplim::cltabnew.xtab[25][k90][0]));
}

TEST(ConfLevNew, HandsLargeMeansAndCountsToConfLev) {
  ut::TempDir dir;
  ut::CLtableNewFile().write();
  ut::CLtableFile().write();
  // The first call loads the fine table even though it is handed over.
  Level first = conflevnew(6, 1.0, 20.0);
  EXPECT_FALSE(uplim::conflevnew_state.first);
  EXPECT_NE(uplim::cltabnew.mutab[51], 0.0);
  EXPECT_EQ(first.value, conflev(6, 1.0, 20.0).value);
  // mu above 12 or m above 5: exactly ConfLev's result and status.
  for (auto [m, mu] : {std::pair{0, std::nextafter(12.0, 13.0)},
                       {3, 20.0},
                       {6, 5.0},
                       {6, 0.5},
                       {-1, 20.0},
                       {40, 3.0},
                       {2, 60.0}}) {
    for (double frac : {-0.1, 0.0, 0.02, 0.3, 0.77, 0.999995, 1.0, 1.1}) {
      Level a = conflevnew(m, frac * mu, mu), b = conflev(m, frac * mu, mu);
      EXPECT_EQ(a.value, b.value) << m << " " << mu << " " << frac;
      EXPECT_EQ(a.status, b.status) << m << " " << mu << " " << frac;
    }
  }
  // m = 5 and mu = 12 stay in the fine table.
  const auto single = ut::StoredLevelTable::of(ut::CLtableNewFile(), true, 5);
  EXPECT_NEAR(conflevnew(5, 7.0, 12.0).value, ut::reference_level(single, 5, 7.0, 12.0).level,
              1e-12);
  EXPECT_NE(conflevnew(5, 7.0, 12.0).value, conflev(5, 7.0, 12.0).value);
  // Invalid arguments kept here.
  EXPECT_EQ(conflevnew(3, 1.0, -1.0).value, -1.0);
  EXPECT_EQ(conflevnew(3, 1.0, -1.0).status, 2);
  EXPECT_EQ(conflevnew(3, std::nan(""), 2.0).status, 2);
  // mu = 0 and mu below 1.
  EXPECT_EQ(conflevnew(2, 0.1, 0.0).value, 1.0);
  EXPECT_EQ(conflevnew(2, 0.0, 0.0).value, 0.0);
  Level small = conflevnew(2, 0.3, 0.6);
  EXPECT_EQ(small.value, gamdis(0.6, 2));
  EXPECT_EQ(small.status, 1);
}

TEST(ConfLevNew, SwitchingOffHandsEverythingToConfLevAndOnRereads) {
  ut::TempDir dir;
  ut::CLtableNewFile fine;
  fine.write();
  ut::CLtableFile().write();
  const double before = conflevnew(1, 2.0, 4.0).value;
  uplim::UseNewConfL(false);
  for (double x : {0.5, 2.0, 3.9}) EXPECT_EQ(conflevnew(1, x, 4.0).value, conflev(1, x, 4.0).value);
  EXPECT_NE(conflevnew(1, 2.0, 4.0).value, before);
  // Switched on again, the next call reads the (changed) file anew.
  const ut::CLtableNewFile plain;
  fine.x = [plain](int m, int k, int, double mu) { return 0.9 * plain.default_x(m, k, mu); };
  fine.write();
  uplim::UseNewConfL(true);
  EXPECT_TRUE(uplim::conflevnew_state.first);
  const auto single = ut::StoredLevelTable::of(fine, true, 5);
  EXPECT_NEAR(conflevnew(1, 2.0, 4.0).value, ut::reference_level(single, 1, 2.0, 4.0).level, 1e-12);
  EXPECT_NE(conflevnew(1, 2.0, 4.0).value, before);
}

TEST(ConfLevNew, FirstCallWithTheFineTableOffLoadsNothing) {
  ut::TempDir dir;
  ut::CLtableFile().write();  // no CLtableNew.txt at all
  uplim::UseNewConfL(false);
  for (double x : {0.5, 2.0}) EXPECT_EQ(conflevnew(0, x, 3.0).value, conflev(0, x, 3.0).value);
  EXPECT_EQ(uplim::cltabnew.mutab[1], 0.0);
}

}  // namespace
