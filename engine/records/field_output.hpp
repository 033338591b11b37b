// Conversion of one value into the characters of one output field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uplim::records::detail {

// Iw (min_digits < 0) or Iw.m: the integer right-aligned in `width` columns.
void append_integer_field(std::string& out, std::int64_t value, int width, int min_digits);
// Fw.d: fixed point, rounded to `digits` decimals.
void append_fixed_field(std::string& out, double value, int width, int digits);
// Ew.d / Dw.d with scale factor `scale` (0 without kP); `letter` is 'E' or 'D'.
void append_exponent_field(std::string& out, double value, int width, int digits, int scale,
                           char letter);
// A (width 0: the text's own length) or Aw.
void append_text_field(std::string& out, std::string_view text, int width);

// Free-form output: one item, with the blanks that precede it.
void append_list_integer(std::string& out, std::int64_t value);
void append_list_real(std::string& out, double value, bool single_precision);

// Field widths of free-form output.
inline constexpr int kListIntegerWidth = 12;
inline constexpr int kListDoubleWidth = 25;
inline constexpr int kListFloatWidth = 15;
// Significant digits that identify every double and every float.
inline constexpr int kDoubleDigits = 17;
inline constexpr int kFloatDigits = 9;

}  // namespace uplim::records::detail
