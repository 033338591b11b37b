// Free-form write: a leading blank, then each item in the fixed layout of its
// type (integers in 12 columns, doubles with 17 significant digits in 25,
// floats with 9 in 15, texts as they are).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "uplim/faithful/records.hpp"

namespace {

using uplim::records::list_record;

// Compares the exact text of list_record with strings assembled by pad, which right-aligns an item
// in its column. The record's leading blank is written separately in the expectations and is not
// part of a column's width. The text given to pad must not be longer than the width, because the
// unsigned subtraction would wrap around; the integer that overflows its column is therefore
// spelled out.
std::string pad(int width, const std::string& text) {
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

TEST(ListWrite, MessagesOfTheLimitChecks) {
  std::int64_t n = 150000;
  EXPECT_EQ(
      list_record({n, ", the number of events, is above ", 149999}),
      " " + pad(12, "150000") + ", the number of events, is above " + pad(12, "149999") + "\n");
  // 0.9 is stored as 0.900000000000000022204...
  EXPECT_EQ(list_record({0.9, " is out of the permissible confidence level range."}),
            " " + pad(25, "0.90000000000000002") +
                " is out of the permissible confidence level range.\n");
  EXPECT_EQ(list_record({"y_vs_CLf returned with status", std::int64_t{3}}),
            " y_vs_CLf returned with status" + pad(12, "3") + "\n");
}

TEST(ListWrite, DoublesInFixedPointOrExponentForm) {
  const double inf = std::numeric_limits<double>::infinity();
  // Seventeen significant digits are kept wherever the point falls: 1234.5 has 4 before it and 13
  // after. A three-digit exponent widens the text without costing digits.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "1234.5000000000000"},
      {-0.25, "-0.25000000000000000"},
      {0.0, "0.0000000000000000"},
      {0.01, "1.0000000000000000E-02"},           // below 0.1: exponent form
      {1e16, "1.0000000000000000E+16"},           // 10^16 and above: exponent form
      {123456789012345.6, "123456789012345.59"},  // the double is ...345.59375
      {1e-300, "1.0000000000000000E-300"},
      {-2.5e17, "-2.5000000000000000E+17"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    // The streamed text names the failing row of the table.
    EXPECT_EQ(list_record({c.value}), " " + pad(25, c.text) + "\n") << c.text;
  }
}

TEST(ListWrite, FloatsWithNineDigits) {
  // 0.9f is 0.89999997615814208984375.
  EXPECT_EQ(list_record({0.9f}), " " + pad(15, "0.899999976") + "\n");
  EXPECT_EQ(list_record({1e10f}), " " + pad(15, "1.00000000E+10") + "\n");
  // This text is exactly 15 characters long, so only the record's leading blank stands before it.
  EXPECT_EQ(list_record({-std::numeric_limits<float>::max()}),
            " " + pad(15, "-3.40282347E+38") + "\n");
}

TEST(ListWrite, WideIntegersStillGetABlank) {
  // The minimum takes 20 characters and overflows its 12 columns. One of the two blanks opens the
  // record and the other belongs to the item; the 7 is back in a normal column.
  EXPECT_EQ(list_record({std::numeric_limits<std::int64_t>::min(), 7}),
            "  -9223372036854775808" + pad(12, "7") + "\n");
}

TEST(ListWrite, ArraysAndEmptyStatements) {
  const std::int32_t values[3] = {1, -2, 3};
  EXPECT_EQ(list_record({values}), " " + pad(12, "1") + pad(12, "-2") + pad(12, "3") + "\n");
  // A statement without items still produces a record.
  EXPECT_EQ(list_record({}), " \n");
}

}  // namespace
