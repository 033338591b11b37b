// CMaxinf against fixture tables whose thresholds are known functions of the
// CL point, the column and the mean. Each TEST is its own process, so each
// loads the tables it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stop_capture.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/stop.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

namespace ut = uplim::testing;
using uplim::CMaxinf;

// A term quadratic in the CL index, so that a value read from the wrong
// cell differs from the right one (a linear table would hide it).
double bump(int k) {
  return 0.00001 * k * k;
}

// Fixture thresholds: CL + 0.0008 mu + bump (fine table, no column term) and
// CL + 0.0001 (j - 1) + 0.0004 mu + bump (CMaxfLow.txt). Both are exact at
// five decimals, so bilinear interpolation reproduces them.
ut::TableSet bumped_tables() {
  ut::TableSet t;
  t.cmaxflownew.value = [](int k, double mu) { return ut::clnew_grid(k) + 0.0008 * mu + bump(k); };
  t.cmaxflow.value = [](int k, int j, double mu) {
    return ut::clval_grid(k) + 0.0001 * (j - 1) + 0.0004 * mu + bump(k);
  };
  return t;
}

// Bilinear interpolation between CL points k, k + 1 (weight t) and mean cells
// n, n + 1 (weight s) of cell(k, n). Where the fixture functions pass 1 the
// files hold 1 (a threshold is a confidence level), so the exact function is
// the reference only where all four cells lie below 1.
template <class Cell>
long double bilinear(long double kpos, int kmax, long double npos, Cell cell) {
  const int k = std::max(1, std::min(kmax - 1, static_cast<int>(std::floor(kpos))));
  const int n = static_cast<int>(std::floor(npos));
  const long double t = kpos - k, s = npos - n;
  return (1 - t) * ((1 - s) * cell(k, n) + s * cell(k, n + 1)) +
         t * ((1 - s) * cell(k + 1, n) + s * cell(k + 1, n + 1));
}

long double new_table_value(double CL, double mu) {
  return bilinear((CL - 0.7975L) / 0.0025L, 80, 80.0L * mu - 127, [](int k, int n) {
    return std::min(1.0L, ut::clnew_grid(k) + 0.0008L * ut::cmaxnew_mean(n) + bump(k));
  });
}
long double low_table_value(double CL, std::int64_t If, double mu) {
  const long double u = mu < 6 ? 40.0L * mu - 63 : mu < 12 ? 20.0L * mu + 57 : 10.0L * mu + 177;
  return bilinear((CL - 0.795L) / 0.005L, 40, u, [If](int k, int b) {
    return std::min(
        1.0L, ut::clval_grid(k) + 0.0001L * (If - 1) + 0.0004L * ut::table2_mean(b) + bump(k));
  });
}

// The CMaxf.txt lookup recomputed from the printed values: linear in the
// CL grid, linear in ln mu between the blocks around mu (found by a plain
// search), A + B / sqrt(mu) above the last block when the form is present.
long double cmaxf_reference(const ut::CMaxfFile& f, double CL, int If, double mu) {
  long double pos = (CL - 0.795L) / 0.005L;
  int k = std::max(1, std::min(f.ncl - 1, static_cast<int>(std::floor(pos))));
  long double t = pos - k;
  std::vector<long double> means;
  for (double m : f.means) means.push_back(ut::printed(m, 9, 3));
  auto v = [&](int kk, int b) {
    return (long double)ut::printed(ut::threshold_value(f.value(kk, If, f.means[b - 1])), 9, 5);
  };
  const int nmu = static_cast<int>(means.size());
  if (mu > means.back() && f.large_mean_block) {
    auto form = [&](int kk) {
      return ut::printed(ut::threshold_value(f.coef_a(kk, If)), 9, 5) +
             ut::printed(f.coef_b(kk, If), 9, 5) / std::sqrt((long double)mu);
    };
    return (1 - t) * form(k) + t * form(k + 1);
  }
  int j = 2;
  while (j <= nmu && means[j - 1] < mu) ++j;
  long double lambda = std::log((long double)mu);
  if (j > nmu) {
    j = nmu;
    lambda = std::log(means[nmu - 1]);
  }
  long double w =
      (lambda - std::log(means[j - 2])) / (std::log(means[j - 1]) - std::log(means[j - 2]));
  return (1 - t) * ((1 - w) * v(k, j - 1) + w * v(k, j)) +
         t * ((1 - w) * v(k + 1, j - 1) + w * v(k + 1, j));
}

TEST(CMaxinf, FineTableServesMeansUpTo12ForEveryColumn) {
  ut::TempDir dir;
  bumped_tables().write();
  for (double CL : {0.8, 0.8013, 0.85, 0.9, 0.93333, 0.99, 0.995, 0.9974}) {
    for (double mu : {1.6, 1.6001, 3.0, 4.4444, 6.0, 9.87, 11.99, 12.0}) {
      if (CL < 0.8025 && mu > 1.6 && mu < 3.0) continue;  // the 0.8 cells, tested below
      for (std::int64_t If : {1, 4, 7}) {
        EXPECT_NEAR(CMaxinf(CL, If, mu), new_table_value(CL, mu), 1e-12)
            << "CL " << CL << " mu " << mu << " If " << If;
      }
    }
  }
  // Every grid point reads its own cell (k = 1 at CL = 0.8 included).
  for (int k = 1; k <= 79; ++k) {
    double CL = ut::clnew_grid(k);
    EXPECT_NEAR(CMaxinf(CL, 1, 5.0), std::min(1.0, CL + 0.004 + bump(k)), 1e-12) << k;
  }
  // Just above 12 the CMaxfLow.txt table takes over, with its column term.
  const double above12 = std::nextafter(12.0, 13.0);
  EXPECT_NEAR(CMaxinf(0.9, 3, above12), low_table_value(0.9, 3, above12), 1e-12);
  EXPECT_GT(std::fabs(CMaxinf(0.9, 3, above12) - CMaxinf(0.9, 3, 12.0)), 1e-4);
}

TEST(CMaxinf, FineTableGivesClBelowMean16AndSetsTheLowestPointTo08) {
  ut::TempDir dir;
  bumped_tables().write();
  // No mean below 1.6 can be excluded: the threshold is CL itself.
  for (double mu : {std::nextafter(1.6, 0.0), 1.0, 0.0, -3.0}) {
    EXPECT_EQ(CMaxinf(0.9, 1, mu), 0.9) << mu;
    EXPECT_EQ(CMaxinf(0.8, 1, mu), 0.8) << mu;
  }
  // Rows 2..112 (means 1.6125 to 2.9875) hold 0.8 at CL point 1.
  for (double mu : {1.6125, 2.0, 2.5, 2.9875}) EXPECT_EQ(CMaxinf(0.8, 1, mu), 0.8) << mu;
  EXPECT_EQ(uplim::cmaxinfcom.cmaxnew[1][1], ut::printed(0.8 + 0.0008 * 1.6 + bump(1), 9, 5));
  EXPECT_EQ(uplim::cmaxinfcom.cmaxnew[113][1], ut::printed(0.8 + 0.0008 * 3.0 + bump(1), 9, 5));
  EXPECT_NEAR(CMaxinf(0.8, 1, 1.6), 0.8 + 0.0008 * 1.6 + bump(1), 1e-12);
  EXPECT_NEAR(CMaxinf(0.8, 1, 3.0), 0.8 + 0.0008 * 3.0 + bump(1), 1e-12);
  // Between rows 112 and 113 the 0.8 is interpolated with the file's value.
  EXPECT_NEAR(CMaxinf(0.8, 1, 2.99375), 0.5 * 0.8 + 0.5 * (0.8 + 0.0024 + bump(1)), 1e-12);
}

TEST(CMaxinf, LowTableWithoutTheFineTable) {
  ut::TempDir dir;
  ut::TableSet t = bumped_tables();
  t.write();
  std::filesystem::remove("CMaxflowNew.txt");  // not read while the fine table is off
  uplim::UseNewCMax(false);
  EXPECT_EQ(CMaxinf(0.9, 1, 1.5), 0.0);
  EXPECT_EQ(CMaxinf(0.9, 1, -1.0), 0.0);
  EXPECT_EQ(uplim::cmaxinfcom.nmunew, 0);
  // mu = 1.6 is block 1 with weight 1; the three mean segments of the grid;
  // mu = 54.5 is block 722 with weight 0 on block 723, which the file lacks.
  for (double CL : {0.8, 0.8123, 0.9, 0.95, 0.995}) {
    for (double mu : {1.6, 3.3, 5.999, 6.0, 8.88, 11.999, 12.0, 12.05, 30.05, 54.4, 54.5}) {
      for (std::int64_t If : {1, 4, 7}) {
        EXPECT_NEAR(CMaxinf(CL, If, mu), low_table_value(CL, If, mu), 1e-12)
            << "CL " << CL << " mu " << mu << " If " << If;
      }
    }
  }
  for (int k = 1; k <= 39; ++k) {
    double CL = ut::clval_grid(k);
    EXPECT_NEAR(CMaxinf(CL, 2, 20.0), std::min(1.0, CL + 0.0001 + 0.008 + bump(k)), 1e-12) << k;
  }
  // Above 54.5 the CMaxf.txt blocks take over (below their first mean, 60,
  // the first two blocks are extended in ln mu).
  for (double mu : {std::nextafter(54.5, 60.0), 57.0, 60.0, 80.0, 1000.0}) {
    EXPECT_NEAR(CMaxinf(0.9, 5, mu), cmaxf_reference(t.cmaxf, 0.9, 5, mu), 1e-12) << mu;
  }
}

TEST(CMaxinf, CMaxfBlocksFromTheQuartileHintAndTheLargeMeanForm) {
  ut::TempDir dir;
  ut::TableSet t;
  t.cmaxf.means = {55, 60, 70, 85, 100, 130, 170, 220, 300, 450, 700, 1000};
  t.write();
  for (double CL : {0.8, 0.87654, 0.995}) {
    for (double mu = 54.6; mu < 1200; mu *= 1.013) {
      for (std::int64_t If : {1, 7}) {
        EXPECT_NEAR(CMaxinf(CL, If, mu), cmaxf_reference(t.cmaxf, CL, If, mu), 1e-12)
            << "CL " << CL << " mu " << mu;
      }
    }
    for (double mu : t.cmaxf.means) {  // a block mean gives that block
      if (mu > 54.5) {
        EXPECT_NEAR(CMaxinf(CL, 2, mu), cmaxf_reference(t.cmaxf, CL, 2, mu), 1e-12);
      }
    }
  }
  // Above the last mean: A + B / sqrt(mu), A = CL + 0.0001 (If - 1) + 0.02, B = -0.1.
  EXPECT_NEAR(CMaxinf(0.9, 3, 2500.0), 0.9 + 0.0002 + 0.02 - 0.1 / 50, 1e-12);
  EXPECT_NEAR(CMaxinf(0.9, 3, 1e8), 0.9 + 0.0002 + 0.02 - 0.1 / 1e4, 1e-12);
}

TEST(CMaxinf, WithoutLargeMeanBlockTheLastBlockServesEveryLargerMean) {
  ut::TempDir dir;
  ut::TableSet t;
  t.cmaxf.large_mean_block = false;
  t.write();
  EXPECT_EQ(uplim::cmaxinfcom.cmaxa[1][1], 0.0);
  for (double mu : {1000.0, 1500.0, 1e6}) {
    for (double CL : {0.8, 0.9025, 0.995}) {
      long double pos = (CL - 0.795L) / 0.005L;
      int k = std::min(39, static_cast<int>(std::floor(pos)));
      long double w = pos - k;
      long double last_k = ut::printed(ut::threshold_value(t.cmaxf.value(k, 6, 1000)), 9, 5);
      long double last_k1 = ut::printed(ut::threshold_value(t.cmaxf.value(k + 1, 6, 1000)), 9, 5);
      EXPECT_NEAR(CMaxinf(CL, 6, mu), (1 - w) * last_k + w * last_k1, 1e-12) << mu << " " << CL;
    }
  }
}

TEST(CMaxinf, LargeMeanFormAppliesBelow545WhenTheLastBlockLiesLower) {
  ut::TempDir dir;
  ut::TableSet t;
  t.cmaxf.means = {10, 20, 30, 40};
  t.write();
  uplim::UseNewCMax(false);
  // 45 is at most 54.5 but above the last tabulated mean 40.
  EXPECT_NEAR(CMaxinf(0.9, 1, 45.0), 0.9 + 0.02 - 0.1 / std::sqrt(45.0), 1e-12);
  // At 40 the table2 branch serves it.
  EXPECT_NEAR(CMaxinf(0.9, 1, 40.0), 0.9 + 0.0004 * 40, 1e-12);
}

TEST(CMaxinf, ResultBelowClComesBackAsCl) {
  ut::TempDir dir;
  ut::TableSet t;
  t.cmaxflownew.value = [](int k, double) { return ut::clnew_grid(k) - 0.01; };
  t.cmaxflow.value = [](int k, int, double) { return ut::clval_grid(k) - 0.01; };
  t.cmaxf.value = [](int k, int, double) { return ut::clval_grid(k) - 0.01; };
  t.cmaxf.coef_a = [](int k, int) { return ut::clval_grid(k) - 0.01; };
  t.write();
  for (double mu : {3.0, 20.0, 100.0, 5000.0}) {
    for (double CL : {0.8, 0.91, 0.995}) EXPECT_EQ(CMaxinf(CL, 1, mu), CL) << mu;
  }
}

TEST(CMaxinf, OutOfRangeArgumentsPrintOneLineAndStopWithTheArgumentStatus) {
  ut::TempDir dir;
  ut::TableSet().write();
  struct Case {
    double CL;
    std::int64_t If;
    double mu;
    const char* line;
  };
  const Case cases[] = {
      {0.9, 0, 5.0, "        0 is outside the allowed range of Ifmin values\n"},
      {0.9, 8, 5.0, "        8 is outside the allowed range of Ifmin values\n"},
      {0.9, -3, 100.0, "       -3 is outside the allowed range of Ifmin values\n"},
      {0.9975, 1, 5.0, "   0.9975 is outside the allowed range of CL values\n"},
      {0.9975, 1, 20.0, "   0.9975 is outside the allowed range of CL values\n"},
      {0.998, 1, 20.0, "   0.9980 is outside the allowed range of CL values\n"},
      {0.79, 1, 20.0, "   0.7900 is outside the allowed range of CL values\n"},
      {0.7949, 1, 5.0, "   0.7949 is outside the allowed range of CL values\n"},
      {2.0, 1, 5.0, "   2.0000 is outside the allowed range of CL values\n"},
      {-1e300, 1, 5.0, "********* is outside the allowed range of CL values\n"},
  };
  for (const Case& c : cases) {
    ut::StopResult r = ut::run_until_stop([&] { CMaxinf(c.CL, c.If, c.mu); });
    EXPECT_TRUE(r.stopped) << c.line;
    EXPECT_EQ(r.exit_status, uplim::argument_exit_status);
    // A replaced handler receives the message line (without its blanks and line end).
    const std::string line = c.line;
    EXPECT_EQ(r.diagnostic, line.substr(line.find_first_not_of(' '),
                                        line.size() - 1 - line.find_first_not_of(' ')));
    EXPECT_EQ(r.standard_output, c.line);
  }
  ut::StopResult nan = ut::run_until_stop([] { CMaxinf(std::nan(""), 1, 20.0); });
  EXPECT_TRUE(nan.stopped);
  EXPECT_NE(nan.standard_output.find(" is outside the allowed range of CL values\n"),
            std::string::npos);
  // The edges that are still served: 0.795 in the fine branch, 0.995 in both.
  EXPECT_NEAR(CMaxinf(0.795, 1, 5.0), 0.795 + 0.004, 1e-12);  // k = 1, t = -2
  EXPECT_NEAR(CMaxinf(0.995, 1, 20.0), 1.0, 1e-12);           // 0.995 + 0.008, written as 1
  EXPECT_NEAR(CMaxinf(0.995, 1, 5.0), 0.995 + 0.004, 1e-12);
}

TEST(CMaxinf, FirstCallLoadsBeforeRefusingIfmin) {
  ut::TempDir dir;
  ut::TableSet().write();
  EXPECT_EXIT(
      {
        std::int64_t bad = 8;
        CMaxinf(0.9, bad, 5.0);
      },
      ::testing::ExitedWithCode(uplim::argument_exit_status), "^$");
  ut::StopResult r = ut::run_until_stop([] { CMaxinf(0.9, 0, 5.0); });
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(uplim::cmaxinf_switches.first);
  EXPECT_EQ(uplim::cmaxinfcom.ncl, 40);
  EXPECT_EQ(uplim::cmaxinfcom.nmu, 5);
  EXPECT_EQ(uplim::cmaxinfcom.nmunew, 833);
}

TEST(CMaxinf, SwitchReloadsEveryTable) {
  ut::TempDir dir;
  ut::TableSet t;
  t.write();
  EXPECT_NEAR(CMaxinf(0.9, 1, 5.0), 0.9 + 0.004, 1e-12);
  EXPECT_NEAR(CMaxinf(0.9, 1, 5000.0), 0.92 - 0.1 / std::sqrt(5000.0), 1e-12);

  // Files changed on disk are not seen until the switch asks for a reload.
  t.cmaxflownew.value = [](int k, double mu) { return ut::clnew_grid(k) + 0.0016 * mu; };
  t.cmaxflow.value = [](int k, int, double mu) { return ut::clval_grid(k) + 0.0008 * mu; };
  t.cmaxf.large_mean_block = false;
  t.write();
  EXPECT_NEAR(CMaxinf(0.9, 1, 5.0), 0.9 + 0.004, 1e-12);
  uplim::UseNewCMax(true);
  EXPECT_TRUE(uplim::cmaxinf_switches.first);
  EXPECT_NEAR(CMaxinf(0.9, 1, 5.0), 0.9 + 0.008, 1e-12);
  EXPECT_NEAR(CMaxinf(0.9, 1, 20.0), 0.9 + 0.016, 1e-12);
  // The reload cleared the marker of the large-mean form.
  EXPECT_NEAR(CMaxinf(0.9, 1, 5000.0), ut::printed(t.cmaxf.value(21, 1, 1000), 9, 5), 1e-12);

  // Switched off: the fine table is neither read nor used.
  std::filesystem::remove("CMaxflowNew.txt");
  uplim::UseNewCMax(false);
  EXPECT_NEAR(CMaxinf(0.9, 1, 5.0), 0.9 + 0.004, 1e-12);
  EXPECT_EQ(CMaxinf(0.9, 1, 1.5), 0.0);
}

}  // namespace
