// Opening input files and the diagnostics that end the program when a file
// or a field cannot be read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "scratch_file.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"

namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using uplim::records::Format;
using uplim::records::ReadOutcome;
using uplim::records::TextInput;

// Checks what TextInput reads from disk and how it ends the program when a file or a field is bad.
// The failing calls run inside EXPECT_EXIT, in a child process, which must end with
// failure_exit_status and a diagnostic holding the expected text. Most inputs come from from_text,
// whose first argument takes the place of the file name in the message. The helper here supplies
// the directory that the missing-file message must mention, or an empty string if getcwd fails.
std::string working_directory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(TextInput, ReadsAFileFromDisk) {
  ScratchFile file("input");
  file.write("    1    2\n  0.50000\n");
  TextInput in(file.path());
  EXPECT_EQ(in.name(), file.path());
  // The line number is 0 until a first line has been read.
  EXPECT_EQ(in.line(), 0);
  std::int64_t a = 0, b = 0;
  double c = 0;
  ASSERT_EQ(in.read(Format("(2I5)"), {a, b}), ReadOutcome::complete);
  ASSERT_EQ(in.read(Format("(F9.5)"), {c}), ReadOutcome::complete);
  EXPECT_EQ(a + b, 3);
  EXPECT_EQ(c, 0.5);
  EXPECT_EQ(in.read(Format("(F9.5)"), {c}), ReadOutcome::end_of_file);
}

TEST(TextInputDeathTest, MissingFileNamesTheFileAndTheWorkingDirectory) {
  EXPECT_EXIT(
      TextInput("no_such_table.txt"), ExitedWithCode(uplim::failure_exit_status),
      AllOf(HasSubstr("cannot open 'no_such_table.txt'"), HasSubstr("No such file or directory"),
            HasSubstr("working directory " + working_directory())));
}

TEST(TextInputDeathTest, DirectoryCannotBeRead) {
  // The path exists, so the expected message speaks of reading and not of opening.
  EXPECT_EXIT(TextInput(::testing::TempDir()), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("cannot read '" + ::testing::TempDir() + "'"));
}

TEST(TextInputDeathTest, BadFormattedFieldNamesLineColumnsAndExpectation) {
  auto read_second_line = [] {
    TextInput in = TextInput::from_text("CLtable.txt", "  0.10000\n  0.20000  12x45\n");
    double x[2];
    in.read(Format("(F9.5)"), {x[0]});
    // The first F9.5 covers columns 1-9 and succeeds; the second covers 10-18. The line ends at
    // column 16, yet the message gives the full width of the field and quotes its text without the
    // blanks.
    in.read(Format("(2F9.5)"), {std::span(x)});
  };
  EXPECT_EXIT(read_second_line(), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("CLtable.txt, line 2, columns 10-18 (F9.5): expected a number, found "
                        "'12x45'"));
}

TEST(TextInputDeathTest, BadIntegerFields) {
  auto read_integer = [](const char* text) {
    TextInput in = TextInput::from_text("CMaxf.txt", text);
    std::int32_t n = 0;
    in.read(Format("(I12)"), {n});
  };
  // An integer field does not accept a fraction, not even to truncate it.
  EXPECT_EXIT(read_integer("         1.5\n"), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("CMaxf.txt, line 1, columns 1-12 (I12): expected an integer, found '1.5'"));
  // The range in the message follows from the 32-bit item: 3000000000 is a valid integer but above
  // 2147483647.
  EXPECT_EXIT(read_integer("  3000000000\n"), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("expected an integer from -2147483648 to 2147483647, found '3000000000'"));
}

TEST(TextInputDeathTest, BadRealForms) {
  auto read_real = [](const char* text) {
    TextInput in = TextInput::from_text("t", text);
    double x = 0;
    in.read(Format("(F9.5)"), {x});
  };
  // Each text fills the nine columns exactly: an exponent without digits, a sign alone, two
  // decimal points, NaN, and an exponent with a fraction.
  for (const char* field : {"   1.5E  ", "    -    ", "  1.2.3  ", "    NaN  ", "  1.5E2.0"}) {
    EXPECT_EXIT(read_real(field), ExitedWithCode(uplim::failure_exit_status),
                HasSubstr("expected a number"))
        << field;
  }
  // The form is valid here but the value exceeds the largest double, about 1.8E308, so the message
  // names the range instead.
  EXPECT_EXIT(read_real("  1.0E999"), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("expected a number within the double-precision range, found '1.0E999'"));
}

TEST(TextInputDeathTest, BadFreeFormValueNamesLineAndValueNumber) {
  auto read_cases = [] {
    TextInput in = TextInput::from_text("ULinput", "1 2 3 0.5\n\n4 abc 6 0.5\n");
    double v[4];
    while (in.read_list({std::span(v)}) == ReadOutcome::complete) {
    }
  };
  EXPECT_EXIT(read_cases(), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("ULinput, line 3, value 2: expected a number, found 'abc'"));

  auto read_count = [](const char* text) {
    TextInput in = TextInput::from_text("ULinput", text);
    std::int64_t n = 0;
    double x = 0;
    in.read_list({x, n});
  };
  // The second item is an integer, so 2.5 is refused although the first item, a double, would take
  // it.
  EXPECT_EXIT(read_count("1 2.5\n"), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("ULinput, line 1, value 2: expected an integer, found '2.5'"));
  EXPECT_EXIT(read_count("0*1 2\n"), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("value 1: expected a positive repeat count before '*', found '0*1'"));
}

TEST(TextInputDeathTest, LoadersRejectDataByLine) {
  auto reject = [] {
    TextInput in = TextInput::from_text("CMaxfLow.txt", "a\nb\n");
    in.read_list({});
    in.reject("more than 730 blocks");
  };
  EXPECT_EXIT(reject(), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("CMaxfLow.txt, line 1: more than 730 blocks"));
  // The line comes from the argument and not from the reading position: nothing has been read from
  // this empty text.
  EXPECT_EXIT(TextInput::from_text("x", "").reject_at(17, "mean out of order"),
              ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("x, line 17: mean out of order"));
}

}  // namespace
