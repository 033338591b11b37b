// TableSet: a broken folder throws with the diagnostic the faithful routines
// stop with; several table sets live in one process; the argument checks of
// upper_limit throw with the value named; the default folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "limit_support.hpp"
#include "table_fixtures.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/uplim.hpp"

namespace {

namespace ut = uplim::testing;

// Every case writes one spoiled table set, lets the faithful routine stop on it, then loads the
// same folder through the core and compares the two reports. The faithful run comes first because
// its diagnostic is the expected text.
TEST(CoreTables, ABrokenFileThrowsWhatTheFaithfulRoutineStopsWith) {
  struct Case {
    const char* what;
    std::function<void(ut::TableSet&)> spoil;
    std::function<void()> faithful_call;  // a routine that reads the spoiled file
    std::string file;
    std::int64_t line;
  };
  // Declared ahead of the table because the second faithful call captures it by reference; its
  // value is not checked.
  std::int64_t status;
  const std::vector<Case> cases = {
      {"ncl out of range", [](ut::TableSet& t) { t.cmaxf.ncl = 41; },
       [] { uplim::CMaxinf(0.9, 1, 5.0); }, "CMaxf.txt", 1},
      {"y_vs_CLf rows", [](ut::TableSet& t) { t.y_vs_clf.nf = 101; },
       [&] { uplim::y_vs_CLf(0.9, 0.5, status); }, "y_vs_CLf.txt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ut::TempDir dir;
    ut::TableSet t;
    c.spoil(t);
    t.write();
    // The faithful tables are state of the whole process. Without this reload a case could run on
    // tables read for the case before it.
    ut::reload_faithful_tables();
    const auto stop = ut::run_until_stop(c.faithful_call);
    // Fatal on purpose: without a stop there is no diagnostic to compare the exception with.
    ASSERT_TRUE(stop.stopped);
    EXPECT_EQ(stop.exit_status, uplim::failure_exit_status);
    try {
      (void)uplim::TableSet::load(dir.path());
      ADD_FAILURE() << "loaded";
    } catch (const uplim::TableError& e) {
      // The same text, with the file named by its folder.
      EXPECT_EQ(std::string(e.what()), dir.path() + "/" + stop.diagnostic);
      EXPECT_EQ(e.file(), std::filesystem::path(dir.path()) / c.file);
      EXPECT_EQ(e.line(), c.line);
      // Must hold for the next check to mean anything, since searching for an empty string
      // succeeds in every text.
      EXPECT_NE(e.rule(), "");
      EXPECT_NE(std::string(e.what()).find(e.rule()), std::string::npos);
    }
  }
  // A missing file names itself; line 0.
  ut::TempDir empty;
  try {
    (void)uplim::TableSet::load(empty.path());
    ADD_FAILURE() << "loaded";
  } catch (const uplim::TableError& e) {
    // All tables are absent here, so this also pins which one is reported: CMaxf.txt.
    EXPECT_EQ(e.file(), std::filesystem::path(empty.path()) / "CMaxf.txt");
    EXPECT_EQ(e.line(), 0);
  }
}

TEST(CoreTables, TwoTableSetsInOneProcessGiveTheirOwnResults) {
  ut::TempDir a_dir;
  ut::TableSet a;
  a.write();
  ut::TempDir b_dir;  // thresholds 0.002 higher
  ut::TableSet b;
  // The same 0.002 is added at every grid point, so the shift should appear at whichever point is
  // looked up; the check at CL 0.9 and mean 5.0 below relies on that.
  b.cmaxflownew.value = [](int k, double mu) { return ut::clnew_grid(k) + 0.0008 * mu + 0.002; };
  b.write();
  const auto ta = uplim::TableSet::load(a_dir.path());
  const auto tb = uplim::TableSet::load(b_dir.path());
  EXPECT_EQ(ta.folder(), a_dir.path());
  const double events[] = {0.3, 0.42, 0.8};
  // Only the events are set. The exact comparisons with UpperLim therefore also need the request's
  // defaults to agree with the CL 0.9, selector 1 and background mean 0.0 passed there.
  uplim::LimitRequest r;
  r.fractions = events;
  const double la = upper_limit(ta, r).limit, lb = upper_limit(tb, r).limit;
  EXPECT_NE(la, lb);
  EXPECT_NEAR(tb.cmax_threshold(0.9, 1, 5.0) - ta.cmax_threshold(0.9, 1, 5.0), 0.002, 1e-5);
  // Each equals the faithful limit in its own folder, in any order.
  for (auto [dir, limit] : {std::pair{&b_dir, lb}, std::pair{&a_dir, la}}) {
    // The faithful routines take no folder and read from the working directory, so the change of
    // directory has to come before the reload.
    std::filesystem::current_path(dir->path());
    ut::reload_faithful_tables();
    // UpperLim takes its events at indices 1 to n, with 0 and 1 in the slots at either end: three
    // events need five entries.
    double fsig[5] = {0, 0.3, 0.42, 0.8, 1}, fbkg[5];
    std::int64_t iflag;
    EXPECT_EQ(uplim::UpperLim(0.9, 1, 3, fsig, 0.0, fbkg, iflag), limit);
  }
  // The loop ended in the folder of the first set. Moving to the other one shows that a loaded set
  // no longer depends on the working directory.
  std::filesystem::current_path(b_dir.path());
  // A copy shares the tables and the folder.
  const uplim::TableSet copy = ta;
  EXPECT_EQ(upper_limit(copy, r).limit, la);
  // The switches are load options.
  uplim::TableOptions coarse;
  // These two options are the counterparts of UseNewCMax(false) and UseNewConfL(false) below, but
  // belong to one table set instead of the whole process.
  coarse.fine_thresholds = false;
  coarse.fine_levels = false;
  const auto tc = uplim::TableSet::load(a_dir.path(), coarse);
  std::filesystem::current_path(a_dir.path());
  ut::reload_faithful_tables();
  uplim::UseNewCMax(false);
  uplim::UseNewConfL(false);
  double fsig[5] = {0, 0.3, 0.42, 0.8, 1}, fbkg[5];
  std::int64_t iflag;
  EXPECT_EQ(upper_limit(tc, r).limit, uplim::UpperLim(0.9, 1, 3, fsig, 0.0, fbkg, iflag));
  // With the fine levels off, the new lookup must give exactly the value of the old one.
  EXPECT_EQ(tc.conf_lev_new(1, 2.0, 4.0).value, tc.conf_lev(1, 2.0, 4.0).value);
  // Resets the process-wide faithful state so that the next test does not start from this folder's
  // tables.
  ut::reload_faithful_tables();
}

TEST(CoreTables, RequestsOutsideTheDomainThrowNamingTheValue) {
  const auto tables = uplim::TableSet::load(UPLIM_DATA_DIR);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> ok{0.2, 0.5}, bad_order{0.5, 0.2}, with_nan{0.2, nan}, above{0.2, 1.5};
  struct Case {
    double cl, width;
    const std::vector<double>* sig;
    double mub;
    const std::vector<double>* bkg;
    const char* type;
    const char* value_text;
  };
  // Each row spoils one value of an otherwise valid request. The last row puts the bad order in
  // the background fractions and still expects the events type, so that exception covers both
  // lists.
  const Case cases[] = {
      {0.79, 0, &ok, 0, &ok, "cl", "0.79"},
      {0.996, 0, &ok, 0, &ok, "cl", "0.996"},
      {nan, 0, &ok, 0, &ok, "cl", "nan"},
      {0.9, 0.03, &ok, 0, &ok, "width", "0.03"},
      {0.9, 0, &bad_order, 0, &ok, "events", "0.2"},
      {0.9, 0, &with_nan, 0, &ok, "events", "nan"},
      {0.9, 0, &above, 0, &ok, "events", "1.5"},
      {0.9, 0, &ok, -1, &ok, "background", "-1"},
      {0.9, 0, &ok, nan, &ok, "background", "nan"},
      {0.9, 0, &ok, 2, &bad_order, "events", "0.2"},
  };
  for (const Case& c : cases) {
    uplim::LimitRequest r;
    r.cl = c.cl;
    r.min_width = c.width;
    r.fractions = *c.sig;
    r.background_mean = c.mub;
    r.background_fractions = *c.bkg;
    SCOPED_TRACE(std::string(c.type) + " " + c.value_text);
    try {
      (void)upper_limit(tables, r);
      ADD_FAILURE() << "accepted";
    } catch (const uplim::InvalidConfidenceLevel& e) {
      // Whichever handler is entered compares its own kind with the row's, so an exception of the
      // wrong type fails here instead of passing as a rejection.
      EXPECT_STREQ(c.type, "cl");
      EXPECT_NE(std::string(e.what()).find(c.value_text), std::string::npos) << e.what();
    } catch (const uplim::InvalidMinWidth& e) {
      EXPECT_STREQ(c.type, "width");
      EXPECT_NE(std::string(e.what()).find(c.value_text), std::string::npos) << e.what();
    } catch (const uplim::InvalidEvents& e) {
      EXPECT_STREQ(c.type, "events");
      // The index counts from 1: in {0.5, 0.2} the offender is the second event, 0.2, because it
      // lies below its predecessor.
      EXPECT_EQ(e.index(), 2);
      EXPECT_NE(std::string(e.what()).find("event 2"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.value_text), std::string::npos) << e.what();
    } catch (const uplim::InvalidBackground& e) {
      EXPECT_STREQ(c.type, "background");
      EXPECT_NE(std::string(e.what()).find(c.value_text), std::string::npos) << e.what();
    }
  }
  // Every admissible width by its value and by the single-precision value the
  // faithful layer compares with.
  for (int s = 1; s <= 7; ++s) {
    // kMinWidths counts from 0 and fmin_by_selector from the selector itself, hence s - 1 here and
    // s in the next line.
    EXPECT_EQ(uplim::min_width_selector(uplim::kMinWidths[s - 1]), s);
    // A width such as 0.1 becomes about 0.1000000015 when widened from single precision, so a
    // plain comparison with the double would miss it.
    EXPECT_EQ(uplim::min_width_selector(uplim::fmin_by_selector[s]), s);
  }
  // The same requests through the objective.
  uplim::LimitRequest r;
  r.fractions = bad_order;
  // The constructor itself must reject the request, before any evaluation.
  EXPECT_THROW(uplim::Objective(tables, r), uplim::InvalidEvents);
}

TEST(CoreTables, DefaultFolderFollowsTheEnvironmentThenTheInstallThenTheSourceTree) {
  const char* saved = std::getenv("UPLIM_TABLES");
  // Copied because the setenv and unsetenv calls below may invalidate the pointer from getenv;
  // afterwards that pointer only tells whether the variable was set.
  const std::string keep = saved ? saved : "";
  ut::TempDir dir;
  ut::TableSet().write();
  ::setenv("UPLIM_TABLES", dir.path().c_str(), 1);
  EXPECT_EQ(uplim::TableSet::default_folder(), dir.path());
  EXPECT_EQ(uplim::TableSet::load_default().folder(), dir.path());
  ::unsetenv("UPLIM_TABLES");
  // Without it, the tables installed for this build (once it has been
  // installed with cmake --install), else the source tree's.
  const std::filesystem::path installed = UPLIM_INSTALLED_TABLES_DIR;
  const std::filesystem::path expected =
      std::filesystem::exists(installed / "CMaxf.txt") ? installed : UPLIM_DATA_DIR;
  // Both sides are normalised so that links or dots in a path do not make the same folder look
  // different.
  EXPECT_EQ(std::filesystem::weakly_canonical(uplim::TableSet::default_folder()),
            std::filesystem::weakly_canonical(expected));
  const auto shipped = uplim::TableSet::load_default();
  EXPECT_TRUE(shipped.manifest().present);
  EXPECT_EQ(shipped.manifest().profile, "production");
  EXPECT_EQ(shipped.manifest().sha256.size(), 7u);
  if (saved) ::setenv("UPLIM_TABLES", keep.c_str(), 1);
}

}  // namespace

namespace {

// A threshold table with fewer columns and a shorter CL grid than the
// request: the faithful UpperLim stops inside its search with CMaxinf's
// message, the core throws naming the value.
TEST(CoreTables, ARequestOutsideTheThresholdTableThrowsWhereUpperLimStops) {
  ut::TempDir dir;
  ut::TableSet t;
  // Three width columns leave out selector 5, and a grid ending at 0.945 leaves out CL 0.99. The
  // two cases below each hit one of these gaps.
  t.cmaxf.nif = 3;
  t.cmaxf.ncl = 30;  // CL grid up to 0.945
  t.cmaxflow.ncl = 30;
  t.cmaxflow.nif = 3;
  t.write();
  const auto tables = uplim::TableSet::load(dir.path());
  // Twelve events: the root search's upper end lies above 12, beyond the fine
  // threshold table (whose CL grid is complete).
  std::vector<double> events;
  for (int i = 1; i <= 12; ++i) events.push_back(i / 13.0);
  struct Case {
    double cl;
    double width;
    std::int64_t selector;
    const char* faithful_line;
  };
  // The expected lines are compared whole, padding included: both numbers are right-aligned in
  // nine columns.
  const Case cases[] = {
      {0.9, 0.1, 5, "        5 is outside the allowed range of Ifmin values\n"},
      {0.99, 0.0, 1, "   0.9900 is outside the allowed range of CL values\n"},
  };
  for (const Case& c : cases) {
    uplim::LimitRequest r;
    r.cl = c.cl;
    r.min_width = c.width;
    r.fractions = events;
    if (c.selector == 5) {
      EXPECT_THROW((void)upper_limit(tables, r), uplim::InvalidMinWidth);
    } else {
      try {
        (void)upper_limit(tables, r);
        ADD_FAILURE() << "accepted";
      } catch (const uplim::InvalidConfidenceLevel& e) {
        EXPECT_NE(std::string(e.what()).find("0.99"), std::string::npos) << e.what();
      }
    }
    ut::reload_faithful_tables();
    const auto stop = ut::run_until_stop([&] {
      // Twelve events plus one slot at each end make 14, and the events are copied in from index
      // 1.
      std::vector<double> fsig(14), fbkg(14);
      std::copy(events.begin(), events.end(), fsig.begin() + 1);
      std::int64_t iflag;
      uplim::UpperLim(c.cl, c.selector, 12, fsig.data(), 0.0, fbkg.data(), iflag);
    });
    EXPECT_TRUE(stop.stopped);
    // A bad argument ends with a different status constant than a broken table file, and its
    // message is checked in the output, not in the diagnostic.
    EXPECT_EQ(stop.exit_status, uplim::argument_exit_status);
    EXPECT_EQ(stop.output, c.faithful_line);
  }
}

}  // namespace

namespace {

TEST(CoreFlags, TheStatusWordAsNamedFlags) {
  using uplim::LimitFlags;
  using V = std::vector<std::string_view>;
  // Names are listed from the lowest bit up, whatever the order of the sum: 8 + 32 + 1 gives the
  // name of bit 1 first, then 8, then 32.
  const struct {
    std::int64_t iflag;
    V names;
  } cases[] = {
      {0, {}},
      {192, {"SearchFailed", "ZeroLimit"}},
      {64, {"SearchFailed"}},
      // 4 and 16 times a status of 1 or 2: the bits of that status.
      {4 + 16, {"EstimateStatus1", "BestEstimateStatus1"}},
      {8 + 32 + 1, {"FirstEstimateNotConverged", "EstimateStatus2", "BestEstimateStatus2"}},
      {256 + 64, {"SearchFailed", "FurtherRoots"}},
  };
  for (const auto& c : cases) {
    const LimitFlags flags(c.iflag);
    EXPECT_EQ(flags.iflag(), c.iflag);
    EXPECT_EQ(flags.names(), c.names) << c.iflag;
    EXPECT_EQ(flags.empty(), c.iflag == 0);
  }
  // 192 is 128 + 64: the 128 bit is ZeroLimit, and 64 alone is SearchFailed.
  EXPECT_TRUE(LimitFlags(192).has(uplim::LimitFlag::ZeroLimit));
  EXPECT_FALSE(LimitFlags(64).has(uplim::LimitFlag::ZeroLimit));
}

}  // namespace

namespace {

// Beyond the last block of CMaxf.txt (1000 in the fixture) the threshold is
// the large-mean form: the result says so, and Iflag stays UpperLim's.
TEST(CoreFlags, ALimitAboveTheLastThresholdBlockIsMarkedExtrapolated) {
  ut::TempDir dir;
  ut::TableSet fixture;
  fixture.write();
  const auto tables = uplim::TableSet::load(dir.path());
  ut::reload_faithful_tables();
  // One event count for each side of the last block at 1000.
  for (const int n : {300, 1500}) {
    std::vector<double> fsig(static_cast<std::size_t>(n) + 2), fbkg(fsig.size());
    for (int i = 0; i <= n + 1; ++i) fsig[static_cast<std::size_t>(i)] = double(i) / (n + 1);
    fsig[static_cast<std::size_t>(n) + 1] = 1;
    uplim::LimitRequest r;
    // Drops the 0 and 1 at the ends, so the core and UpperLim read the same events from one array.
    r.fractions = std::span<const double>(fsig).subspan(1, static_cast<std::size_t>(n));
    const uplim::LimitResult result = upper_limit(tables, r);
    const bool above = result.total_mean > 1000;
    // Pins that the two counts really fall on different sides; otherwise the flag checks could
    // pass without ever seeing an extrapolated limit.
    EXPECT_EQ(above, n == 1500) << result.total_mean;
    EXPECT_EQ(result.flags.has(uplim::LimitFlag::ThresholdExtrapolated), above) << n;
    std::int64_t iflag = -1;
    EXPECT_EQ(uplim::UpperLim(0.9, 1, n, fsig.data(), 0.0, fbkg.data(), iflag), result.limit);
    EXPECT_EQ(result.flags.iflag(), iflag);
    // The extrapolation mark is the 1024 bit of word() alone; iflag() leaves it out and so stays
    // comparable with UpperLim.
    EXPECT_EQ(result.flags.word(), iflag + (above ? 1024 : 0));
    EXPECT_EQ(result.flags.empty(), iflag == 0 && !above);
    const auto names = result.flags.names();
    // The mark has the highest bit here and so comes last. The emptiness test goes first because
    // back() needs at least one name.
    EXPECT_EQ(!names.empty() && names.back() == "ThresholdExtrapolated", above);
  }
}

}  // namespace
