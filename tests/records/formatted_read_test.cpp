// Formatted read: columns, blanks, implied decimal points, exponent forms,
// short lines, reversion and the end of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <string>

#include "uplim/faithful/records.hpp"

namespace {

using uplim::records::Format;
using uplim::records::ReadOutcome;
using uplim::records::TextInput;

TextInput input(std::string text) {
  return TextInput::from_text("table.txt", std::move(text));
}

double read_f(const char* format, const std::string& line) {
  TextInput in = input(line + "\n");
  double value = -99;
  EXPECT_EQ(in.read(Format(format), {value}), ReadOutcome::complete);
  return value;
}

TEST(FormattedRead, RealFields) {
  struct Case {
    const char* format;
    const char* field;
    double expected;
  } cases[] = {
      {"(F9.5)", "  0.12345", 0.12345},  // the point decides, d is ignored
      {"(F9.5)", "    12345", 0.12345},  // no point: the last 5 digits are the fraction
      {"(F6.3)", "     1", 0.001},
      {"(F9.5)", "         ", 0.0},      // all blank
      {"(F9.5)", " 1 2 3 4 ", 0.01234},  // inner blanks are ignored
      {"(F9.5)", "  -3.5   ", -3.5},
      {"(F9.5)", "  +3.5   ", 3.5},
      {"(F9.5)", "   1.5E2 ", 150.0},
      {"(F9.5)", "  1.5d-2 ", 0.015},
      {"(F9.5)", "  1.5D+2 ", 150.0},
      {"(F9.5)", "   1.5+2 ", 150.0},  // a sign alone starts the exponent
      {"(F9.5)", "   1.5-2 ", 0.015},
      {"(F9.5)", "     15E1", 0.0015},  // implied point applies before the exponent
      {"(F9.3)", "   54.500", 54.5},
      {"(F6.3)", " 0.995", 0.995},
      {"(E12.4)", "  0.1234E+02", 12.34},
      {"(D12.4)", "      1.0D-3", 0.001},
      {"(F10.5)", "  1.5E-400", 0.0},  // underflows to zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_f(c.format, c.field), c.expected) << c.format << " '" << c.field << "'";
  }
  EXPECT_TRUE(std::signbit(read_f("(F10.5)", " -1.5E-400")));
}

TEST(FormattedRead, IntegerFields) {
  TextInput in = input(std::string("   12") + "     " + "   -7" + " 1 2 " + "+0012" + "\n");
  std::int64_t a = -1, b = -1, c = -1, d = -1, e = -1;
  ASSERT_EQ(in.read(Format("(5I5)"), {a, b, c, d, e}), ReadOutcome::complete);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 0);  // a field of blanks
  EXPECT_EQ(c, -7);
  EXPECT_EQ(d, 12);
  EXPECT_EQ(e, 12);

  TextInput header = input("  40   7\n");
  std::int32_t ncl = 0, nif = 0;
  ASSERT_EQ(header.read(Format("(2I4)"), {ncl, nif}), ReadOutcome::complete);
  EXPECT_EQ(ncl, 40);
  EXPECT_EQ(nif, 7);
}

TEST(FormattedRead, MixedHeaderLineIntoSingleAndDoublePrecision) {
  // "(2F9.5,3I5,I9)": two reals in 9 columns, three integers in 5, one in 9.
  TextInput in = input("  0.00000  1.00000    1  425  100    12345\n");
  float low = -1, high = -1;
  std::int32_t h3 = 0, n = 0, h5 = 0, h6 = 0;
  ASSERT_EQ(in.read(Format("(2F9.5,3I5,I9)"), {low, high, h3, n, h5, h6}), ReadOutcome::complete);
  EXPECT_EQ(low, 0.0f);
  EXPECT_EQ(high, 1.0f);
  EXPECT_EQ(h3, 1);
  EXPECT_EQ(n, 425);
  EXPECT_EQ(h5, 100);
  EXPECT_EQ(h6, 12345);
}

TEST(FormattedRead, ShortLinesReadAsZerosAndExtraColumnsAreSkipped) {
  TextInput in = input("  1.50000\n   7   8   9  10\n  2.5\n");
  double x[3] = {-1, -1, -1};
  ASSERT_EQ(in.read(Format("(3F9.5)"), {std::span(x)}), ReadOutcome::complete);
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 0.0);
  std::int64_t first = 0;
  ASSERT_EQ(in.read(Format("(I4)"), {first}), ReadOutcome::complete);
  EXPECT_EQ(first, 7);
  double next = 0;
  ASSERT_EQ(in.read(Format("(F9.5)"), {next}), ReadOutcome::complete);
  EXPECT_EQ(next, 2.5);  // the rest of the previous line was skipped
  EXPECT_EQ(in.line(), 3);
}

TEST(FormattedRead, ReversionReadsTenValuesPerLine) {
  std::string text;
  for (int line = 0; line < 3; ++line) {
    for (int k = 0; k < (line < 2 ? 10 : 5); ++k) {
      char field[16];
      std::snprintf(field, sizeof field, "%9.5f", (line * 10 + k + 1) / 100.0);
      text += field;
    }
    text += "\n";
  }
  text += "  9.00000\n";
  TextInput in = input(text);
  double values[25];
  ASSERT_EQ(in.read(Format("(10F9.5)"), {std::span(values)}), ReadOutcome::complete);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(values[i], (i + 1) / 100.0) << i;
  EXPECT_EQ(in.line(), 3);
  double last = 0;
  ASSERT_EQ(in.read(Format("(F9.5)"), {last}), ReadOutcome::complete);
  EXPECT_EQ(last, 9.0);
}

TEST(FormattedRead, EndOfFile) {
  TextInput empty = input("");
  double untouched = 4.0;
  EXPECT_EQ(empty.read(Format("(F9.5)"), {untouched}), ReadOutcome::end_of_file);
  EXPECT_EQ(untouched, 4.0);

  // Reversion runs out of lines: the values read so far stay, the rest keep
  // their old values.
  TextInput in = input("    1    2\n    3    4");  // last line without its line end
  std::int64_t v[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(in.read(Format("(2I5)"), {std::span(v)}), ReadOutcome::end_of_file);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[3], 4);
  EXPECT_EQ(v[4], -1);
  EXPECT_EQ(v[5], -1);
}

TEST(FormattedRead, CarriageReturnLineEndsAndSlash) {
  TextInput in = input("    1\r\n    2\r\n");
  std::int64_t a = 0, b = 0;
  ASSERT_EQ(in.read(Format("(I5/I5)"), {a, b}), ReadOutcome::complete);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST(FormattedRead, FloatItemsAreRoundedOnceFromTheDecimal) {
  TextInput in = input("  0.90000    90000\n");
  float a = 0, b = 0;
  ASSERT_EQ(in.read(Format("(2F9.5)"), {a, b}), ReadOutcome::complete);
  EXPECT_EQ(a, 0.9f);
  EXPECT_EQ(b, 0.9f);

  // Just above the midpoint between 1 and the next float (1 + 2^-24): the
  // nearest double is the midpoint itself, which would round to 1 if the
  // value went through a double first.
  TextInput close = input("1.0000000596046447753906250001\n");
  float c = 0;
  ASSERT_EQ(close.read(Format("(F30.28)"), {c}), ReadOutcome::complete);
  EXPECT_EQ(c, std::nextafter(1.0f, 2.0f));
}

TEST(FormattedRead, RealsAgreeWithTheCLibraryConversion) {
  // Short fields (exact fast path), long mantissas and large exponents (the
  // general path), compared with strtod/strtof, an independent conversion.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> power(-30, 30);  // within the float range
  std::vector<std::string> fields;
  for (int i = 0; i < 300; ++i) {
    char field[32];
    switch (i % 3) {
      case 0:
        std::snprintf(field, sizeof field, "%24.5f", unit(rng) * 100);
        break;
      case 1:
        std::snprintf(field, sizeof field, "%24.16e", unit(rng));
        break;
      default:
        std::snprintf(field, sizeof field, "%24.17e", unit(rng) * std::pow(10.0, power(rng)));
    }
    fields.emplace_back(field);
  }
  std::string text;
  for (const std::string& f : fields) text += f + "\n";
  TextInput as_double = input(text);
  TextInput as_float = input(text);
  const Format format("(F24.5)");
  for (const std::string& f : fields) {
    double d = 0;
    float s = 0;
    ASSERT_EQ(as_double.read(format, {d}), ReadOutcome::complete);
    ASSERT_EQ(as_float.read(format, {s}), ReadOutcome::complete);
    EXPECT_EQ(d, std::strtod(f.c_str(), nullptr)) << f;
    EXPECT_EQ(s, std::strtof(f.c_str(), nullptr)) << f;
  }
}

TEST(FormattedRead, DecimalsWithoutExponentAgreeWithTheCLibraryConversion) {
  // Signs, implied decimal points, scale factors, and mantissas on both
  // sides of what a double (2^53) and the fast conversion (19 digits) hold
  // exactly; the reference puts the implied power of ten into the text.
  std::mt19937_64 rng(20270101);
  std::uniform_int_distribution<int> digit(0, 9), length(1, 22), coin(0, 2), implied(0, 6),
      scale(-3, 3);
  for (int i = 0; i < 3000; ++i) {
    std::string digits;
    const int n = length(rng);
    for (int k = 0; k < n; ++k) digits += static_cast<char>('0' + digit(rng));
    const int point = coin(rng) == 0 ? -1 : static_cast<int>(rng() % (digits.size() + 1));
    const char* sign = coin(rng) == 0 ? "-" : coin(rng) == 0 ? "+" : "";
    const int d = implied(rng), p = coin(rng) == 0 ? scale(rng) : 0;
    std::string field =
        sign + (point < 0 ? digits : digits.substr(0, point) + "." + digits.substr(point));
    const int power = -(point < 0 ? d : 0) - p;
    const std::string reference = field + "e" + std::to_string(power);
    const std::string format = "(" + (p != 0 ? std::to_string(p) + "P," : std::string()) + "F30." +
                               std::to_string(d) + ")";
    field.insert(0, 30 - field.size(), ' ');
    TextInput as_double = input(field + "\n"), as_float = input(field + "\n");
    double v = 0;
    float f = 0;
    ASSERT_EQ(as_double.read(Format(format), {v}), ReadOutcome::complete) << field;
    ASSERT_EQ(as_float.read(Format(format), {f}), ReadOutcome::complete) << field;
    EXPECT_EQ(v, std::strtod(reference.c_str(), nullptr)) << field << " " << format;
    EXPECT_EQ(f, std::strtof(reference.c_str(), nullptr)) << field << " " << format;
  }
}

}  // namespace
