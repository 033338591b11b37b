// Free-form read: separators, repeat counts, empty values, slash, values
// spread over lines, the skipped rest of the line, and the end of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "uplim/faithful/records.hpp"

namespace {

using uplim::records::ReadOutcome;
using uplim::records::TextInput;

// Feeds short in-memory texts to the free-form reader and checks which value lands in which item
// and what outcome each statement returns. A test makes one TextInput and calls read_list on it
// repeatedly, so a later call shows where the earlier one left the input. Where items may be left
// alone they start at -1, which tells an untouched item from one that was read.
TextInput input(std::string text) {
  return TextInput::from_text("ULinput", std::move(text));
}

TEST(ListRead, ValuesOverTwoLinesAndTheRestOfTheLineSkipped) {
  TextInput in = input("1 2\n3,4 5\n6 7 8 9\n");
  double v[4] = {};
  ASSERT_EQ(in.read_list({std::span(v)}), ReadOutcome::complete);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], 3.0);
  EXPECT_EQ(v[3], 4.0);
  // Two lines are consumed although the second still holds an unread 5.
  EXPECT_EQ(in.line(), 2);
  ASSERT_EQ(in.read_list({std::span(v)}), ReadOutcome::complete);
  EXPECT_EQ(v[0], 6.0);  // the 5 was skipped: the statement began on line 3
}

TEST(ListRead, NumberForms) {
  // A D exponent reads like E, and a sign alone also starts an exponent: 1.5+2 is 150. Blanks
  // around a comma belong to one separator, and a tab separates too.
  TextInput in = input("  -1.5e2, 2.5D-1 ,+3 .5 7. 1.5+2\t-0.25d0\n");
  double v[7] = {};
  ASSERT_EQ(in.read_list({std::span(v)}), ReadOutcome::complete);
  EXPECT_EQ(v[0], -150.0);
  EXPECT_EQ(v[1], 0.25);
  EXPECT_EQ(v[2], 3.0);
  EXPECT_EQ(v[3], 0.5);
  EXPECT_EQ(v[4], 7.0);
  EXPECT_EQ(v[5], 150.0);
  EXPECT_EQ(v[6], -0.25);
}

TEST(ListRead, RepeatCountsAndEmptyValues) {
  TextInput in = input("3*2.5 2* 7\n,5,,6 , 1*,8\n");
  double v[6] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(in.read_list({std::span(v)}), ReadOutcome::complete);
  EXPECT_EQ(v[0], 2.5);
  EXPECT_EQ(v[2], 2.5);
  EXPECT_EQ(v[3], -1);  // r* gives empty values
  EXPECT_EQ(v[4], -1);
  EXPECT_EQ(v[5], 7.0);

  // A comma first on the line, two commas in a row, and 1* are empty values.
  double w[5] = {-1, -1, -1, -1, -1};
  // The fifth item is used up by 1*, so the 8 is never read.
  ASSERT_EQ(in.read_list({std::span(w)}), ReadOutcome::complete);
  EXPECT_EQ(w[0], -1);
  EXPECT_EQ(w[1], 5.0);
  EXPECT_EQ(w[2], -1);
  EXPECT_EQ(w[3], 6.0);
  EXPECT_EQ(w[4], -1);
}

TEST(ListRead, RepeatCountBeyondTheItemsStopsAtTheLastOne) {
  TextInput in = input("5*1\n2\n");
  double a = 0, b = 0;
  ASSERT_EQ(in.read_list({a, b}), ReadOutcome::complete);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 1.0);
  // The three unused repeats of 5*1 are dropped, not carried into this statement.
  ASSERT_EQ(in.read_list({a}), ReadOutcome::complete);
  EXPECT_EQ(a, 2.0);
}

TEST(ListRead, SlashEndsTheStatement) {
  TextInput in = input("1 2/ 3 4\n5\n");
  double v[4] = {-1, -1, -1, -1};
  // A slash still counts as complete, and the 3 and 4 behind it are skipped with their line.
  ASSERT_EQ(in.read_list({std::span(v)}), ReadOutcome::complete);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], -1);
  EXPECT_EQ(v[3], -1);
  double next = 0;
  ASSERT_EQ(in.read_list({next}), ReadOutcome::complete);
  EXPECT_EQ(next, 5.0);
}

TEST(ListRead, EmptyLinesArePassedOver) {
  TextInput in = input("\n  \n1\n\n2");
  double a = 0, b = 0;
  ASSERT_EQ(in.read_list({a, b}), ReadOutcome::complete);
  EXPECT_EQ(a, 1.0);
  // The last line needs no line feed to be read.
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(in.read_list({a}), ReadOutcome::end_of_file);
}

TEST(ListRead, EndOfFileAfterTwoOfFourValues) {
  TextInput in = input("1 2\n");
  double v[4] = {-1, -1, -1, -1};
  // Values read before the end stay stored; the remaining items keep their old contents.
  EXPECT_EQ(in.read_list({std::span(v)}), ReadOutcome::end_of_file);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], -1);
  EXPECT_EQ(input("").read_list({v[0]}), ReadOutcome::end_of_file);
}

TEST(ListRead, IntegerAndFloatItems) {
  // The second value is above 2^53, so a detour through a double would not preserve it.
  TextInput in = input("-42 9223372036854775807 0.9\n");
  std::int32_t small = 0;
  std::int64_t big = 0;
  float f = 0;
  ASSERT_EQ(in.read_list({small, big, f}), ReadOutcome::complete);
  EXPECT_EQ(small, -42);
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_EQ(f, 0.9f);
}

}  // namespace
