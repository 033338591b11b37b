// The `uplim` program run as a user runs it: results equal to the core's,
// clear errors with a non-zero exit status, the table choice, the help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "run_program.hpp"
#include "uplim/core.hpp"
#include "uplim/sha256.hpp"

namespace uplim::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::run;
using testing::Scratch;

// The data and example folders are macros that the build must define. As std::string they can be
// joined with + to a file name or a literal inside the argument lists below.
const std::string kData = UPLIM_TEST_DATA_DIR;
const std::string kExamples = UPLIM_TEST_EXAMPLES_DIR;

// Seventeen significant digits are enough to bring any double back unchanged from its decimal
// text, where std::to_string would keep only six decimals. The longest result, with sign, point
// and a three-digit exponent, has 24 characters, so 40 is ample.
std::string fmt_number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Loaded on the first call and then shared by the tests of this process, for the limits they
// compute directly with upper_limit. Each run of the program loads its own tables from the folder
// it is given.
const TableSet& tables() {
  static const TableSet t = TableSet::load(kData);
  return t;
}

TEST(UplimProgram, EveryHelpWorksWithAnExample) {
  const std::vector<std::vector<std::string>> helps = {
      {"--help"},           {"limit", "--help"},
      {"curve", "--help"},  {"expected", "--help"},
      {"merge", "--help"},  {"coverage", "--help"},
      {"tables", "--help"}, {"tables", "verify", "--help"}};
  for (const auto& args : helps) {
    const auto r = run(args);
    EXPECT_EQ(r.status, 0) << args[0] << r.err;
    // The first letter is left out so that both "Example" and "example" match.
    EXPECT_THAT(r.out, HasSubstr("xample")) << args[0];
  }
  EXPECT_NE(run({}).status, 0) << "a subcommand is required";
  EXPECT_NE(run({"limit", "--no-such-option"}).status, 0);
}

TEST(UplimProgram, TheVersionOnTheCommandLineAndInEveryJsonOutput) {
  const auto v = run({"--version"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, std::string("uplim ") + UPLIM_PROJECT_VERSION + "\n");
  // Mistakes on the command line have the usage status, whatever the parser.
  EXPECT_EQ(run({}).status, 2);
  // Status 2 marks a mistake in the command line itself. A file with unsuitable content gives
  // status 1, as the hints in the next test check.
  EXPECT_EQ(run({"limit", "--no-such-option"}).status, 2);

  Scratch scratch;
  const std::string shard = (scratch.dir / "shard.json").string();
  const std::vector<std::string> expected = {"expected",
                                             "--spectra",
                                             kExamples + "/spectra.csv",
                                             "--window",
                                             "2,40",
                                             "--background",
                                             "flat",
                                             "--background-mean",
                                             "2",
                                             "--experiments",
                                             "20",
                                             "--no-progress",
                                             "--tables",
                                             kData};
  // The same study is run twice, once as a shard written to a file and once as a band on standard
  // output. Copies are extended so that the shared arguments stay as they are.
  auto shard_args = expected;
  // Shard 0/1 is the whole study in one piece, so the merge below can take this single file
  // without finding a shard missing.
  shard_args.insert(shard_args.end(), {"--shard", "0/1", "-o", shard});
  // This has to succeed before the list below is built, because two of its entries read the shard
  // file: one as text, the other through merge.
  ASSERT_EQ(run(shard_args).status, 0);
  auto band_args = expected;
  band_args.insert(band_args.end(), {"--format", "json"});
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"limit", run({"limit", "--tables", kData, "--format", "json"}, "0.5\n").out},
      {"curve",
       run({"curve", "--events", kExamples + "/events.txt", "--spectra", kExamples + "/spectra.csv",
            "--window", "2,40", "--tables", kData, "--format", "json"})
           .out},
      {"expected", run(band_args).out},
      {"shard", testing::read_file(shard)},
      {"merge", run({"merge", shard, "--format", "json"}).out},
  };
  for (const auto& [what, text] : outputs) {
    // ordered_json keeps the keys in the order of the text. With plain nlohmann::json the keys are
    // sorted, and begin() would give the alphabetically first key instead of the first one
    // written.
    const auto j = nlohmann::ordered_json::parse(text);
    ASSERT_TRUE(j.is_object()) << what;
    EXPECT_EQ(j.begin().key(), "uplim_version") << what;
    EXPECT_EQ(j.begin().value(), UPLIM_PROJECT_VERSION) << what;
  }
}

TEST(UplimProgram, OptionsReadNumbersAsTheDataFilesDoWithinWhatTheMethodTakes) {
  // Each mistake gets a message that names the option and says what it
  // takes, with the usage status and no output; hex floats, inf and nan are
  // no numbers in an option, as in a data file.
  Scratch scratch;
  const auto spectra = kExamples + "/spectra.csv";
  const auto events = kExamples + "/events.txt";
  // The list ends with the option "--window", so whatever a case appends must start with the
  // window's value; further options can follow it.
  const std::vector<std::string> curve = {"curve", "--events", events, "--spectra",
                                          spectra, "--tables", kData,  "--window"};
  const std::vector<std::string> expected = {"expected", "--spectra",    spectra, "--window",
                                             "2,40",     "--background", "flat",  "--no-progress",
                                             "--tables", kData};
  // The first list is taken by value, so the shared argument lists are not changed and each case
  // starts from the same ones.
  auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // The full arguments of one run, and a piece of text that its error output must contain.
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::string plain = "is not a plain decimal number";
  // The numbers in the messages are the parsed values, not the user's spelling: 4.29e9 comes back
  // as 4290000000. Text that does not parse is quoted as typed, as in '0x10'.
  const Case cases[] = {
      {{"limit", "--tables", kData, "--cl", "0x1.ccccp-1"}, "--cl: '0x1.ccccp-1' " + plain},
      {{"limit", "--tables", kData, "--background-mean", "inf"}, "'inf' " + plain},
      {with(curve, {"2 40"}), "--window '2 40': needs LO,HI, two plain numbers with a comma"},
      {with(curve, {"2..40"}), "--window '2..40': needs LO,HI"},
      {with(curve, {"2,40,50"}), "--window '2,40,50': needs LO,HI"},
      {with(curve, {"0x2,40"}), "--window '0x2,40': needs LO,HI"},
      {with(curve, {"2,40", "--reference", "nan"}), "--reference: 'nan' " + plain},
      {with(expected, {"--background-mean", "2", "--threads", "70000"}),
       "--threads 70000: at most 1024 worker threads"},
      {with(expected, {"--background-mean", "2", "--threads", "0x10"}),
       "--threads: '0x10' is not a whole number"},
      {with(expected, {"--background-mean", "2", "--experiments", "1e6"}),
       "--experiments: '1e6' is not a whole number"},
      {with(expected, {"--background-mean", "4.29e9"}),
       "--background-mean 4290000000: its experiments would hold more than the 149999 events"},
      {with(expected, {"--background-mean", "2", "--experiments", "1000000000000000000"}),
       "more than half of this machine's"},
  };
  for (const Case& c : cases) {
    // The limit cases get a valid event on standard input, so that the option under test is the
    // only thing wrong with the run and an empty input cannot cause the failure.
    const auto r = run(c.args, "0.5\n");
    EXPECT_EQ(r.status, 2) << c.said << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.said));
    EXPECT_EQ(r.out, "") << c.said;
  }
  // The window's two values may also be two arguments.
  EXPECT_EQ(run(with(curve, {"2", "40"})).status, 0);

  // Hints that name the option to use, for the files a first try gets wrong.
  const auto two_columns = scratch.file("two.csv", "energy,weight\n8,1\n15,1\n");
  const auto empty = scratch.file("empty.txt", "");
  const auto semicolons = scratch.file("semi.csv", "energy;rate\n0;1\n50;1\n");
  const auto blanks = scratch.file("blanks.csv", "energy rate\n0 1\n50 1\n");
  // Here the command line is well formed and the content of a file is wrong. The table folder is
  // left out of these lists and added in the loop.
  const Case files[] = {
      {{"curve", "--events", two_columns.string(), "--spectra", spectra, "--window", "2,40"},
       "choose one with --events-column"},
      {{"curve", "--events", empty.string(), "--spectra", spectra, "--window", "2,40"},
       "the file is empty: no values (for an analysis that saw no event, give --no-events)"},
      {{"limit", empty.string()}, "give --no-events"},
      {{"curve", "--events", events, "--spectra", semicolons.string(), "--window", "2,40"},
       "fields are separated by commas"},
      {{"curve", "--events", events, "--spectra", blanks.string(), "--window", "2,40"},
       "fields are separated by commas"},
  };
  for (const Case& c : files) {
    const auto r = run(with(c.args, {"--tables", kData}));
    // Status 1, not 2: the options were understood and a file was refused.
    EXPECT_EQ(r.status, 1) << c.said << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.said));
  }
}

// Each case is written as a CSV file and given to the program, then the same numbers go straight
// to upper_limit in this process. The results are compared with exact equality, so the JSON output
// must carry enough digits to restore each double.
TEST(UplimLimit, AgreesWithTheCoreBitForBit) {
  // The background list is either empty or as long as the events, since both are indexed together
  // when the file is written. Within a case both lists rise, because the direct call below gets
  // them as they stand, without the program's sorting. A mub of 0 means that no background is
  // passed.
  struct Case {
    std::vector<double> events, background;
    double cl, min_width, mub;
  };
  const Case cases[] = {
      {{}, {}, 0.9, 0, 0},
      {{0.5}, {}, 0.9, 0, 0},
      {{0.02, 0.3, 0.31, 0.77}, {}, 0.95, 0.05, 0},
      {{0.1, 0.2, 0.25, 0.4, 0.6, 0.61, 0.62, 0.9}, {}, 0.8, 0.2, 0},
      {{0.2, 0.5, 0.9}, {0.1, 0.6, 0.95}, 0.9, 0, 1.5},
      {{0.3, 0.35}, {0.5, 0.52}, 0.99, 0.01, 4},  // a large known background
  };
  Scratch scratch;
  for (const Case& c : cases) {
    // Both columns are written for every case. Without a background the g column is filled with 0
    // and no option refers to it, so it does not enter the limit.
    std::string text = "f,g\n";
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      text += std::to_string(c.events[i]) + "," +
              (c.background.empty() ? "0" : std::to_string(c.background[i])) + "\n";
    }
    const auto file = scratch.file("events.csv", text);
    std::vector<std::string> args = {"limit",
                                     "--format",
                                     "json",
                                     "--tables",
                                     kData,
                                     "--cl",
                                     std::to_string(c.cl),
                                     "--min-width",
                                     std::to_string(c.min_width)};
    // A file with a header and no values is an error for the program, so the case without events
    // has to use --no-events instead of the file.
    if (c.events.empty()) {
      args.push_back("--no-events");
    } else {
      args.insert(args.end(), {file.string(), "--column", "f"});
    }
    const std::vector<double>& events = c.events;
    const std::vector<double>& background = c.background;
    // The mean and the column of background fractions go together: a mean above 0 without
    // fractions is refused, as the bad-input test shows.
    if (c.mub != 0) {
      args.insert(args.end(),
                  {"--background-mean", std::to_string(c.mub), "--background-column", "g"});
    }
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // One confidence level was asked for, so the first entry of "limits" is the one to compare. A
    // missing key makes at() throw, which fails the test.
    const auto j = nlohmann::json::parse(r.out).at("limits").at(0);
    // The same request, read back from the same decimal text.
    std::vector<double> f, g;
    // The program only saw the text of std::to_string, for example "0.310000", so the expected
    // request is built from the same text. Using the original doubles directly would rest on the
    // text reading back to exactly the same bits.
    for (double x : events) f.push_back(std::stod(std::to_string(x)));
    for (double x : background) g.push_back(std::stod(std::to_string(x)));
    LimitRequest request;
    request.cl = std::stod(std::to_string(c.cl));
    request.min_width = std::stod(std::to_string(c.min_width));
    request.fractions = f;
    request.background_mean = std::stod(std::to_string(c.mub));
    request.background_fractions = g;
    const LimitResult expected = upper_limit(tables(), request);
    EXPECT_EQ(j.at("limit").get<double>(), expected.limit);
    EXPECT_EQ(j.at("total_mean").get<double>(), expected.total_mean);
    EXPECT_EQ(j.at("iflag").get<std::int64_t>(), expected.flags.iflag());
    EXPECT_EQ(j.at("m").get<std::int64_t>(), expected.m);
    EXPECT_EQ(j.at("interval_begin").get<std::int64_t>(), expected.interval_begin);
    EXPECT_EQ(j.at("interval_end").get<std::int64_t>(), expected.interval_end);
    EXPECT_EQ(j.at("cmax").get<double>(), expected.cmax);
    EXPECT_EQ(j.at("threshold").get<double>(), expected.threshold);
    // The Poisson comparison limit depends only on the number of events and the confidence level;
    // the positions of the events and the known background play no part in it.
    EXPECT_EQ(j.at("poisson_limit").get<double>(),
              poisson_upper_limit(static_cast<std::int64_t>(f.size()), request.cl));
  }
}

TEST(UplimLimit, ComparisonLimitsFromTheClosedForms) {
  // One event at the end of the range: the widest empty interval is all of it.
  const auto r = run({"limit", "--format", "json", "--tables", kData, "--cl", "0.9"}, "1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out).at("limits").at(0);
  // With the whole range empty the limit is ln(1 / (1 - CL)), about 2.3026 for 0.9. The expression
  // keeps the form 1 / (1 - 0.9) because the comparison is exact, and an equivalent form such as
  // log(10) may differ in the last bit.
  EXPECT_EQ(j.at("empty_interval_limit").get<double>(), std::log(1 / (1 - 0.9)));
  // For one event this is the mean m with exp(-m) (1 + m) = 0.1: at 3.88972 the product is 0.02045
  // * 4.88972 = 0.1.
  EXPECT_NEAR(j.at("poisson_limit").get<double>(), 3.88972, 1e-5);
  // Events at 0.3 and 0.5: the widest empty interval is 0.5 of the range.
  const auto two = run({"limit", "--format", "json", "--tables", kData}, "0.3\n0.5\n");
  const auto k = nlohmann::json::parse(two.out).at("limits").at(0);
  EXPECT_EQ(nlohmann::json::parse(two.out).at("largest_empty_fraction").get<double>(), 0.5);
  EXPECT_EQ(k.at("empty_interval_limit").get<double>(), empty_interval_limit(0.5, 0.9));
  // No event at all: the zero-event limit, and no file is read.
  const auto none = run({"limit", "--no-events", "--format", "json", "--tables", kData});
  ASSERT_EQ(none.status, 0) << none.err;
  // With no event the main limit itself, not just the comparison value, equals the closed form
  // ln(1 / (1 - 0.9)).
  EXPECT_EQ(nlohmann::json::parse(none.out).at("limits").at(0).at("limit").get<double>(),
            std::log(1 / (1 - 0.9)));
}

TEST(UplimLimit, SortsUnsortedEventsAndSaysSo) {
  const auto sorted = run({"limit", "--format", "json", "--tables", kData}, "0.1\n0.4\n0.8\n");
  const auto unsorted = run({"limit", "--format", "json", "--tables", kData}, "0.8\n0.1\n0.4\n");
  ASSERT_EQ(unsorted.status, 0) << unsorted.err;
  EXPECT_THAT(unsorted.err, HasSubstr("not in increasing order; sorted them"));
  EXPECT_THAT(sorted.err, Not(HasSubstr("sorted")));
  const auto a = nlohmann::json::parse(sorted.out), b = nlohmann::json::parse(unsorted.out);
  // Only the "limits" part is compared, since the outputs as a whole differ in the flag that says
  // the events were sorted.
  EXPECT_EQ(a.at("limits"), b.at("limits"));
  EXPECT_TRUE(b.at("sorted_for_user").get<bool>());
}

TEST(UplimLimit, BadInputIsAClearErrorWithNonZeroExit) {
  // The input goes to standard input and the options are appended to a plain limit command.
  // Several pieces of text are listed where the message must give the place, the value and the
  // allowed range together.
  struct Case {
    std::string input;
    std::vector<std::string> options;
    std::vector<std::string> said;  // all must appear in the message
  };
  const Case cases[] = {
      {"0.1\n1.5\n", {}, {"standard input, line 2", "1.5", "outside [0, 1]"}},
      {"0.1\n-0.2\n", {}, {"line 2", "-0.2", "outside [0, 1]"}},
      {"0.1\nnan\n", {}, {"line 2", "'nan' is not a finite number"}},
      {"", {}, {"standard input", "empty"}},
      {"f\n", {"--column", "f"}, {"header but no values"}},
      {"a,b\n0.1,0.2\n", {"--column", "c"}, {"no column named 'c'", "a, b"}},
      {"0.1 0.2\n", {}, {"line 1", "'0.1 0.2'"}},
      {"0.5\n", {"--background-mean", "-1"}, {"--background-mean -1"}},
      {"0.5\n", {"--background-mean", "nan"}, {"--background-mean"}},
      {"0.5\n", {"--background-mean", "2"}, {"background fractions"}},
      {"f,g\n0.2,0.5\n0.4,0.3\n",
       {"--column", "f", "--background-mean", "2", "--background-column", "g"},
       {"not in the same order"}},
      {"0.5\n", {"--cl", "0.7"}, {"--cl 0.7", "0.8 and 0.995"}},
      {"0.5\n", {"--min-width", "0.03"}, {"--min-width 0.03"}},
      {"0.5\n", {"--threads", "0"}, {"--threads 0"}},
      {"0.5\n", {"--format", "xml"}, {"--format"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"limit", "--tables", kData};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run(args, c.input);
    // Only a non-zero status is asked for, because the list mixes mistakes in options with
    // mistakes in the data, and these have different statuses.
    EXPECT_NE(r.status, 0) << c.input;
    // Standard output must stay empty, so that a script reading it cannot take a partial result
    // for a limit.
    EXPECT_TRUE(r.out.empty()) << "no limit after an error: " << r.out;
    for (const auto& s : c.said) EXPECT_THAT(r.err, HasSubstr(s)) << c.input;
  }
  const auto missing = run({"limit", "/no/such/events.txt", "--tables", kData});
  EXPECT_NE(missing.status, 0);
  EXPECT_THAT(missing.err, HasSubstr("/no/such/events.txt: cannot open"));
}

TEST(UplimLimit, TablesAreChosenReportedAndPreliminaryOnesRefused) {
  const auto used = run({"limit", "--tables", kData}, "0.5\n");
  ASSERT_EQ(used.status, 0) << used.err;
  EXPECT_THAT(used.out, HasSubstr("tables: " + kData + " (production tables, generator"));

  const auto missing = run({"limit", "--tables", "/no/such/tables"}, "0.5\n");
  EXPECT_NE(missing.status, 0);
  EXPECT_THAT(missing.err, HasSubstr("/no/such/tables does not exist"));

  // The shipped files under a manifest that says "quick".
  Scratch quick;
  for (const auto& entry : std::filesystem::directory_iterator(kData)) {
    // The manifest is left out of the copy because an edited one is written below. The table files
    // are copied unchanged, so their checksums in it still hold.
    if (entry.path().filename() == "MANIFEST.txt") continue;
    std::filesystem::copy_file(entry.path(), quick.dir / entry.path().filename());
  }
  std::string manifest = testing::read_file(kData + "/MANIFEST.txt");
  const auto at = manifest.find("profile: production");
  ASSERT_NE(at, std::string::npos);
  // 19 is the length of "profile: production", so exactly that text is replaced and the rest of
  // the line and of the manifest stays as it was. The assertion before guards the position:
  // replace() throws when it is given npos.
  manifest.replace(at, 19, "profile: quick");
  quick.file("MANIFEST.txt", manifest);
  const auto refused = run({"limit", "--tables", quick.dir.string()}, "0.5\n");
  EXPECT_NE(refused.status, 0);
  EXPECT_THAT(refused.err, HasSubstr("preliminary"));
  EXPECT_THAT(refused.err, HasSubstr("--allow-preliminary-tables"));
  const auto allowed =
      run({"limit", "--tables", quick.dir.string(), "--allow-preliminary-tables"}, "0.5\n");
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_THAT(allowed.out, HasSubstr("(quick tables"));
  // The coverage study computes limits too.
  const std::vector<std::string> study = {"coverage", "--tables",  quick.dir.string(),
                                          "--mu",     "1",         "--experiments",
                                          "50",       "--workers", "1"};
  const auto refused_study = run(study);
  EXPECT_NE(refused_study.status, 0);
  EXPECT_THAT(refused_study.err, HasSubstr("--allow-preliminary-tables"));
  auto allowed_study = study;
  allowed_study.push_back("--allow-preliminary-tables");
  EXPECT_EQ(run(allowed_study).status, 0);
  // tables verify: the checksums hold, the profile is named.
  const auto verify = run({"tables", "verify", quick.dir.string()});
  // Verify succeeds here although limit refuses the folder: a preliminary profile is something it
  // reports, not a fault in the files.
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_THAT(verify.out, HasSubstr("profile quick: preliminary"));
  // A changed file is found.
  testing::write_file(quick.dir / "CMaxf.txt", testing::read_file(kData + "/CMaxf.txt") + " ");
  const auto changed = run({"tables", "verify", quick.dir.string()});
  EXPECT_NE(changed.status, 0);
  EXPECT_THAT(changed.out, HasSubstr("CHANGED   CMaxf.txt"));
}

TEST(UplimLimit, AThresholdBeyondTheSimulatedBlocksIsSaidInEveryFormat) {
  // The shipped files with CMaxf.txt cut after its eighth block (103.117)
  // and without its large-mean block: 150 events give a limit above it.
  Scratch cut;
  for (const auto& entry : std::filesystem::directory_iterator(kData)) {
    // The manifest is left out because its checksum of CMaxf.txt would not fit the shortened file.
    if (entry.path().filename() == "MANIFEST.txt") continue;
    std::filesystem::copy_file(entry.path(), cut.dir / entry.path().filename());
  }
  const std::string cmaxf = testing::read_file(kData + "/CMaxf.txt");
  std::size_t end = 0;
  for (int line = 0; line < 2 + 8 * 29; ++line) end = cmaxf.find('\n', end) + 1;
  testing::write_file(cut.dir / "CMaxf.txt", cmaxf.substr(0, end));
  // Confirms that the cut text still holds the block for 103.117, the mean that the comparison
  // below relies on. If the layout of the table changes, the test stops here.
  ASSERT_NE(cmaxf.substr(0, end).find("\n  103.117\n"), std::string::npos);
  const TableSet cut_tables = TableSet::load(cut.dir);
  std::string many;
  std::vector<double> fractions;
  // The events are evenly spaced and strictly inside 0 to 1, since i / 151 runs from 1/151 to
  // 150/151. The vector for the core is read back from the same six-decimal text that the program
  // gets.
  for (int i = 1; i <= 150; ++i) {
    fractions.push_back(std::stod(std::to_string(i / 151.0)));
    many += std::to_string(i / 151.0) + "\n";
  }
  // The 150 events must show the notice in each format. The single event at 0.5 is the
  // counter-check, where it must not appear.
  for (const auto& [events, input] :
       {std::pair{fractions, many}, std::pair{std::vector<double>{0.5}, std::string("0.5\n")}}) {
    LimitRequest request;
    request.fractions = events;
    const LimitResult expected = upper_limit(cut_tables, request);
    const bool above = events.size() == 150;
    // Checks with the core that the two inputs really fall on the two sides of 103.117. Without
    // this the checks of the output could pass or fail for the wrong reason.
    ASSERT_EQ(expected.total_mean > 103.117, above) << expected.total_mean;
    const auto json = run({"limit", "--format", "json", "--tables", cut.dir.string()}, input);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto j = nlohmann::json::parse(json.out).at("limits").at(0);
    EXPECT_EQ(j.at("iflag").get<std::int64_t>(), expected.flags.iflag());
    const auto names = j.at("flags").get<std::vector<std::string>>();
    // The flag must be named exactly once when it applies and not at all otherwise, so a repeated
    // name fails too.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ThresholdExtrapolated"), above ? 1 : 0);
    const auto csv = run({"limit", "--format", "csv", "--tables", cut.dir.string()}, input);
    EXPECT_EQ(csv.out.find("ThresholdExtrapolated") != std::string::npos, above) << csv.out;
    const auto text = run({"limit", "--tables", cut.dir.string()}, input);
    EXPECT_EQ(text.out.find("above the largest mean at which the threshold table was simulated") !=
                  std::string::npos,
              above)
        << text.out;
  }
}

// The rows of a CSV without quoted fields, each by its header's names.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
  auto fields = [](const std::string& line) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, ',')) out.push_back(f);
    // std::getline gives no last field after a closing comma: "3,0," yields "3" and "0" only. The
    // empty field is added here, so that a row whose last value is empty still has as many fields
    // as the header.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
  };
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  const auto header = fields(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    const auto values = fields(line);
    std::map<std::string, std::string> row;
    // A row shorter than the header simply lacks the remaining names, so a later at() on one of
    // them throws and fails the test. Values beyond the header are ignored.
    for (std::size_t k = 0; k < header.size() && k < values.size(); ++k) row[header[k]] = values[k];
    rows.push_back(row);
  }
  return rows;
}

// The shipped tables in a scratch folder, with each file's manifest line
// rewritten to its digest there (so that only the other checks can fail).
void copy_tables_with_matching_manifest(const Scratch& to, void (*spoil)(const Scratch&)) {
  for (const auto& entry : std::filesystem::directory_iterator(kData)) {
    std::filesystem::copy_file(entry.path(), to.dir / entry.path().filename());
  }
  // The files must be changed before the digests are taken below; in the other order the checksum
  // comparison would fail first and hide the check that is meant to be tested.
  spoil(to);
  std::string manifest, line;
  std::istringstream in(testing::read_file(kData + "/MANIFEST.txt"));
  while (std::getline(in, line)) {
    if (line.starts_with("SHA256 (")) {
      // The name starts after the 8 characters of "SHA256 (" and ends before the bracket. For
      // "SHA256 (CMaxf.txt) = ..." the bracket is at position 17, so 17 - 8 = 9 characters are
      // taken, which is "CMaxf.txt".
      const std::string name = line.substr(8, line.find(')') - 8);
      const auto file = to.dir / name;
      line = "SHA256 (" + name + ") = " +
             (std::filesystem::is_regular_file(file) ? sha256_file(file) : std::string(64, '0'));
    }
    manifest += line + "\n";
  }
  // Replaces the copied manifest. Lines that hold no checksum, such as the profile, are carried
  // over as they are, so the folder still counts as production tables.
  to.file("MANIFEST.txt", manifest);
}

TEST(UplimTables, VerifyRefusesWhatALoadRefuses) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the cases capture nothing; each
    // gets the folder it has to change as its argument.
    void (*spoil)(const Scratch&);
    std::string load_says;    // in the error of `uplim limit`
    std::string verify_says;  // in the report of `uplim tables verify`
  };
  const std::vector<Case> cases = {
      {"two level tables swapped",
       [](const Scratch& s) {
         // The swap goes through a third name, because renaming onto an existing file replaces it
         // and one of the two tables would be lost.
         std::filesystem::rename(s.dir / "CLtable.txt", s.dir / "swap");
         std::filesystem::rename(s.dir / "CLtableNew.txt", s.dir / "CLtable.txt");
         std::filesystem::rename(s.dir / "swap", s.dir / "CLtableNew.txt");
       },
       "CLtable.txt, line ", "BROKEN    CLtable.txt: "},
      // A FIFO without a writer: neither waits for one.
      {"a FIFO for a table",
       [](const Scratch& s) {
         // The regular file has to go first: mkfifo fails when the name already exists.
         std::filesystem::remove(s.dir / "CMaxflowNew.txt");
         ASSERT_EQ(::mkfifo((s.dir / "CMaxflowNew.txt").c_str(), 0600), 0);
       },
       "CMaxflowNew.txt': it is a FIFO, not a regular file",
       "BROKEN    CMaxflowNew.txt: cannot read '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    copy_tables_with_matching_manifest(s, c.spoil);
    const auto limit = run({"limit", "--tables", s.dir.string()}, "0.5\n");
    EXPECT_NE(limit.status, 0);
    // The two commands report in different places: limit writes its error to standard error, while
    // verify puts a line for the broken file in its report on standard output.
    EXPECT_THAT(limit.err, HasSubstr(c.load_says));
    const auto verify = run({"tables", "verify", s.dir.string()});
    EXPECT_NE(verify.status, 0);
    EXPECT_THAT(verify.out, HasSubstr(c.verify_says));
  }
  // A limit reads only the tables it needs: one event needs no ymintable.txt,
  // which verify still checks.
  Scratch unused;
  copy_tables_with_matching_manifest(unused, [](const Scratch& s) {
    std::filesystem::remove(s.dir / "ymintable.txt");
    ASSERT_EQ(::mkfifo((s.dir / "ymintable.txt").c_str(), 0600), 0);
  });
  EXPECT_EQ(run({"limit", "--tables", unused.dir.string()}, "0.5\n").status, 0);
  EXPECT_THAT(run({"tables", "verify", unused.dir.string()}).out,
              HasSubstr("BROKEN    ymintable.txt: cannot read '"));
  // Two checksums of one file: the load and verify refuse the manifest alike.
  Scratch twice;
  // Nothing is spoiled, so the manifest is correct until the extra line is added, and the second
  // checksum is the only thing that can be refused.
  copy_tables_with_matching_manifest(twice, [](const Scratch&) {});
  std::string manifest = testing::read_file(twice.dir / "MANIFEST.txt");
  manifest += "SHA256 (CMaxf.txt) = " + std::string(64, 'a') + "\n";
  twice.file("MANIFEST.txt", manifest);
  const std::string says = "a second checksum of CMaxf.txt (the first is on line ";
  const auto limit = run({"limit", "--tables", twice.dir.string()}, "0.5\n");
  EXPECT_NE(limit.status, 0);
  EXPECT_THAT(limit.err, HasSubstr(says));
  const auto verify = run({"tables", "verify", twice.dir.string()});
  EXPECT_NE(verify.status, 0);
  // Here verify answers on standard error, unlike for a broken table: the manifest itself is
  // refused.
  EXPECT_THAT(verify.err, HasSubstr(says));
}

TEST(UplimLimit, UnwritableOutputIsReported) {
  // The table folder and the event are valid, so the output path is the only reason for the
  // failure, and the message must repeat it in full.
  const auto r = run({"limit", "--tables", kData, "-o", "/no/such/folder/limit.json"}, "0.5\n");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("cannot write the output file /no/such/folder/limit.json"));
}

TEST(UplimCurve, ExampleCurveWithDroppedEventsAndNoSensitivity) {
  const std::vector<std::string> base = {"curve",
                                         "--events",
                                         kExamples + "/events.txt",
                                         "--spectra",
                                         kExamples + "/spectra.csv",
                                         "--window",
                                         "2,40",
                                         "--reference",
                                         "1e-45",
                                         "--tables",
                                         kData};
  auto args = base;
  args.insert(args.end(), {"--format", "json"});
  const auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The file holds seven events and two are dropped, one on each side of the window, so the five
  // used ones are checked in the JSON output below.
  EXPECT_THAT(r.err, HasSubstr("2 of 7 events lie outside the window [2, 40] (1 below, 1 above)"));
  EXPECT_THAT(r.err, HasSubstr("sorted them"));
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("events").at("used").get<int>(), 5);
  const auto& models = j.at("models");
  ASSERT_EQ(models.size(), 6u);
  EXPECT_EQ(models[0].at("status"), "no sensitivity");
  // A model without sensitivity must have no limit at all in the JSON, rather than a zero or a
  // null that a reader could take for a number.
  EXPECT_FALSE(models[0].contains("limit_events"));
  for (std::size_t i = 1; i < models.size(); ++i) {
    EXPECT_EQ(models[i].at("status"), "ok");
    const double ul = models[i].at("limit_events").get<double>();
    // ln 10, about 2.3026, is the limit for no events at a confidence level of 0.9. Five events
    // were used, so each limit must lie above it.
    EXPECT_GT(ul, std::log(10.0));
    // The events limit is turned into the reference unit by the factor reference / mu_ref. The
    // comparison is exact, so the order of the operations matters: multiply first, then divide.
    EXPECT_EQ(models[i].at("limit_reference").get<double>(),
              1e-45 * ul / models[i].at("mu_ref").get<double>());
  }
  EXPECT_EQ(models[2].at("mass").get<double>(), 30);
  // The CSV leaves the limit of a model without sensitivity empty.
  args = base;
  args.insert(args.end(), {"--format", "csv"});
  const auto csv = run(args);
  EXPECT_THAT(csv.out, HasSubstr("\nm=3GeV,3,0,,,,,,,,no sensitivity,2,40,0,true\n"));
}

TEST(UplimCurve, ExponentialFamilyAgainstTheClosedFormAndTheCore) {
  // r = exp(-E / e0) / e0 every 0.25 keV from 0 to 50, written as CSV.
  const double e0s[] = {5, 20};
  std::string csv = "energy,e0=5,e0=20\n";
  for (int i = 0; i <= 200; ++i) {
    // A quarter times a whole number is exact in binary, so the 201 energies carry no rounding
    // error and 2 and 40 are themselves grid points.
    const double e = 0.25 * i;
    csv += fmt_number(e) + "," + fmt_number(std::exp(-e / 5) / 5) + "," +
           fmt_number(std::exp(-e / 20) / 20) + "\n";
  }
  Scratch scratch;
  const auto spectra = scratch.file("exp.csv", csv);
  // The events are out of order and two of them, 45 and 1.0, lie outside the window. The energies
  // reported must therefore be both filtered and sorted.
  const auto events = scratch.file("events.txt", "3.3\n45\n9.8\n1.0\n14.2\n");
  for (const char* rule : {"linear", "log-linear"}) {
    const auto r =
        run({"curve", "--events", events.string(), "--spectra", spectra.string(), "--window",
             "2,40", "--interpolation", rule, "--format", "json", "--tables", kData});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    const std::vector<double> used = j.at("events").at("energies").get<std::vector<double>>();
    EXPECT_EQ(used, (std::vector<double>{3.3, 9.8, 14.2}));  // 1.0 and 45 outside
    for (std::size_t m = 0; m < 2; ++m) {
      const double e0 = e0s[m];
      const auto& point = j.at("models").at(m);
      // The integral of exp(-E / e0) / e0 over the window 2 to 40, which is the expected number of
      // events that the program must find from the tabulated rate.
      const double mu = std::exp(-2 / e0) - std::exp(-40 / e0);
      // Log-linear is exact for an exponential (up to the 17 digits of the
      // CSV); linear is within (hi - lo) h^2 max|r''| / 12.
      const double bound = std::string(rule) == "linear"
                               ? 38 * 0.0625 * std::exp(-2 / e0) / (12 * e0 * e0 * e0)
                               : 1e-12;
      EXPECT_NEAR(point.at("mu_ref").get<double>(), mu, bound) << rule << e0;
      // The limit is the core's on the fractions of those events.
      std::vector<double> f;
      // The fraction of an event is the integral from 2 up to its energy, divided by that over the
      // whole window. The energies are sorted, so the fractions come out in increasing order too.
      for (double e : used) f.push_back((std::exp(-2 / e0) - std::exp(-e / e0)) / mu);
      LimitRequest request;
      request.fractions = f;
      const double closed = upper_limit(tables(), request).limit;
      // The fractions carry a relative error of about bound / mu from the interpolation. The limit
      // may move by more than that, so the tolerance allows 20 times as much, with 1e-9 added for
      // rounding.
      EXPECT_NEAR(point.at("limit_events").get<double>(), closed, 20 * bound / mu * closed + 1e-9)
          << rule << e0;
      EXPECT_GT(point.at("limit_events").get<double>(), std::log(10.0));
    }
  }
}

TEST(UplimCurve, KnownBackgroundSpectrumAgainstTheClosedForms) {
  // Signal falling linearly, background rising linearly (exact trapezoids):
  // on the window 2..40 the events' fractions are
  // F = (50 (E - 2) - (E^2 - 4) / 2) / 1102 and G = (E^2 - 4) / 1596.
  Scratch scratch;
  // Two points make each rate a straight line: 50 - E for the signal and E / 10 for the
  // background. The signal's integral over the window is 50 * 38 - (1600 - 4) / 2 = 1900 - 798 =
  // 1102. The background's scale cancels in G.
  const auto spectra = scratch.file("signal.csv", "energy,rate\n0,50\n50,0\n");
  const auto background = scratch.file("background.csv", "energy,rate\n0,0\n50,5\n");
  const auto events = scratch.file("events.txt", "27\n3.3\n14.2\n9.8\n38\n5.1\n");
  // The same energies as in the file, in increasing order. The fractions for the direct call are
  // built from this list, while the program has to sort the file itself.
  const std::vector<double> sorted = {3.3, 5.1, 9.8, 14.2, 27, 38};
  const std::vector<std::string> base = {
      "curve", "--events",      events.string(), "--spectra", spectra.string(), "--window",
      "2,40",  "--no-progress", "--format",      "json",      "--tables",       kData};
  for (double mub : {0.5, 3.0}) {
    auto args = base;
    args.insert(args.end(),
                {"--background", background.string(), "--background-mean", fmt_number(mub)});
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j.at("background").at("mean"), mub);
    std::vector<double> f, g;
    for (double e : sorted) {
      f.push_back((50 * (e - 2) - (e * e - 4) / 2) / 1102);
      g.push_back((e * e - 4) / 1596);
    }
    LimitRequest request;
    request.fractions = f;
    request.background_mean = mub;
    request.background_fractions = g;
    const LimitResult direct = upper_limit(tables(), request);
    const auto& point = j.at("models").at(0);
    EXPECT_NEAR(point.at("limit_events").get<double>(), direct.limit, 1e-9 * direct.limit) << mub;
    EXPECT_EQ(point.at("iflag").get<std::int64_t>(), direct.flags.iflag()) << mub;
    request.background_mean = 0;
    // The same events without a background must give another limit. This shows that the agreement
    // above is not reached by leaving the background out on both sides.
    EXPECT_NE(point.at("limit_events").get<double>(), upper_limit(tables(), request).limit);
    // Index 9 is the value after "--format" in base. The options added later stand behind it, so
    // it does not move; a change to the order of base must be followed here.
    args[9] = "summary";  // --format summary
    EXPECT_THAT(run(args).out, HasSubstr(std::string("known background: ") +
                                         (mub == 3 ? "3" : "0.5") + " expected events"));
  }
  // exp:E0, an exponential exp(-E / E0) (rising for E0 < 0), and flat:
  // G = (1 - exp(-(E - 2) / E0)) / (1 - exp(-38 / E0)), G = (E - 2) / 38.
  for (const char* shape : {"exp:8", "exp:-15", "flat"}) {
    auto args = base;
    args.insert(args.end(), {"--background", shape, "--background-mean", "2"});
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j.at("background").at("spectrum"), shape);
    std::vector<double> f, g;
    for (double e : sorted) {
      f.push_back((50 * (e - 2) - (e * e - 4) / 2) / 1102);
      const double e0 = std::string(shape) == "exp:8" ? 8.0 : -15.0;
      // expm1(x) is exp(x) - 1, so both parts of the ratio have the opposite sign to the formula
      // above and the signs cancel. It also avoids the loss of digits that subtracting 1 brings
      // when the exponent is small. For "flat" the value of e0 is not used.
      g.push_back(std::string(shape) == "flat" ? (e - 2) / 38
                                               : std::expm1(-(e - 2) / e0) / std::expm1(-38 / e0));
    }
    LimitRequest request;
    request.fractions = f;
    request.background_mean = 2;
    request.background_fractions = g;
    const LimitResult direct = upper_limit(tables(), request);
    const auto& point = j.at("models").at(0);
    EXPECT_NEAR(point.at("limit_events").get<double>(), direct.limit, 1e-9 * direct.limit) << shape;
  }
  // The spectrum and the mean come together; a bad one is an error.
  struct Bad {
    // The options added to a complete curve command that has no background; the message is a part
    // of the error they must cause.
    std::vector<std::string> extra;
    std::string message;
  };
  // The number of decay lengths is the width of the window over E0: 38 / 0.01 = 3800. An E0 of 0
  // is refused because it would be a divisor.
  const Bad bad[] = {
      {{"--background", background.string()}, "needs both its spectrum and its mean"},
      {{"--background-mean", "2"}, "needs both its spectrum and its mean"},
      {{"--background", background.string(), "--background-mean", "-1"}, "--background-mean -1"},
      {{"--background", (scratch.dir / "none.csv").string(), "--background-mean", "2"},
       "none.csv: cannot open"},
      {{"--background", "exp:0", "--background-mean", "2"}, "needs a decay energy E0 != 0"},
      {{"--background", "exp:0.01", "--background-mean", "2"}, "spans 3800 decay lengths"},
      {{"--background", "exp:ten", "--background-mean", "2"}, "needs exp:E0"},
      {{"--background", "wimp:6", "--background-mean", "2"}, "needs the signal's model"},
  };
  for (const Bad& b : bad) {
    auto args = base;
    args.insert(args.end(), b.extra.begin(), b.extra.end());
    const auto r = run(args);
    EXPECT_NE(r.status, 0) << b.message;
    EXPECT_EQ(r.out, "") << b.message;
    EXPECT_THAT(r.err, HasSubstr(b.message));
  }
}

TEST(UplimLimit, ABackgroundBeyondTheDataSetsNoLimitAndSaysSo) {
  // One event and a known background of 10: the background alone exceeds
  // what was seen (Iflag 192, limit 0), in words and in a status that is not
  // "ok"; the curve's point too, without an error for its limit of 0.
  Scratch scratch;
  const auto events = scratch.file("events.csv", "f,g\n0.5,0.5\n");
  const std::vector<std::string> limit = {
      "limit", events.string(),     "--column", "f",        "--background-column",
      "g",     "--background-mean", "10",       "--tables", kData};
  const auto summary = run(limit);
  // A background that exceeds the data is a valid result, not a failure, so the exit status stays
  // 0 and the text has to carry the warning.
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_THAT(summary.out, HasSubstr("CL 0.9: no upper limit is set: the known background alone "
                                     "(mean 10) exceeds what was seen, 1 event (limit 0)"));
  EXPECT_THAT(summary.out, Not(HasSubstr("status: ok")));
  auto json_args = limit;
  json_args.insert(json_args.end(), {"--format", "json"});
  const auto j = nlohmann::json::parse(run(json_args).out).at("limits").at(0);
  EXPECT_EQ(j.at("status"), "background exceeds data");
  EXPECT_EQ(j.at("iflag"), 192);
  EXPECT_EQ(j.at("limit"), 0);
  // The counter-check: a single event at the same place without a background has the status "ok",
  // so the other status does come from the background.
  EXPECT_EQ(
      nlohmann::json::parse(run({"limit", "--tables", kData, "--format", "json"}, "0.5\n").out)
          .at("limits")
          .at(0)
          .at("status"),
      "ok");

  // The user guide's example file: the limits it quotes without and with a
  // known background, and the zero limit of a larger one.
  struct Guide {
    std::string mean;
    double limit;
    std::string status;
  };
  // The limits are quoted with three decimals, so the tolerance is half a unit of the last one,
  // 0.0005. The file and the columns stay the same and only the mean changes, from a background of
  // 0 up to one that leaves no limit.
  for (const Guide& g : {Guide{"0", 2.836, "ok"}, Guide{"1", 3.831, "ok"},
                         Guide{"4", 0, "background exceeds data"}}) {
    const auto r =
        run({"limit", kExamples + "/known-background.csv", "--column", "f", "--background-mean",
             g.mean, "--background-column", "g", "--tables", kData, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto x = nlohmann::json::parse(r.out).at("limits").at(0);
    EXPECT_NEAR(x.at("limit").get<double>(), g.limit, 5e-4) << g.mean;
    EXPECT_EQ(x.at("status"), g.status) << g.mean;
  }

  const auto spectra = scratch.file("signal.csv", "energy,rate\n0,50\n50,0\n");
  const auto background = scratch.file("background.csv", "energy,rate\n0,0\n50,5\n");
  const auto energies = scratch.file("energies.txt", "20\n");
  std::vector<std::string> curve = {"curve",
                                    "--events",
                                    energies.string(),
                                    "--spectra",
                                    spectra.string(),
                                    "--window",
                                    "2,40",
                                    "--background",
                                    background.string(),
                                    "--background-mean",
                                    "10",
                                    "--tables",
                                    kData};
  const auto table = run(curve);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr("1 of 1 models: no upper limit is set, the known background "
                                   "alone (mean 10) exceeds what was seen"));
  curve.insert(curve.end(), {"--format", "json"});
  const auto point = nlohmann::json::parse(run(curve).out).at("models").at(0);
  EXPECT_EQ(point.at("status"), "background exceeds data");
  EXPECT_EQ(point.at("limit_events"), 0);
  // A limit of 0 events stays 0 after the conversion to the reference unit, and the value is still
  // written.
  EXPECT_EQ(point.at("limit_reference"), 0);
}

TEST(UplimCurve, TablesThatDoNotCoverTheWindowAreErrorsNamingTheFile) {
  Scratch scratch;
  // This table ends at 30, inside the window 2 to 40, while the wide one reaches 50 and covers it.
  // With the wide table, only the efficiency can be at fault: it starts at 5, above the lower edge
  // of the window.
  const auto spectra = scratch.file("spectra.csv", "energy,a,b\n0,3,1\n30,1,1\n");
  const auto wide = scratch.file("wide.csv", "energy,a,b\n0,3,1\n50,1,1\n");
  const auto efficiency = scratch.file("eff.csv", "energy,efficiency\n5,0.5\n60,0.9\n");
  const auto events = scratch.file("events.txt", "6\n12\n35\n");
  const std::vector<std::string> base = {"curve",    "--events", events.string(),
                                         "--window", "2,40",     "--tables",
                                         kData,      "--format", "json"};
  struct Case {
    std::vector<std::string> extra;
    std::string file, range;
  };
  const Case cases[] = {
      {{"--spectra", spectra.string()}, spectra.string(), "tabulated from 0 to 30 only"},
      {{"--spectra", wide.string(), "--efficiency", efficiency.string()},
       efficiency.string(),
       "tabulated from 5 to 60 only"},
  };
  for (const Case& c : cases) {
    auto args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run(args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.file));
    EXPECT_THAT(r.err, HasSubstr(c.range));
    EXPECT_THAT(r.err, HasSubstr("window [2, 40]"));
    EXPECT_EQ(r.out, "");
  }
  // Asked for, the rate beyond the table is 0, and every output says where.
  auto args = base;
  args.insert(args.end(), {"--spectra", spectra.string(), "--zero-outside-tables"});
  const auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string note = "rate taken as 0 where the window [2, 40] reaches beyond a table";
  EXPECT_THAT(r.err, HasSubstr(note + " (--zero-outside-tables): 'a' on [2, 30] only; 'b' on"));
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("outside_tables"), "zero");
  EXPECT_EQ(j.at("models")[0].at("zero_outside_table"), true);
  // The part of the window that the table covers: the window 2 to 40 and the table 0 to 30 have 2
  // to 30 in common.
  EXPECT_EQ(j.at("models")[0].at("tabulated"), nlohmann::json::array({2, 30}));
  // Index 8 is the value after "--format" in base; the spectra and the switch were added behind
  // it.
  args[8] = "summary";  // --format summary
  EXPECT_THAT(run(args).out, HasSubstr(note));
}

TEST(UplimExpected, ThreadsAndMergedShardsGiveTheSameBand) {
  Scratch scratch;
  const std::vector<std::string> base = {"expected",
                                         "--spectra",
                                         kExamples + "/spectra.csv",
                                         "--window",
                                         "2,40",
                                         "--background",
                                         kExamples + "/background.csv",
                                         "--background-mean",
                                         "4",
                                         "--experiments",
                                         "200",
                                         "--tables",
                                         kData,
                                         "--format",
                                         "json",
                                         "--no-progress"};
  // Runs the shared study with extra options. The seed is a separate argument because one shard
  // below must come from a study that differs in nothing else.
  auto with = [&](std::vector<std::string> extra, const std::string& seed = "5") {
    auto args = base;
    args.insert(args.end(), {"--seed", seed});
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  };
  const auto one = with({"--threads", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  const auto four = with({"--threads", "4"});
  // The whole output is compared as text. The results may not depend on how the experiments are
  // spread over threads, and nothing that differs from run to run, such as a time, may be printed.
  EXPECT_EQ(one.out, four.out);
  std::vector<std::string> merge = {"merge", "--format", "json"};
  for (int k = 0; k < 3; ++k) {
    const std::string part = (scratch.dir / ("part" + std::to_string(k) + ".json")).string();
    // The shards use a third thread count, so the merged band is also checked against a split of
    // the work that neither full run had.
    const auto shard = with({"--shard", std::to_string(k) + "/3", "-o", part, "--threads", "2"});
    ASSERT_EQ(shard.status, 0) << shard.err;
    merge.push_back(part);
  }
  const auto merged = run(merge);
  ASSERT_EQ(merged.status, 0) << merged.err;
  // Merging must restore the single run to the last character, not just to within rounding.
  EXPECT_EQ(merged.out, one.out);
  const auto band = nlohmann::json::parse(one.out).at("models");
  EXPECT_EQ(band[0].at("status"), "no sensitivity");
  // Each quantile comes with its interval, in both units.
  for (const char* unit : {"events", "reference"}) {
    const auto& median = band[1].at(unit).at("median");
    EXPECT_GT(median.at("value").get<double>(), 0) << unit;
    EXPECT_LE(median.at("lower").get<double>(), median.at("value").get<double>()) << unit;
    EXPECT_GE(median.at("upper").get<double>(), median.at("value").get<double>()) << unit;
  }
  // Just below ln 10 = 2.3026, the smallest limit at a confidence level of 0.9 when the background
  // is not subtracted, so even the median must lie above it.
  EXPECT_GT(band[1].at("events").at("median").at("value").get<double>(), 2.3);
  // A missing shard, and a shard of another study, are refused.
  const auto incomplete = run({"merge", merge[3], merge[4]});
  EXPECT_NE(incomplete.status, 0);
  EXPECT_THAT(incomplete.err, HasSubstr("missing"));
  // An output that cannot be written is reported before the experiments run.
  const auto unwritable = with({"-o", "/no/such/folder/band.json"});
  EXPECT_NE(unwritable.status, 0);
  EXPECT_THAT(unwritable.err, HasSubstr("cannot write the output file /no/such/folder/band.json"));
  // The range of experiments must not have been announced yet, which shows that the output path is
  // tried before the long work starts.
  EXPECT_THAT(unwritable.err, Not(HasSubstr("experiments 0 to")));
  const std::string other = (scratch.dir / "other.json").string();
  ASSERT_EQ(with({"--shard", "0/3", "-o", other}, "6").status, 0);
  // Shard 0 has seed 6, shards 1 and 2 have seed 5. Together the numbers 0 to 2 are complete, so
  // the refusal can only come from the differing studies and not from a missing shard.
  const auto mixed = run({"merge", other, merge[4], merge[5]});
  EXPECT_NE(mixed.status, 0);
  EXPECT_THAT(mixed.err, HasSubstr("another study"));
}

TEST(UplimExpected, KnownBackgroundBandWithObservedAndPowerConstrainedLimits) {
  // The observed limits are the curve's with the same known background; the
  // power-constrained limit is max(observed, the 0.16 quantile of the raw
  // limits), the quantile taken here from the sorted limits as the
  // ceil(T p)-th; shards merge to the single run.
  Scratch scratch;
  const std::string spectra = kExamples + "/spectra.csv",
                    background = kExamples + "/background.csv";
  const auto events = scratch.file("events.txt", "8.2\n3.7\n15.9\n");
  const std::vector<std::string> common = {"--spectra",    spectra,    "--window",          "2,40",
                                           "--background", background, "--background-mean", "3",
                                           "--tables",     kData};
  // The curve and the expected band are built from the same spectra, window and background, so
  // that the observed limits of the two commands can be compared exactly.
  auto args_of = [&](std::string command, std::vector<std::string> extra) {
    std::vector<std::string> args = {std::move(command)};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const auto curve = run(args_of("curve", {"--events", events.string(), "--format", "json"}));
  ASSERT_EQ(curve.status, 0) << curve.err;
  const auto observed = nlohmann::json::parse(curve.out).at("models");
  const std::string raw = (scratch.dir / "raw.json").string();
  const std::vector<std::string> band_args = {
      "--known-background", "--experiments", "120",          "--seed", "3",
      "--no-progress",      "--events",      events.string()};
  auto with = [&](std::vector<std::string> extra) {
    auto extra_all = band_args;
    extra_all.insert(extra_all.end(), extra.begin(), extra.end());
    return run(args_of("expected", extra_all));
  };
  // This run also writes the raw limits of the experiments to a file, which is read below to work
  // out the quantile independently of the program.
  const auto one = with({"--limits", raw, "--format", "json"});
  ASSERT_EQ(one.status, 0) << one.err;
  const auto band = nlohmann::json::parse(one.out);
  EXPECT_EQ(band.at("study").at("known_background"), true);
  const auto limits = nlohmann::json::parse(testing::read_file(raw)).at("models");
  std::size_t sensitive = 0;
  for (std::size_t m = 0; m < band.at("models").size(); ++m) {
    const auto& x = band.at("models").at(m);
    // A model without sensitivity has no observed limit and no quantile to check. The others are
    // counted, so that the test cannot pass by skipping them all.
    if (x.at("status") != "ok") continue;
    ++sensitive;
    const double obs = observed.at(m).at("limit_events").get<double>();
    EXPECT_EQ(x.at("observed").at("events").get<double>(), obs) << m;
    std::vector<double> l = limits.at(m).at("limits").get<std::vector<double>>();
    std::sort(l.begin(), l.end());
    // For 120 limits the position is ceil(120 * 0.16) = ceil(19.2) = 20, so the 20th smallest is
    // taken, at index 19. No interpolation between neighbours is done, so the value must equal one
    // of the raw limits exactly.
    const double q = l.at(static_cast<std::size_t>(std::ceil(l.size() * 0.16)) - 1);
    const auto& pcl = x.at("power_constrained");
    EXPECT_EQ(pcl.at("probability"), 0.16);
    EXPECT_EQ(pcl.at("constraint_events").at("value").get<double>(), q) << m;
    EXPECT_EQ(pcl.at("events").get<double>(), std::max(obs, q)) << m;
    // Constrained means that the observed limit was strictly below the quantile and was raised to
    // it. When the two are equal the limit counts as not constrained.
    EXPECT_EQ(pcl.at("constrained").get<bool>(), obs < q) << m;
  }
  EXPECT_GT(sensitive, 2u);
  // The same study with the background unknown is another band.
  auto unknown_args = args_of(
      "expected", {"--experiments", "120", "--seed", "3", "--no-progress", "--format", "json"});
  const auto unknown = run(unknown_args);
  ASSERT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_NE(nlohmann::json::parse(unknown.out).at("models"), band.at("models"));
  std::vector<std::string> merge = {"merge", "--format", "json"};
  for (int k = 0; k < 2; ++k) {  // the shards' raw limits, merged into the band
    const std::string part = (scratch.dir / ("part" + std::to_string(k) + ".json")).string();
    const auto shard = with({"--shard", std::to_string(k) + "/2", "-o", part});
    ASSERT_EQ(shard.status, 0) << shard.err;
    merge.push_back(part);
  }
  const auto merged = run(merge);
  ASSERT_EQ(merged.status, 0) << merged.err;
  // The shards were run with the same events, so the merged output must also contain the same
  // observed and power-constrained limits.
  EXPECT_EQ(merged.out, one.out);
  // The CSV holds the same constraint, with its interval.
  const auto csv = csv_rows(with({"--format", "csv"}).out);
  // There is one row for each model, in the order of the JSON, including models without a limit.
  // The rows can therefore be matched by index.
  ASSERT_EQ(csv.size(), band.at("models").size());
  for (std::size_t m = 0; m < csv.size(); ++m) {
    const auto& x = band.at("models").at(m);
    if (x.at("status") != "ok") continue;
    const auto& q = x.at("power_constrained").at("constraint_events");
    // Exact equality again: the CSV must print as many digits as are needed to restore the double
    // of the JSON output.
    EXPECT_EQ(std::stod(csv[m].at("constraint_events")), q.at("value").get<double>()) << m;
    EXPECT_EQ(std::stod(csv[m].at("constraint_events_lower")), q.at("lower").get<double>()) << m;
    EXPECT_EQ(std::stod(csv[m].at("constraint_events_upper")), q.at("upper").get<double>()) << m;
    EXPECT_EQ(std::stod(csv[m].at("power_constrained_events")),
              x.at("power_constrained").at("events").get<double>())
        << m;
  }
  EXPECT_THAT(with({}).out, HasSubstr("power-constrained: not below the 0.16 quantile"));
  const auto bad = with({"--power-constraint", "1.5", "--format", "json"});
  EXPECT_NE(bad.status, 0);
  EXPECT_THAT(bad.err, HasSubstr("--power-constraint 1.5"));
}

TEST(UplimProgram, CoverageAndTablesAreTheToolsWithTheirOptions) {
  // The arguments as the separate coverage tool takes them. The program gets the same list with
  // its subcommand in front, so the outputs can be compared as whole texts.
  const std::vector<std::string> coverage = {
      "--tables", kData, "--mu", "1,3", "--experiments", "500", "--cl", "0.9", "--workers", "2"};
  auto args = coverage;
  args.insert(args.begin(), "coverage");
  const auto ours = run(args);
  ASSERT_EQ(ours.status, 0) << ours.err;
  const auto tool = testing::run_program(UPLIM_COVERAGE_PROGRAM, coverage);
  ASSERT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(ours.out, tool.out);
  // Beyond agreeing with the tool, the table must hold the row for a mean of 3 at 0.9 with all 500
  // experiments. This rules out that both outputs are equal only because they are empty.
  EXPECT_THAT(ours.out, HasSubstr("signal    3.00 0.9000   1      500"));
  const auto list = run({"tables", "--list"});
  const auto tool_list = testing::run_program(UPLIM_TABLEGEN_PROGRAM, {"--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, tool_list.out);
  EXPECT_THAT(list.out, HasSubstr("CLtable.txt"));
  EXPECT_NE(run({"tables", "--no-such-option"}).status, 0);
}

}  // namespace
}  // namespace uplim::cli
