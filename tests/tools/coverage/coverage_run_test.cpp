// The command on a tiny run against small tables: the same seed gives the
// same table and CSV, whatever the number of worker processes; another seed
// gives other experiments; the CSV's counts agree with its fractions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "table_fixtures.hpp"
#include "text_files.hpp"

namespace {

using uplim::testing::read_file;

// status is what std::system returns, a wait status and not the exit code itself; 0 still means
// that the command succeeded.
struct RunOutput {
  int status;
  std::string table, csv;
};

// The tag names the three files of a run, so runs in one test need different tags to keep their
// output apart. Standard error is not returned; tests read it from err-<tag>.txt.
RunOutput run(const std::string& args, const std::string& tag) {
  const std::string out = "out-" + tag + ".txt", csv = "out-" + tag + ".csv";
  const std::string command = std::string(UPLIM_COVERAGE_COMMAND) + " --tables . --quiet " + args +
                              " --csv " + csv + " > " + out + " 2> err-" + tag + ".txt";
  const int status = std::system(command.c_str());
  return {status, read_file(out), read_file(csv)};
}

// dir_ is built before SetUp runs and removed after the test body, so the tables are written once
// the folder exists. File names in these tests are relative to the working directory.
class CoverageRun : public ::testing::Test {
 protected:
  void SetUp() override { uplim::testing::TableSet().write(); }
  uplim::testing::TempDir dir_;
};

// With at most 200 experiments per task, each mean needs two tasks (200 + 50), six in all, so
// several workers have something to share. The table has 3 means x 2 levels x 2 selectors = 12
// rows.
const std::string kSignal = "--mu 1,3.5,60 --cl 0.9,0.95 --if 1,4 --experiments 250 --seed 3";

TEST_F(CoverageRun, SameSeedSameOutputForAnyWorkerCount) {
  const RunOutput one = run(kSignal + " --workers 1", "w1");
  ASSERT_EQ(one.status, 0) << read_file("err-w1.txt");
  const RunOutput three = run(kSignal + " --workers 3", "w3");
  ASSERT_EQ(three.status, 0) << read_file("err-w3.txt");
  // The whole texts are compared, so anything that depends on the worker count or the time, such
  // as a duration, must stay out of the table and the CSV.
  EXPECT_EQ(one.table, three.table);
  EXPECT_EQ(one.csv, three.csv);
  // Two empty outputs would be equal too; this makes sure that a table was printed.
  EXPECT_NE(one.table.find("Coverage"), std::string::npos);

  // The worker count differs as well, but the comparison above shows that it has no influence, so
  // a difference comes from the seed.
  const RunOutput other =
      run("--mu 1,3.5,60 --cl 0.9,0.95 --if 1,4 --experiments 250 --seed 4 "
          "--workers 2",
          "s4");
  ASSERT_EQ(other.status, 0);
  EXPECT_NE(other.csv, one.csv);
}

TEST_F(CoverageRun, BackgroundKindsAreReproducibleAndCountsConsistent) {
  for (const char* kind : {"known", "unknown"}) {
    const std::string args = std::string("--kind ") + kind +
                             " --mub 2 --mu 2,5 --cl 0.9 --if 1 --experiments 120 --seed 9";
    const RunOutput a = run(args + " --workers 1", std::string(kind) + "1");
    ASSERT_EQ(a.status, 0) << read_file(std::string("err-") + kind + "1.txt");
    const RunOutput b = run(args + " --workers 2", std::string(kind) + "2");
    EXPECT_EQ(a.csv, b.csv) << kind;
    // Each data line: kind, mub, mu, cl, if, experiments, covered, coverage, ...
    std::istringstream lines(a.csv);
    std::string line;
    std::getline(lines, line);  // header
    int rows = 0;
    while (std::getline(lines, line)) {
      std::vector<std::string> f;
      std::stringstream s(line);
      // std::getline yields no field after a final comma, so an empty last column would make the
      // count below 13 instead of 14.
      for (std::string x; std::getline(s, x, ',');) f.push_back(x);
      // Must be an ASSERT: the lines below index f up to 7 and would read past the end of a short
      // row.
      ASSERT_EQ(f.size(), 14u) << line;
      EXPECT_EQ(f[0], kind);
      const double n = std::stod(f[5]), covered = std::stod(f[6]);
      EXPECT_EQ(n, 120);
      EXPECT_LE(covered, n);
      // The CSV holds a rounded decimal, so the fraction is compared within 1e-8 and not exactly.
      EXPECT_NEAR(std::stod(f[7]), covered / n, 1e-8);
      ++rows;
    }
    // 2 means x 1 level x 1 selector. The count also catches a CSV with only a header, for which
    // the loop checks nothing.
    EXPECT_EQ(rows, 2);
  }
}

TEST_F(CoverageRun, MeansUpTo200000AndMoreEventsThanUpperLimTakes) {
  // At 160000 every experiment holds more than UpperLim's 149999 events; the
  // core computes their limits.
  const RunOutput r = run("--mu 160000 --cl 0.9 --if 1 --experiments 3 --seed 2", "large");
  ASSERT_EQ(r.status, 0) << read_file("err-large.txt");
  std::istringstream lines(r.csv);
  std::string header, row;
  std::getline(lines, header);
  ASSERT_TRUE(std::getline(lines, row));
  // rfind at position 0 tests how the row starts. The second field, the background mean, is 0 for
  // a signal.
  EXPECT_EQ(row.rfind("signal,0,160000,", 0), 0u) << row;
  EXPECT_NE(row.find(",3,"), std::string::npos) << row;
  // 200000 itself is allowed, so 200001 is the first whole mean that must be refused.
  const RunOutput above = run("--mu 200001 --experiments 3", "above");
  EXPECT_NE(above.status, 0);
  EXPECT_NE(read_file("err-above.txt").find("at most 200000"), std::string::npos);
}

TEST_F(CoverageRun, MissingTablesAreReportedByName) {
  // SetUp has just written the full set, so this one table is all that is absent.
  std::filesystem::remove("CMaxf.txt");
  const RunOutput r = run("--mu 1 --experiments 10", "missing");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(read_file("err-missing.txt").find("CMaxf.txt"), std::string::npos);
}

}  // namespace

namespace {

// A CSV file that is one of the tables (by name or through a link) would
// replace it; the run is refused before anything is written.
TEST_F(CoverageRun, ACsvFileThatIsATableIsRefused) {
  const std::string before = read_file("CMaxf.txt");
  ASSERT_EQ(::symlink("CMaxf.txt", "link.csv"), 0);
  // Both names lead to the same table, which must survive the first pass for the second to mean
  // anything.
  for (const char* csv : {"CMaxf.txt", "link.csv"}) {
    // run() adds a --csv option of its own, so the command is put together here.
    const std::string command =
        std::string(UPLIM_COVERAGE_COMMAND) +
        " --tables . --quiet --mu 2 --cl 0.9 --if 1 --experiments 10 --csv " + csv +
        " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << csv;
    const std::string err = read_file("err.txt");
    // The message is checked in two pieces because the folder printed before CMaxf.txt is left
    // open. It names the table even when the link was given.
    EXPECT_NE(err.find("is the same file as '"), std::string::npos) << err;
    EXPECT_NE(err.find("CMaxf.txt' (a link to it or the same name)"), std::string::npos) << err;
    EXPECT_EQ(read_file("CMaxf.txt"), before) << csv;
  }
}

}  // namespace
