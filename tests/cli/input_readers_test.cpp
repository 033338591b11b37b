// The readers of event lists, spectra and efficiency curves: values from
// good files, and errors that name the line and the value from bad ones.
#include "input_readers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace uplim::cli {
namespace {

using ::testing::HasSubstr;

TEST(ReadNumberColumn, OneNumberALineAndCsvColumns) {
  struct Case {
    const char* text;
    // An empty name means that no column was asked for, which suits a file with a single column;
    // with several, as in "a,b", the reader refuses to choose.
    const char* column;
    std::vector<double> values;
    std::vector<std::int64_t> lines;
  };
  const Case cases[] = {
      {"0.5\n0.25\n", "", {0.5, 0.25}, {1, 2}},
      {"# events\n\n0.1  \r\n+0.2 # second\n1e-3\n", "", {0.1, 0.2, 1e-3}, {3, 4, 5}},
      {"f\n0.3\n0.4", "", {0.3, 0.4}, {2, 3}},                   // one column: no --column needed
      {"e, f ,g\n1,0.3,9\n2,0.4,8\n", "f", {0.3, 0.4}, {2, 3}},  // fields trimmed
      {"E,\"F\"\n1,0.7\n", "f", {0.7}, {2}},                     // case and quotes ignored
  };
  for (const Case& c : cases) {
    const NumberColumn got = read_number_column(c.text, "in.csv", c.column);
    // Exact comparison of doubles holds because the reader must give the same nearest double for a
    // text such as "0.1" as the compiler does for the literal.
    EXPECT_EQ(got.values, c.values) << c.text;
    EXPECT_EQ(got.lines, c.lines) << c.text;
  }
}

TEST(ReadNumberColumn, BadFilesNameLineAndValue) {
  struct Case {
    const char* text;
    const char* column;
    // Here 0 stands for an error that belongs to no single line, such as an empty file or a column
    // name that is not found.
    std::int64_t line;
    const char* message;
  };
  // A field must be a plain decimal number from end to end. Forms that common C parsers accept are
  // refused too: "nan", the hexadecimal "0x1p-2", and "1e999", which overflows a double.
  const Case cases[] = {
      {"", "", 0, "empty"},
      {"\n# only a comment\n", "", 0, "empty"},
      {"fraction\n", "", 0, "header but no values"},
      {"0.1\nnan\n", "", 2, "'nan' is not a finite number"},
      {"nan\n0.1\n", "", 1, "'nan' is not a finite number"},  // never taken for a header
      {"0.1\n0.2 0.3\n", "", 2, "'0.2 0.3' is not a finite number"},
      {"0.1\n1e999\n", "", 2, "not a finite number"},
      {"0.1\n0x1p-2\n", "", 2, "not a finite number"},
      {"0.1,0.2\n", "", 1, "expected one number a line"},
      {"0.1\n0.2,0.3\n", "", 2, "expected 1 field"},
      {"a,b\n1,2\n", "", 1, "choose one with --column"},
      {"a,b\n1,2\n", "c", 0, "no column named 'c' (the columns are a, b)"},
      {"a,b\n1,2\n3\n", "a", 3, "expected 2 fields (as in the header), found 1"},
      {"a,b\n1,\n", "b", 2, "column b: empty field"},
      {"0.5\n", "f", 1, "needs a header"},
      {"a,,c\n", "a", 1, "header column 2 has no name"},
  };
  for (const Case& c : cases) {
    try {
      read_number_column(c.text, "in.csv", c.column);
      // Reached when the bad text was accepted. ADD_FAILURE records this without leaving the loop,
      // so the remaining cases are still tried.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
      EXPECT_THAT(e.what(), HasSubstr("in.csv")) << c.text;
    }
  }
}

// What the first line is: a header only when its first field begins with a
// letter (after blanks and quotes); a byte-order mark is not part of the text.
TEST(ReadNumberColumn, FirstLineIsAHeaderOnlyWhenItBeginsWithALetter) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    const char* column;
    std::vector<double> values;
  };
  // The first case must keep all three values: a reader that took the marked line for a header
  // would return two.
  const Case cases[] = {
      {bom + "0.12\n0.55\n0.61\n", "", {0.12, 0.55, 0.61}},
      {bom + "f,g\n0.2,0.9\n", "f", {0.2}},
      {bom + "\"f\",g\n0.2,0.9\n", "g", {0.9}},
      {"  \"Energy [keV]\"\n3\n", "", {3}},
      {"\xCE\xBC\n0.5\n", "", {0.5}},  // a Greek letter begins a name too
  };
  for (const Case& c : cases) {
    const NumberColumn got = read_number_column(c.text, "in.csv", c.column);
    EXPECT_EQ(got.values, c.values) << c.text;
  }
  struct Bad {
    std::string text;
    std::int64_t line;
    const char* message;
  };
  // Some literals are split after an escape because a hexadecimal escape takes in every hex digit
  // that follows it: unsplit, the 0 of "0.12" would become part of the last byte.
  const Bad bad[] = {
      {"0.12;\n0.55\n0.61\n", 1, "'0.12;' is not a finite number (fields are separated by commas"},
      {"\xE2\x88\x92"
       "0.12\n0.55\n",
       1, "Unicode minus"},
      {"0.1\n\xE2\x88\x92"
       "0.5\n",
       2, "Unicode minus"},
      {"[keV]\n1\n", 1, "'[keV]' is not a finite number"},
      {"1st,2nd\n1,2\n", 1, "'1st' is not a finite number"},
      {bom + "nan\n0.5\n", 1, "'nan' is not a finite number"},
      {"\xFF\xFE"
       "0\x00.\x005\x00",
       0, "UTF-16"},
  };
  for (const Bad& c : bad) {
    try {
      read_number_column(c.text, "in.csv", "");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
    }
  }
}

TEST(MassFromName, NumbersAfterEqualsOrAsTheName) {
  EXPECT_EQ(mass_from_name("m=10"), 10);
  EXPECT_EQ(mass_from_name("mass = 2.5GeV"), 2.5);
  EXPECT_EQ(mass_from_name("50GeV"), 50);
  EXPECT_EQ(mass_from_name("50 GeV/c"), 50);
  EXPECT_EQ(mass_from_name("1e2"), 100);
  // NaN means that the name gives no mass, and since NaN is unequal even to itself the check is
  // isnan. A unit may follow the number, as in "50 GeV/c", but the second number in "10 GeV 2"
  // makes the name unusable.
  for (const char* none : {"model1", "wimp", "", "nan", "inf", "m=", "10 GeV 2"}) {
    EXPECT_TRUE(std::isnan(mass_from_name(none))) << none;
  }
}

TEST(ReadSpectra, LongAndWideFormsGiveTheSameSpectra) {
  // The wide form has one rate column per model and no mass column, so the mass 10 has to come
  // from the name "m=10". The long form gives it in a column and mixes the models' rows, which
  // must be gathered by name. The rate 0 at energy 4 is valid.
  const auto wide = read_spectra("energy,m=10,m=20\n1,3,5\n2,2,4\n4,0,1\n", "wide.csv");
  const auto long_form = read_spectra(
      "model,energy,rate,mass\nm=10,1,3,10\nm=20,1,5,20\nm=10,2,2,10\nm=20,2,4,20\n"
      "m=10,4,0,10\nm=20,4,1,20\n",
      "long.csv");
  // The sizes are asserted, not merely expected, because the loop below indexes both vectors up to
  // 1.
  ASSERT_EQ(wide.size(), 2u);
  ASSERT_EQ(long_form.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(wide[i].name, long_form[i].name);
    EXPECT_EQ(wide[i].mass, long_form[i].mass);
    EXPECT_EQ(wide[i].energy, long_form[i].energy);
    EXPECT_EQ(wide[i].rate, long_form[i].rate);
  }
  // The loop compares the two forms with each other and would miss a mistake common to both, so
  // one spectrum is also checked against the numbers in the text.
  EXPECT_EQ(wide[1].rate, (std::vector<double>{5, 4, 1}));
  // A single spectrum is "energy,rate"; without a mass column there is no mass.
  const auto single = read_spectra(
      "\xEF\xBB\xBF"
      "energy,rate\n0,1\n10,1\n",
      "bkg.csv");
  ASSERT_EQ(single.size(), 1u);
  // The spectrum takes its name from the header of its rate column.
  EXPECT_EQ(single[0].name, "rate");
  EXPECT_TRUE(std::isnan(single[0].mass));
}

TEST(ReadSpectra, BadFilesNameLineAndValue) {
  struct Case {
    const char* text;
    std::int64_t line;
    const char* message;
  };
  const Case cases[] = {
      {"", 0, "empty"},
      {"1,2\n3,4\n", 1, "needs a header"},
      {"energy,a\n", 0, "header but no spectrum points"},
      {"e,a\n1,2\n", 1, "no column named 'energy'"},
      {"model,energy\nx,1\n", 1, "'rate' is missing"},
      {"energy,a\n1,2\n1,3\n", 3, "does not increase"},
      {"energy,a\n1,2\n2,-3\n", 3, "column a: -3 is negative"},
      {"energy,a\n1,2\n2,abc\n", 3, "column a: 'abc' is not a finite number"},
      {"model,energy,rate,mass\nx,1,1,10\nx,2,1,11\n", 3, "differs from its mass on line 2"},
      {"model,energy,rate\n,1,1\n", 2, "empty model name"},
      {"energy;rate\n1;2\n", 1, "separated by commas"},
      {"energy rate\n1 2\n", 1, "separated by commas"},
      {"energy,rate\n1;2\n", 2, "separated by commas"},
  };
  for (const Case& c : cases) {
    try {
      read_spectra(c.text, "s.csv");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
    }
  }
}

TEST(ReadEfficiency, WithOrWithoutHeaderAndItsRange) {
  const auto plain = read_efficiency("0,0.5\n10,0.9\n", "eff.csv");
  EXPECT_EQ(plain.energy, (std::vector<double>{0, 10}));
  EXPECT_EQ(plain.rate, (std::vector<double>{0.5, 0.9}));
  // With a header the columns are found by name, so the reversed order gives the same curve;
  // without one, energy comes first and efficiency second. The efficiency is held in the field
  // rate.
  const auto named = read_efficiency("efficiency,energy\n0.5,0\n0.9,10\n", "eff.csv");
  EXPECT_EQ(named.energy, plain.energy);
  EXPECT_EQ(named.rate, plain.rate);
  // A headerless curve keeps its first point; a first line that is no number
  // and no header is refused, never dropped.
  const auto bom = read_efficiency(
      "\xEF\xBB\xBF"
      "0,0.5\n10,0.9\n",
      "eff.csv");
  EXPECT_EQ(bom.energy, plain.energy);
  for (const char* junk : {"0;0.5\n10,0.9\n",
                           "\xE2\x88\x92"
                           "1,0.5\n10,0.9\n"}) {
    try {
      read_efficiency(junk, "eff.csv");
      ADD_FAILURE() << junk;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), 1) << junk;
    }
  }
  try {
    read_efficiency("0,0.5\n10,1.2\n", "eff.csv");
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_THAT(e.what(), HasSubstr("outside [0, 1]"));
  }
}

}  // namespace
}  // namespace uplim::cli
