// Formatted write: field conversion of every descriptor, the end of a
// statement, reversion, and the text written for infinities and NaN.
// Expected lines are worked out by hand from the rules of each descriptor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "uplim/faithful/records.hpp"

namespace {

using uplim::records::Format;
using uplim::records::format_record;

std::string one(const char* format, double value) {
  return format_record(Format(format), {value});
}

TEST(FormattedWrite, WorkedExamples) {
  EXPECT_EQ(one("(D12.3)", 4.61), "   0.461D+01\n");
  EXPECT_EQ(one("(F8.3)", -1.0), "  -1.000\n");
  EXPECT_EQ(one("(F7.3)", 0.5), "  0.500\n");
  EXPECT_EQ(format_record(Format("(I4)"), {10000}), "****\n");
  EXPECT_EQ(one("(1P,E15.6)", 4.5), "   4.500000E+00\n");
  EXPECT_EQ(one("('ARGUMENT P =',1P,D15.8,' NOT IN RANGE')", 1.5),
            "ARGUMENT P = 1.50000000D+00 NOT IN RANGE\n");
  EXPECT_EQ(format_record(Format("('ILLEGAL ARGUMENT(S) X = ',E15.8,'  A = ',E15.8)"), {-1.0, 2.0}),
            "ILLEGAL ARGUMENT(S) X = -0.10000000E+01  A =  0.20000000E+01\n");
  EXPECT_EQ(one("(F9.4,' is outside the allowed range of CL values')", 0.998),
            "   0.9980 is outside the allowed range of CL values\n");
  EXPECT_EQ(format_record(Format("(I9,' is outside the allowed range of Ifmin values')"), {8}),
            "        8 is outside the allowed range of Ifmin values\n");
}

TEST(FormattedWrite, DriverLineIsThirtySixColumns) {
  const Format line("(D12.3,X,F7.3,2I4,F8.3)");
  std::int64_t iflag = 0;
  std::int64_t n = 1;
  std::string text = format_record(line, {4.61, 10.0, iflag, n, 3.89});
  EXPECT_EQ(text, "   0.461D+01  10.000   0   1   3.890\n");
  EXPECT_EQ(text.size(), 37u);
}

TEST(FormattedWrite, FixedPointRoundingSignsAndLeadingZero) {
  EXPECT_EQ(one("(F4.3)", 0.5), ".500\n");        // no room for the leading zero
  EXPECT_EQ(one("(F4.3)", -0.5), "****\n");       // not even without it
  EXPECT_EQ(one("(F6.3)", -0.0004), "-0.000\n");  // rounds to zero, keeps its sign
  EXPECT_EQ(one("(F5.3)", -0.0004), "-.000\n");
  EXPECT_EQ(one("(F6.3)", -0.0), "-0.000\n");
  EXPECT_EQ(one("(F6.3)", 0.0), " 0.000\n");
  EXPECT_EQ(one("(F5.1)", 9.96), " 10.0\n");      // rounding adds a digit
  EXPECT_EQ(one("(F4.1)", 99.96), "****\n");      // ... that no longer fits
  EXPECT_EQ(one("(F8.2)", 2.675), "    2.67\n");  // the double is 2.67499999...
  EXPECT_EQ(one("(F5.0)", 2.0), "   2.\n");
  EXPECT_EQ(one("(F9.5)", 1e300), "*********\n");
  EXPECT_EQ(format_record(Format("(F7.3)"), {10}), " 10.000\n");  // integer value
  EXPECT_EQ(format_record(Format("(F7.3)"), {0.25f}), "  0.250\n");
}

TEST(FormattedWrite, ExponentForms) {
  EXPECT_EQ(one("(E10.3)", 0.0), " 0.000E+00\n");
  EXPECT_EQ(one("(E9.3)", -1.0), "-.100E+01\n");  // zero dropped for the sign
  EXPECT_EQ(one("(E8.3)", 12345.0), ".123E+05\n");
  EXPECT_EQ(one("(E7.3)", 12345.0), "*******\n");
  EXPECT_EQ(one("(E10.3)", 9999.6), " 0.100E+05\n");  // rounding moves the exponent
  EXPECT_EQ(one("(E10.3)", 1e-150), " 0.100-149\n");  // three digits, no letter
  EXPECT_EQ(one("(D12.4)", 1.5e200), "  0.1500+201\n");
  EXPECT_EQ(one("(E10.3)", 1.5e99), " 0.150+100\n");
  EXPECT_EQ(one("(E10.3)", 1.5e98), " 0.150E+99\n");
  EXPECT_EQ(one("(1P,E15.1)", -2.0), "       -2.0E+00\n");
  EXPECT_EQ(one("(1P,E15.6)", 0.000123), "   1.230000E-04\n");
  EXPECT_EQ(one("(1P,D15.8)", -1.5), "-1.50000000D+00\n");
  EXPECT_EQ(one("(1P,E10.3)", 0.0), " 0.000E+00\n");
  EXPECT_EQ(one("(-1P,E11.3)", 4.5), "  0.045E+02\n");
  EXPECT_EQ(one("(2P,E11.3)", 4.5), "  45.00E-01\n");
}

// The significant digits of m x 2^-k, exactly: m x 5^k in decimal, by
// schoolbook multiplication, independent of the C library's conversion.
std::string exact_digits(std::uint64_t m, int k) {
  std::string digits = std::to_string(m);  // most significant digit first
  for (int i = 0; i < k; ++i) {
    int carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      const int d = (*it - '0') * 5 + carry;
      *it = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
    if (carry > 0) digits.insert(digits.begin(), static_cast<char>('0' + carry));
  }
  return digits;
}

std::string padded(std::size_t width, const std::string& body) {
  return std::string(width - body.size(), ' ') + body + "\n";
}

// Fields longer than the 17 digits that identify a double: the digits come
// from the exact decimal expansion of the binary value, then zeros.
TEST(FormattedWrite, LongExponentFieldsCarryTheExactDigits) {
  EXPECT_EQ(one("(E90.80)", 1.5), padded(90, "0.15" + std::string(78, '0') + "E+01"));
  EXPECT_EQ(one("(E200.150)", 0.0), padded(200, "0." + std::string(150, '0') + "E+00"));
  EXPECT_EQ(one("(1PE40.32)", -4.5), padded(40, "-4.5" + std::string(31, '0') + "E+00"));
  EXPECT_EQ(one("(E40.33)", 1.5), padded(40, "0.15" + std::string(31, '0') + "E+01"));

  // 0.1 is 3602879701896397 x 2^-55: 55 significant digits.
  const std::string tenth = exact_digits(3602879701896397u, 55);
  ASSERT_EQ(tenth, "1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(one("(D70.60)", 0.1), padded(70, "0." + tenth + "00000D+00"));
  // Rounded at the 40th digit, half-way cases decided by the digits after it.
  EXPECT_EQ(one("(E50.40)", 0.1), padded(50, "0." + tenth.substr(0, 39) + "2E+00"));

  // The smallest subnormal, 2^-1074: 751 significant digits, exponent -323.
  const std::string tiny = exact_digits(1, 1074);
  ASSERT_EQ(tiny.size(), 751u);
  EXPECT_EQ(one("(E800.760)", std::numeric_limits<double>::denorm_min()),
            padded(800, "0." + tiny + std::string(9, '0') + "-323"));
  EXPECT_EQ(one("(1PD780.755)", -std::numeric_limits<double>::denorm_min()),
            padded(780, "-" + tiny.substr(0, 1) + "." + tiny.substr(1) + "00000-324"));

  // The widest field the notation accepts, with most digits past the end of
  // the exact expansion of 1/3 (6004799503160661 x 2^-54).
  const std::string third = exact_digits(6004799503160661u, 54);
  const std::string widest = one("(E100000.99990)", 1.0 / 3.0);
  EXPECT_EQ(widest, padded(100000, "0." + third + std::string(99990 - third.size(), '0') + "E+00"));
  // Free-form and short fields keep their 17 digits.
  EXPECT_EQ(one("(E25.17)", 0.1), padded(25, "0.10000000000000001E+00"));
}

TEST(FormattedWrite, ScaleFactorHoldsToTheEndOfTheFormatOnly) {
  EXPECT_EQ(format_record(Format("(E10.3,1P,E10.3)"), {1.5, 1.5, 1.5, 1.5}),
            " 0.150E+01 1.500E+00\n 0.150E+01 1.500E+00\n");
}

TEST(FormattedWrite, Integers) {
  EXPECT_EQ(format_record(Format("(I5)"), {-1234}), "-1234\n");
  EXPECT_EQ(format_record(Format("(I4)"), {-1234}), "****\n");
  EXPECT_EQ(format_record(Format("(I5)"), {0}), "    0\n");
  EXPECT_EQ(format_record(Format("(I6.3)"), {-7}), "  -007\n");
  EXPECT_EQ(format_record(Format("(I21)"), {std::numeric_limits<std::int64_t>::min()}),
            " -9223372036854775808\n");
  EXPECT_EQ(format_record(Format("(I4)"), {std::size_t{42}}), "  42\n");
}

TEST(FormattedWrite, TextItems) {
  EXPECT_EQ(format_record(Format("(A,I2)"), {" RANLUX LUXURY LEVEL SET BY RLUXIN TO: ", 3}),
            " RANLUX LUXURY LEVEL SET BY RLUXIN TO:  3\n");
  EXPECT_EQ(format_record(Format("(A5,'|',A2)"), {"ab", "xyz"}), "   ab|xy\n");
  std::string owned = "owned";
  EXPECT_EQ(format_record(Format("(A)"), {owned}), "owned\n");
}

TEST(FormattedWrite, StatementEndsAtFirstDataDescriptorWithoutItem) {
  EXPECT_EQ(format_record(Format("('a',I3,'b',I3,'c')"), {1}), "a  1b\n");
  EXPECT_EQ(format_record(Format("(A,I12)"), {" FULL INITIALIZATION"}), " FULL INITIALIZATION\n");
  EXPECT_EQ(format_record(Format("(I5,' is outside')"), {1}), "    1 is outside\n");
  EXPECT_EQ(format_record(Format("(5X,5I12)"), {}), "     \n");
  EXPECT_EQ(format_record(Format("(I3/I3)"), {1, 2}), "  1\n  2\n");
}

TEST(FormattedWrite, ReversionStartsNewLines) {
  std::int32_t words[25];
  for (int i = 0; i < 25; ++i) words[i] = (i + 1) * 1000;
  std::string text = format_record(Format("(5X,5I12)"), {std::span<const std::int32_t>(words)});
  std::string expected;
  for (int line = 0; line < 5; ++line) {
    expected += "     ";
    for (int k = 0; k < 5; ++k) {
      std::string number = std::to_string((line * 5 + k + 1) * 1000);
      expected += std::string(12 - number.size(), ' ') + number;
    }
    expected += "\n";
  }
  EXPECT_EQ(text, expected);
  EXPECT_EQ(format_record(Format("(2I3)"), {1, 2, 3}), "  1  2\n  3\n");
  // Arrays and scalars mix; an empty array contributes nothing.
  double pair[2] = {1.0, 2.0};
  EXPECT_EQ(format_record(Format("(3F4.1)"), {pair, std::span<const double>(), 3.0}),
            " 1.0 2.0 3.0\n");
}

TEST(FormattedWrite, InfinitiesAndNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(one("(F8.3)", inf), "Infinity\n");
  EXPECT_EQ(one("(F7.3)", inf), "    Inf\n");
  EXPECT_EQ(one("(F9.3)", -inf), "-Infinity\n");
  EXPECT_EQ(one("(F8.3)", -inf), "    -Inf\n");
  EXPECT_EQ(one("(F3.1)", -inf), "***\n");
  EXPECT_EQ(one("(E15.8)", nan), "            NaN\n");
  EXPECT_EQ(one("(F2.0)", nan), "**\n");
  EXPECT_EQ(one("(D12.3)", inf), "    Infinity\n");
}

}  // namespace
