// UpperLim's argument checks, their stop messages and order, and the zero-event
// limit. A stop after a refused argument exits with argument_exit_status and
// hands the stop handler the message line. None of these reads a table: the tests run in an empty
// directory, where any table read would end the program with a non-zero status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "limit_support.hpp"
#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"

namespace {

using uplim::fupcom;
using uplim::upperlimcom;
using uplim::records::list_record;
using uplim::testing::run_until_stop;
using uplim::testing::TempDir;

struct Call {
  double CL = 0.9;
  std::int64_t If = 1;
  std::int64_t N = 1;
  double mub = 0;
};

// Arrays with room for N + 2 entries, with marker values at both ends.
struct Events {
  std::vector<double> fsig, fbkg;
  explicit Events(std::int64_t N) : fsig(N + 2, 0.5), fbkg(N + 2, 0.5) {
    fsig.front() = fsig.back() = -7;
    fbkg.front() = fbkg.back() = -7;
  }
};

uplim::testing::StopOutcome stop_of(const Call& c, Events& e) {
  return run_until_stop([&] {
    std::int64_t Iflag = 99;
    uplim::UpperLim(c.CL, c.If, c.N, e.fsig.data(), c.mub, e.fbkg.data(), Iflag);
  });
}

const std::string kCLText = " is out of the permissible confidence level range.";
const std::string kIfText = " is out of the permissible value selecting fmin.";

TEST(UpperLimChecks, TooManyEventsStopsBeforeAnythingChanges) {
  TempDir dir;
  fupcom.mucutf = -1;
  Call c;
  c.N = 150000;
  c.mub = 1;
  Events e(1);  // the check must come before any array access
  const auto out = stop_of(c, e);
  ASSERT_TRUE(out.stopped);
  EXPECT_EQ(out.exit_status, uplim::argument_exit_status);
  EXPECT_EQ(out.output, list_record({std::int64_t{150000}, ", the number of events, is above ",
                                     std::int64_t{149999}}));
  // The handler receives the line itself, without its leading blanks and line end.
  EXPECT_EQ(out.diagnostic, "150000, the number of events, is above       149999");
  EXPECT_EQ(fupcom.mucutf, -1);
  EXPECT_EQ(e.fsig.front(), -7);
  EXPECT_EQ(e.fbkg.front(), -7);
}

TEST(UpperLimChecks, NegativeEventCountStopsBeforeAnythingChanges) {
  TempDir dir;
  Call c;
  c.N = -3;
  Events e(1);
  const auto out = stop_of(c, e);
  ASSERT_TRUE(out.stopped);
  EXPECT_EQ(out.exit_status, uplim::argument_exit_status);
  EXPECT_EQ(out.output,
            list_record({std::int64_t{-3}, ", the number of events, is below ", std::int64_t{0}}));
  EXPECT_EQ(e.fsig.front(), -7);
}

TEST(UpperLimChecks, MostEventsAreAcceptedAndTheCLCheckFollows) {
  TempDir dir;
  Call c;
  c.N = 149999;
  c.CL = 0.5;
  c.mub = 2;
  Events e(c.N);
  const auto out = stop_of(c, e);
  ASSERT_TRUE(out.stopped);
  EXPECT_EQ(out.exit_status, uplim::argument_exit_status);
  EXPECT_EQ(out.output, list_record({0.5, kCLText}));
  // The entry steps before the CL check have run: ends of both arrays, the
  // copies of the background case, the mean cut and the fmin table.
  EXPECT_EQ(e.fsig.front(), 0);
  EXPECT_EQ(e.fsig.back(), 1);
  EXPECT_EQ(e.fbkg.front(), 0);
  EXPECT_EQ(e.fbkg.back(), 1);
  EXPECT_EQ(fupcom.fsig[149998], 0.5);
  EXPECT_EQ(fupcom.fbkg[150000], 1);
  EXPECT_EQ(fupcom.mucutf, 54.5);
  EXPECT_EQ(fupcom.mub, 2);
  const double fmin[8] = {0,
                          0,
                          0.009999999776482582,
                          0.019999999552965164,
                          0.05000000074505806,
                          0.10000000149011612,
                          0.20000000298023224,
                          0.5};
  for (int j = 1; j <= 7; ++j) EXPECT_EQ(fupcom.fmin[j], fmin[j]) << j;
}

TEST(UpperLimChecks, CLOutsideItsRangeStops) {
  TempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double CL : {std::nextafter(0.8, 0.0), std::nextafter(0.995, 1.0), 0.0, 1.0, nan}) {
    Call c;
    c.CL = CL;
    Events e(1);
    const auto out = stop_of(c, e);
    ASSERT_TRUE(out.stopped) << CL;
    EXPECT_EQ(out.exit_status, uplim::argument_exit_status);
    EXPECT_EQ(out.output, list_record({CL, kCLText}));
  }
  // Without events a CL that is not a number once gave NaN with Iflag 0.
  Call c;
  c.CL = nan;
  c.N = 0;
  Events e(0);
  EXPECT_EQ(stop_of(c, e).output, list_record({nan, kCLText}));
}

// An infinite background mean once gave a NaN limit with Iflag 0; like a
// negative or NaN one it is refused once there are events (without events
// the limit does not depend on it).
TEST(UpperLimChecks, BackgroundMeanThatIsNoNumberStops) {
  TempDir dir;
  for (double mub :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    Call c;
    c.N = 3;
    c.mub = mub;
    Events e(3);
    const auto out = stop_of(c, e);
    ASSERT_TRUE(out.stopped) << mub;
    EXPECT_EQ(out.exit_status, uplim::argument_exit_status);
    EXPECT_EQ(out.output,
              list_record({mub, " is not a permissible background mean (a number >= 0)."}));
  }
}

TEST(UpperLimChecks, IfOutsideOneToSevenStopsAfterTheCLCheck) {
  TempDir dir;
  for (double CL : {0.8, 0.995}) {
    for (std::int64_t If : {0, 8, -1}) {
      Call c;
      c.CL = CL;
      c.If = If;
      Events e(1);
      const auto out = stop_of(c, e);
      ASSERT_TRUE(out.stopped);
      EXPECT_EQ(out.exit_status, uplim::argument_exit_status);
      EXPECT_EQ(out.output, list_record({If, kIfText})) << CL << " " << If;
    }
  }
  // CL out of range and If out of range: the CL message comes first.
  Call c;
  c.CL = 0.7;
  c.If = 9;
  Events e(1);
  EXPECT_EQ(stop_of(c, e).output, list_record({0.7, kCLText}));
}

TEST(UpperLimChecks, TheRealProgramEndsWithTheArgumentStatus) {
  TempDir dir;
  // The message goes to standard output; the death test matches standard
  // error, so the child sends one to the other.
  const auto stop_on_If = [] {
    ::dup2(2, 1);
    double fsig[3] = {0, 0.5, 1}, fbkg[3];
    std::int64_t Iflag;
    uplim::UpperLim(0.9, 8, 1, fsig, 0.0, fbkg, Iflag);
  };
  EXPECT_EXIT(stop_on_If(), ::testing::ExitedWithCode(uplim::argument_exit_status),
              "8 is out of the permissible value selecting fmin\\.");
}

// Events that the method cannot take: one pass over them after the CL and If
// checks, each refusal naming the event and its value, before any table is
// read (the directory holds none) or Iflag is set.
TEST(UpperLimChecks, EventsOutOfOrderOrOutsideTheRangeStopWithTheEventNamed) {
  TempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> fsig;  // events 1..N
    double mub;
    std::vector<double> fbkg;
    std::string expected;  // the message line
  };
  const std::string order = "of the event before it; events must be in increasing order.";
  const std::string range = ", which is not a number from 0 to 1.";
  const std::vector<Case> cases = {
      // The example of the fault: a wrong limit with Iflag 0 before.
      {{0.95, 0.8, 0.5, 0.35, 0.1},
       0,
       {},
       list_record({"Event", std::int64_t{2}, "has signal fraction", 0.8, ", below", 0.95, order})},
      {{0.1, nan, 0.5},
       0,
       {},
       list_record({"Event", std::int64_t{2}, "has signal fraction", nan, range})},
      {{0.2, 1.5},
       0,
       {},
       list_record({"Event", std::int64_t{2}, "has signal fraction", 1.5, range})},
      {{-0.1, 0.5},
       0,
       {},
       list_record({"Event", std::int64_t{1}, "has signal fraction", -0.1, range})},
      {{0.2, 0.4},
       -1,
       {0.1, 0.2},
       list_record({-1.0, " is not a permissible background mean (a number >= 0)."})},
      {{0.2, 0.4},
       nan,
       {0.1, 0.2},
       list_record({nan, " is not a permissible background mean (a number >= 0)."})},
      {{0.2, 0.4},
       2,
       {0.3, 0.1},
       list_record(
           {"Event", std::int64_t{2}, "has background fraction", 0.1, ", below", 0.3, order})},
      {{0.2, 0.4},
       2,
       {0.3, nan},
       list_record({"Event", std::int64_t{2}, "has background fraction", nan, range})},
      // The events are read one at a time, each signal fraction before its
      // background fraction: the first event with a fault is named.
      {{0.2, 0.4, 0.1},
       2,
       {0.3, 0.1, 0.5},
       list_record(
           {"Event", std::int64_t{2}, "has background fraction", 0.1, ", below", 0.3, order})},
      {{0.2, nan},
       2,
       {0.3, 0.1},
       list_record({"Event", std::int64_t{2}, "has signal fraction", nan, range})},
  };
  for (const Case& k : cases) {
    const auto N = static_cast<std::int64_t>(k.fsig.size());
    Events e(N);
    for (std::int64_t i = 1; i <= N; ++i) e.fsig[i] = k.fsig[i - 1];
    for (std::size_t i = 0; i < k.fbkg.size(); ++i) e.fbkg[i + 1] = k.fbkg[i];
    Call c;
    c.N = N;
    c.mub = k.mub;
    std::int64_t Iflag = 99;
    const auto out = run_until_stop(
        [&] { uplim::UpperLim(c.CL, c.If, c.N, e.fsig.data(), c.mub, e.fbkg.data(), Iflag); });
    ASSERT_TRUE(out.stopped) << out.output;
    EXPECT_EQ(out.exit_status, uplim::argument_exit_status);
    EXPECT_EQ(out.output, k.expected);
    EXPECT_EQ(Iflag, 99);
  }
  // Equal fractions and fractions at 0 and 1 are events in order.
  Events e(3);
  e.fsig = {0, 0, 0.5, 1, 1};
  std::int64_t Iflag;
  TempDir tables_dir;
  uplim::testing::TableSet().write();
  const double ul = uplim::UpperLim(0.9, 1, 3, e.fsig.data(), 0.0, e.fbkg.data(), Iflag);
  EXPECT_GT(ul, 0);
}

TEST(UpperLimZeroEvents, GivesLn10ToOneUlpWhateverTheBackground) {
  TempDir dir;  // no tables: none may be read
  const double ln10 = static_cast<double>(std::log(10.0L));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::int64_t If = 1; If <= 7; ++If) {
    for (double mub : {0.0, 2.5, -1.0, nan}) {
      upperlimcom.Endpoints[1] = 7;
      upperlimcom.Endpoints[2] = 8;
      upperlimcom.ExtraRoots[1] = 3;
      upperlimcom.ExtraRoots[2] = 4;
      double fsig[2] = {-1, -1}, fbkg[2] = {5, 5};
      std::int64_t Iflag = 99;
      const double ul = uplim::UpperLim(0.9, If, 0, fsig, mub, fbkg, Iflag);
      EXPECT_LE(std::fabs(ul - ln10), std::nextafter(ln10, 10.0) - ln10) << mub;
      EXPECT_EQ(Iflag, 0);
      EXPECT_EQ(upperlimcom.Endpoints[1], 0);
      EXPECT_EQ(upperlimcom.Endpoints[2], 0);
      EXPECT_EQ(upperlimcom.ExtraRoots[1], 3);
      EXPECT_EQ(upperlimcom.ExtraRoots[2], 4);
      EXPECT_EQ(fsig[0], 0);
      EXPECT_EQ(fsig[1], 1);
      if (mub == 0) {
        EXPECT_EQ(fbkg[0], 5);
        EXPECT_EQ(fbkg[1], 5);
      } else {
        EXPECT_EQ(fbkg[0], 0);
        EXPECT_EQ(fbkg[1], 1);
      }
    }
  }
  // The other ends of the CL range, against ln(1/(1-CL)) in long double.
  for (double CL : {0.8, 0.995}) {
    double fsig[2], fbkg[2];
    std::int64_t Iflag;
    const double expected = static_cast<double>(std::log(1.0L / (1.0L - CL)));
    const double ul = uplim::UpperLim(CL, 1, 0, fsig, 0.0, fbkg, Iflag);
    EXPECT_LE(std::fabs(ul - expected), 2 * (std::nextafter(expected, 10.0) - expected)) << CL;
  }
}

}  // namespace
