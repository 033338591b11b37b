// Output fields. Numbers are rounded once, by the C library's correctly
// rounded decimal conversion (round to nearest, ties to even on the exact
// binary value), and then laid out by the rules of the descriptor.
#include "field_output.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace uplim::records::detail {
namespace {

void append_asterisks(std::string& out, int width) {
  out.append(static_cast<std::size_t>(width), '*');
}

void append_right_aligned(std::string& out, std::string_view text, int width) {
  if (static_cast<int>(text.size()) < width) {
    out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  }
  out.append(text);
}

// Infinities and NaN: the long word when it fits, else the short one, else
// asterisks. Returns false for a finite value.
bool append_non_finite(std::string& out, double value, int width) {
  std::string_view long_text;
  std::string_view short_text;
  if (std::isnan(value)) {
    long_text = short_text = "NaN";
  } else if (std::isinf(value)) {
    long_text = value < 0 ? "-Infinity" : "Infinity";
    short_text = value < 0 ? "-Inf" : "Inf";
  } else {
    return false;
  }
  if (static_cast<int>(long_text.size()) <= width) {
    append_right_aligned(out, long_text, width);
  } else if (static_cast<int>(short_text.size()) <= width) {
    append_right_aligned(out, short_text, width);
  } else {
    append_asterisks(out, width);
  }
  return true;
}

// The decimal digits of |value| rounded to `count` significant digits, and
// the decimal exponent of the first digit (value = d.ddd x 10^exponent).
// Any count is allowed: past the 17th digit the digits are those of the exact
// decimal expansion of the binary value, which ends after at most 767
// significant digits; zeros follow it.
struct Significand {
  std::string digits;
  int exponent = 0;
};

Significand significant_digits(double magnitude, int count) {
  Significand s;
  if (magnitude == 0) {
    s.digits.assign(static_cast<std::size_t>(count), '0');
    return s;
  }
  // d.ddd...e+XXX: count digits, a point, the exponent and the terminator.
  std::string buffer(static_cast<std::size_t>(count) + 16, '\0');
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.*e", count - 1, magnitude);
  buffer.resize(static_cast<std::size_t>(length));
  const std::size_t e = buffer.find('e');
  s.digits.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < e; ++i) {
    if (buffer[i] != '.') s.digits.push_back(buffer[i]);
  }
  s.exponent = std::atoi(buffer.c_str() + e + 1);
  return s;
}

}  // namespace

void append_integer_field(std::string& out, std::int64_t value, int width, int min_digits) {
  char digits[32];
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  int count = static_cast<int>(end - digits);
  if (min_digits == 0 && value == 0) {
    // Iw.0 writes a zero as blanks only.
    out.append(static_cast<std::size_t>(width), ' ');
    return;
  }
  int shown = count < min_digits ? min_digits : count;
  int length = shown + (value < 0 ? 1 : 0);
  if (length > width) {
    append_asterisks(out, width);
    return;
  }
  out.append(static_cast<std::size_t>(width - length), ' ');
  if (value < 0) out.push_back('-');
  out.append(static_cast<std::size_t>(shown - count), '0');
  out.append(digits, static_cast<std::size_t>(count));
}

void append_fixed_field(std::string& out, double value, int width, int digits) {
  if (append_non_finite(out, value, width)) return;
  double magnitude = std::fabs(value);
  bool negative = std::signbit(value);
  // A magnitude of 10^width or more has more integer digits than the field.
  if (magnitude >= std::pow(10.0, width)) {
    append_asterisks(out, width);
    return;
  }
  std::string text(static_cast<std::size_t>(width + digits + 8), '\0');
  // '#' keeps the decimal point when digits is 0 ("3.").
  int length = std::snprintf(text.data(), text.size(), "%#.*f", digits, magnitude);
  text.resize(static_cast<std::size_t>(length));
  std::string_view body = text;
  int needed = static_cast<int>(body.size()) + (negative ? 1 : 0);
  if (needed > width && body.size() >= 2 && body[0] == '0' && body[1] == '.') {
    // The zero before the decimal point is written only when there is room.
    body.remove_prefix(1);
    --needed;
  }
  if (needed > width) {
    append_asterisks(out, width);
    return;
  }
  out.append(static_cast<std::size_t>(width - needed), ' ');
  if (negative) out.push_back('-');
  out.append(body);
}

void append_exponent_field(std::string& out, double value, int width, int digits, int scale,
                           char letter) {
  if (append_non_finite(out, value, width)) return;
  bool negative = std::signbit(value);
  double magnitude = std::fabs(value);
  // With scale factor k the mantissa holds d + k significant digits (k <= 0)
  // or d + 1 (k > 0); the format parser guarantees at least one.
  int count = scale <= 0 ? digits + scale : digits + 1;
  Significand s = significant_digits(magnitude, count);
  int exponent = magnitude == 0 ? 0 : s.exponent + 1 - scale;

  std::string mantissa;
  if (scale <= 0) {
    mantissa = "0.";
    mantissa.append(static_cast<std::size_t>(-scale), '0');
    mantissa.append(s.digits);
  } else {
    const auto whole = static_cast<std::size_t>(scale);
    mantissa.append(s.digits, 0, whole);
    mantissa.push_back('.');
    mantissa.append(s.digits, whole, std::string::npos);
  }

  char exponent_text[16];
  int magnitude_of_exponent = exponent < 0 ? -exponent : exponent;
  char sign = exponent < 0 ? '-' : '+';
  if (magnitude_of_exponent <= 99) {
    std::snprintf(exponent_text, sizeof exponent_text, "%c%c%02d", letter, sign,
                  magnitude_of_exponent);
  } else if (magnitude_of_exponent <= 999) {
    // Three exponent digits take the place of the letter.
    std::snprintf(exponent_text, sizeof exponent_text, "%c%03d", sign, magnitude_of_exponent);
  } else {
    append_asterisks(out, width);
    return;
  }

  std::string_view body = mantissa;
  int needed = static_cast<int>(body.size() + std::char_traits<char>::length(exponent_text)) +
               (negative ? 1 : 0);
  if (needed > width && scale <= 0) {
    body.remove_prefix(1);  // the optional zero before the decimal point
    --needed;
  }
  if (needed > width) {
    append_asterisks(out, width);
    return;
  }
  out.append(static_cast<std::size_t>(width - needed), ' ');
  if (negative) out.push_back('-');
  out.append(body);
  out.append(exponent_text);
}

void append_text_field(std::string& out, std::string_view text, int width) {
  if (width == 0) {
    out.append(text);
  } else if (static_cast<int>(text.size()) >= width) {
    out.append(text.substr(0, static_cast<std::size_t>(width)));
  } else {
    append_right_aligned(out, text, width);
  }
}

void append_list_integer(std::string& out, std::int64_t value) {
  char digits[32];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string_view text(digits, static_cast<std::size_t>(end - digits));
  // A number wider than its field still gets one blank in front of it.
  if (static_cast<int>(text.size()) >= kListIntegerWidth) out.push_back(' ');
  append_right_aligned(out, text, kListIntegerWidth);
}

void append_list_real(std::string& out, double value, bool single_precision) {
  int width = single_precision ? kListFloatWidth : kListDoubleWidth;
  if (append_non_finite(out, value, width)) return;
  int count = single_precision ? kFloatDigits : kDoubleDigits;
  Significand s = significant_digits(std::fabs(value), count);
  std::string text;
  if (std::signbit(value)) text.push_back('-');
  if (s.exponent >= -1 && s.exponent <= count - 2) {
    // Fixed point for 0.1 <= |value| < 10^(count-1), and for zero.
    if (s.exponent == -1) {
      text.append("0.");
      text.append(s.digits);
    } else {
      const auto whole = static_cast<std::size_t>(s.exponent + 1);
      text.append(s.digits, 0, whole);
      text.push_back('.');
      text.append(s.digits, whole, std::string::npos);
    }
  } else {
    text.push_back(s.digits[0]);
    text.push_back('.');
    text.append(s.digits, 1, std::string::npos);
    char exponent_text[16];
    std::snprintf(exponent_text, sizeof exponent_text, "E%c%02d", s.exponent < 0 ? '-' : '+',
                  s.exponent < 0 ? -s.exponent : s.exponent);
    text.append(exponent_text);
  }
  append_right_aligned(out, text, width);
}

}  // namespace uplim::records::detail
