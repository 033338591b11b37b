// Parsing of format strings: the descriptor forms the system's formats use,
// and malformed formats refused at construction.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "uplim/faithful/records.hpp"

namespace {

using uplim::records::Format;
using uplim::records::format_record;

TEST(Format, QuotedTextKeepsCommasBlanksAndDoubledApostrophes) {
  const Format rzero(
      "(1X,'***** Modified RZERO ... F(A) AND F(B)',                         ' HAVE THE SAME "
      "SIGN')");
  EXPECT_EQ(format_record(rzero, {}),
            " ***** Modified RZERO ... F(A) AND F(B) HAVE THE SAME SIGN\n");
  EXPECT_EQ(format_record(Format("('IT''S',I2,'''')"), {5}), "IT'S 5'\n");
  EXPECT_EQ(format_record(Format("(\"a 'b'\",I2)"), {5}), "a 'b' 5\n");
}

TEST(Format, SlashesScaleFactorsAndCountsNeedNoCommas) {
  EXPECT_EQ(format_record(Format("(A/A,3I3)"), {"x", "y", 1, 2, 3}), "x\ny  1  2  3\n");
  EXPECT_EQ(format_record(Format("(1PE10.2)"), {4.5}), "  4.50E+00\n");
  EXPECT_EQ(format_record(Format(" ( 2 I 3 , 3X , i2 ) "), {1, 2, 3}), "  1  2    3\n");
  EXPECT_EQ(format_record(Format("(I3,2/I3)"), {1, 2}), "  1\n\n  2\n");
}

TEST(Format, CopiesAndMovesKeepTheDescriptors) {
  Format original("(2I3)");
  Format copy = original;
  Format moved = std::move(original);
  EXPECT_EQ(copy.text(), "(2I3)");
  EXPECT_EQ(format_record(copy, {1, 2}), "  1  2\n");
  EXPECT_EQ(format_record(moved, {3, 4}), "  3  4\n");
}

TEST(Format, MalformedFormatsThrow) {
  for (const char* text : {
           "I5",           // no parentheses
           "(I5",          // not closed
           "(I5))",        // text after the end
           "(2(I5))",      // inner group
           "(F9)",         // real without its digits
           "(I)",          // no width
           "(I0)",         // zero width
           "(0I5)",        // zero repeat count
           "(Q5)",         // unknown descriptor
           "('abc)",       // quote not closed
           "(E10.0)",      // no significant digit without a scale factor
           "(-1P,E10.1)",  // scale factor leaves no digit
           "(3P,E10.1)",   // scale factor beyond d + 1
           "(E12.4E2)",    // exponent width
           "(P,E10.2)",    // P without its factor
           "(-2I5)",       // sign on a repeat count
           "(F4.5)",       // more digits than the width
       }) {
    EXPECT_THROW(Format{text}, std::invalid_argument) << text;
  }
}

TEST(Format, ValuesThatDoNotMatchTheirDescriptorThrow) {
  EXPECT_THROW(format_record(Format("(I5)"), {1.5}), std::invalid_argument);
  EXPECT_THROW(format_record(Format("(F5.1)"), {"text"}), std::invalid_argument);
  EXPECT_THROW(format_record(Format("(A)"), {1}), std::invalid_argument);
  // Without a data descriptor the values could never be written.
  EXPECT_THROW(format_record(Format("('text')"), {1}), std::invalid_argument);
}

}  // namespace
