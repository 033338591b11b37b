// The batch program in a temporary directory with fixture tables: the lines
// it writes, how it reads the cases, and how every way of ending leaves
// "ULoutput".
#include "batch.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "table_fixtures.hpp"
#include "text_files.hpp"
#include "uplim/faithful/limit.hpp"

namespace {

using uplim::testing::read_file;
using uplim::testing::TableSet;
using uplim::testing::TempDir;
using uplim::testing::write_file;

// A final newline adds no empty entry and a last line without one still counts, so two lines give
// two entries either way. A test that cares about the closing newline has to look at the raw text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reference writers of the fields of a result line, from the notation: Dw.d
// is a mantissa 0.ddd with d digits and a two-digit exponent.
std::string d_field(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", d - 1, v);  // d significant digits: x.xxE+yy
  std::string s(buf);
  // The sign comes off first, so that the leading digit is at index 0 and the point at index 1 for
  // either sign.
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const std::size_t e = s.find('E');
  // Moving the point one place to the left raises the exponent by one: 4.61E+00 becomes 0.461D+01,
  // and 1.23E-02 becomes 0.123D-01. Zero has no leading digit to move, so its exponent stays 0.
  const int exponent = std::atoi(s.c_str() + e + 1) + (v == 0 ? 0 : 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  char exp_text[16];
  std::snprintf(exp_text, sizeof exp_text, "%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  std::string field = std::string(negative ? "-" : "") + "0." + digits + "D" + exp_text;
  // The subtraction is unsigned, so the field must not be longer than w. 0.461D+01 has 9
  // characters and gets 3 blanks at w = 12.
  return std::string(w - field.size(), ' ') + field;
}
std::string f_field(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}
std::string i_field(std::int64_t v, int w) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*lld", w, static_cast<long long>(v));
  return buf;
}

// The members stand in the order of the values on an input line, so a test can repeat that line as
// a brace list.
struct Case {
  double scale, tag, muref, fraction;
};

// The line of one case, from a direct call of the solver with the driver's
// settings.
std::string expected_line(const Case& c) {
  // The single event lies between the end points 0 and 1, which the solver expects around the
  // sorted events.
  double fsig[3] = {0, c.fraction, 1}, fbkg[3];
  std::int64_t N = 1, Iflag;
  const double ul = uplim::UpperLim(0.9, 1, N, fsig, 0.0, fbkg, Iflag);
  // The first field is the limit times scale / muref and the last is the bare limit: for "4.5 10 2
  // 0.5" the factor is 2.25. The widths add up to 12 + 1 + 7 + 4 + 4 + 8 = 36.
  return d_field(ul * (c.scale / c.muref), 12, 3) + " " + f_field(c.tag, 7, 3) + i_field(Iflag, 4) +
         i_field(N, 4) + f_field(ul, 8, 3);
}

// The directory member is constructed before SetUp runs, so the tables, and later the relative
// names "ULinput" and "ULoutput", land in it.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override { TableSet().write(); }
  TempDir dir_;
};

// The other tests take their expected lines from these helpers, so the helpers themselves are held
// against literal text. No table is read, hence no fixture.
TEST(BatchFields, ReferenceWritersFollowTheExampleLayout) {
  // Scaled limit 4.61, tag 10, Iflag 0, N 1, UL 3.89.
  EXPECT_EQ(d_field(4.61, 12, 3) + " " + f_field(10, 7, 3) + i_field(0, 4) + i_field(1, 4) +
                f_field(3.89, 8, 3),
            "   0.461D+01  10.000   0   1   3.890");
  EXPECT_EQ(d_field(0.0123456, 12, 3), "   0.123D-01");
}

TEST_F(Batch, OneLinePerCaseInTheFixedLayout) {
  // The cases cover a very small scale, a negative tag and fractions close to both ends of the
  // range.
  write_file("ULinput", "1.0e-44 1.000 23.5 0.0001\n4.5 10 2 0.5\n1 -3.5 1 0.9999\n");
  write_file("ULoutput", "");
  uplim::run_batch();
  const std::vector<std::string> lines = lines_of(read_file("ULoutput"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], expected_line({1.0e-44, 1, 23.5, 0.0001}));
  EXPECT_EQ(lines[1], expected_line({4.5, 10, 2, 0.5}));
  EXPECT_EQ(lines[2], expected_line({1, -3.5, 1, 0.9999}));
  for (const auto& line : lines) {
    EXPECT_EQ(line.size(), 36u) << line;
    // N starts at column 24, after the scaled limit (12), the blank (1), the tag (7) and Iflag
    // (4).
    EXPECT_EQ(line.substr(24, 4), "   1") << line;  // N is always 1
  }
  EXPECT_EQ(read_file("ULoutput").back(), '\n');
}

TEST_F(Batch, ValuesSpreadOverLinesFormOneCaseAndTheRestOfItsLastLineIsSkipped) {
  // The first case takes 2, 7, 3 and 0.4 across a blank line and a comma. If 99 and 98 were not
  // skipped, the second case would begin with them instead of 5.
  write_file("ULinput", "2 7\n\n3, 0.4 99 98\n5 6 7 0.6\n");
  write_file("ULoutput", "");
  uplim::run_batch();
  const std::vector<std::string> lines = lines_of(read_file("ULoutput"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], expected_line({2, 7, 3, 0.4}));
  EXPECT_EQ(lines[1], expected_line({5, 6, 7, 0.6}));
}

TEST_F(Batch, ACaseCutShortByTheEndOfTheFileIsDropped) {
  // The tails hold zero to three of the four values, the last one with and without a closing
  // newline. The complete first case must be written each time.
  for (const char* tail : {"", "8", "8 9", "8 9 10", "8 9 10\n"}) {
    write_file("ULinput", std::string("1 2 3 0.5\n") + tail);
    write_file("ULoutput", "");
    uplim::run_batch();
    EXPECT_EQ(lines_of(read_file("ULoutput")).size(), 1u) << "tail '" << tail << "'";
  }
}

TEST_F(Batch, EmptyInputLeavesULoutputAsItWas) {
  // No input here holds a complete case, not even "1 2", so the old contents must survive: the
  // file may be cut only once there is a line to write.
  for (const char* input : {"", "\n\n", "1 2\n"}) {
    write_file("ULinput", input);
    write_file("ULoutput", "lines of an earlier run\nstay\n");
    uplim::run_batch();
    EXPECT_EQ(read_file("ULoutput"), "lines of an earlier run\nstay\n");
  }
}

TEST_F(Batch, ALongerOldULoutputIsCutToTheNewLines) {
  write_file("ULinput", "1 1 1 0.2\n1 2 1 0.8\n");
  std::string old;
  for (int i = 0; i < 10; ++i)
    old += "an old line that is longer than the new ones, number " + std::to_string(i) + "\n";
  write_file("ULoutput", old);
  uplim::run_batch();
  // Old text left after the second new line would show up here as extra lines.
  const std::vector<std::string> lines = lines_of(read_file("ULoutput"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], expected_line({1, 1, 1, 0.2}));
  EXPECT_EQ(lines[1], expected_line({1, 2, 1, 0.8}));
}

TEST_F(Batch, ZeroMurefIsWrittenAndTheRunGoesOn) {
  write_file("ULinput", "1 1 0 0.5\n0 2 0 0.5\n1 3 2 0.5\n");
  write_file("ULoutput", "");
  uplim::run_batch();
  const std::vector<std::string> lines = lines_of(read_file("ULoutput"));
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(line.size(), 36u) << line;
  // The scaled limit is infinite, then not a number; the other fields stand.
  const std::string rest = expected_line({1, 1, 1, 0.5}).substr(12);
  // Only the first 12 columns depend on muref, so the rest is compared with the same case at muref
  // 1.
  EXPECT_EQ(lines[0].substr(12), rest);
  EXPECT_EQ(lines[1].substr(12, 8), "   2.000");
  // The third case shows that neither division by zero stopped the loop.
  EXPECT_EQ(lines[2], expected_line({1, 3, 2, 0.5}));
}

// Exit predicate for the death tests: a normal exit with a non-zero status. Death by a signal does
// not count.
bool failed(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

TEST_F(Batch, AnUnreadableValueEndsTheRunAfterTheLinesBeforeIt) {
  write_file("ULinput", "1 1 1 0.2\n1 2 1 0.3\n1 3 x1 0.4\n1 4 1 0.5\n");
  write_file("ULoutput", "old 1\nold 2\nold 3\nold 4\nold 5\n");
  // The call runs in a child process, so the test goes on and can inspect the files the child
  // left. Line and value are counted from 1: "x1" is the third value of the third line. The valid
  // fourth line must not be written.
  EXPECT_EXIT(uplim::run_batch(), failed, "ULinput, line 3, value 3");
  const std::vector<std::string> lines = lines_of(read_file("ULoutput"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], expected_line({1, 1, 1, 0.2}));
  EXPECT_EQ(lines[1], expected_line({1, 2, 1, 0.3}));
}

TEST_F(Batch, MissingFilesNameTheFileAndTheWorkingDirectory) {
  const std::string cwd = dir_.path();
  // Without "ULinput", "ULoutput" is not touched.
  write_file("ULoutput", "keep\n");
  EXPECT_EXIT(uplim::run_batch(), failed, "ULinput.*" + cwd);
  EXPECT_EQ(read_file("ULoutput"), "keep\n");
  // "ULoutput" must exist: it is not created.
  std::remove("ULoutput");
  write_file("ULinput", "1 1 1 0.5\n");
  EXPECT_EXIT(uplim::run_batch(), failed, "ULoutput.*" + cwd);
  // Opening for reading never creates a file, so this only asks whether it exists.
  EXPECT_FALSE(std::ifstream("ULoutput").good());
}

TEST_F(Batch, TheProgramRunsWithoutArgumentsAndEndsWithStatusZero) {
  write_file("ULinput", "4.5 10 2 0.5\n");
  write_file("ULoutput", "");
  // The real executable runs through the shell, and its two streams go to files in the temporary
  // directory. Its result is compared with a solver call made in this process.
  const int status = std::system(UPLIM_BATCH_PROGRAM " >program-stdout 2>program-stderr");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("program-stderr"), "");
  EXPECT_EQ(read_file("ULoutput"), expected_line({4.5, 10, 2, 0.5}) + "\n");
}

}  // namespace
