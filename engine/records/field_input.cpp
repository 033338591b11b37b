// Input fields. A real is rewritten as "[-]digits e exponent" and converted
// with std::from_chars straight into the item's type, so that a float item
// gets the correctly rounded single-precision value of the decimal text.
#include "field_input.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace uplim::records::detail {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Exponents beyond this magnitude over- or underflow every type anyway.
constexpr long kExponentClamp = 100000;

// Clinger's fast path: when the digits and the power of ten are both exact in
// the type, one multiplication or division gives the correctly rounded value.
// 2^53 and 10^22 bound exactness for double, 2^24 and 10^10 for float.
template <class Real>
bool fast_exact(std::uint64_t mantissa, long exponent, bool negative, Real& out) {
  constexpr bool single = sizeof(Real) == sizeof(float);
  constexpr std::uint64_t kExactMantissa = single ? (1u << 24) : (std::uint64_t{1} << 53);
  constexpr long kExactPower = single ? 10 : 22;
  if (mantissa > kExactMantissa || exponent < -kExactPower || exponent > kExactPower) return false;
  static constexpr Real kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  Real value = static_cast<Real>(mantissa);
  value = exponent < 0 ? value / kPowers[-exponent] : value * kPowers[exponent];
  out = negative ? -value : value;
  return true;
}

template <class Real>
FieldError convert(const char* first, const char* last, bool negative, long magnitude_order,
                   Real& out) {
  Real value{};
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::scientific);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both directions; below 1 it is an underflow to zero.
    if (magnitude_order > 0) return FieldError::out_of_range;
    value = negative ? -Real(0) : Real(0);
  } else if (ec != std::errc() || ptr != last) {
    return FieldError::not_a_number;
  }
  out = value;
  return FieldError::none;
}

}  // namespace

FieldError parse_integer(std::string_view text, Item::Kind kind, void* destination) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) {
    if (text.empty()) {
      // An empty (all-blank) field reads as zero.
    } else {
      return FieldError::not_a_number;
    }
  }
  std::uint64_t magnitude = 0;
  if (i < text.size()) {
    for (std::size_t j = i; j < text.size(); ++j) {
      if (!is_digit(text[j])) return FieldError::not_a_number;
    }
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    if (ec == std::errc::result_out_of_range) return FieldError::out_of_range;
    if (ec != std::errc() || ptr != text.data() + text.size()) return FieldError::not_a_number;
  }
  std::uint64_t limit = kind == Item::Kind::i32
                            ? static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                            : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > limit + (negative ? 1 : 0)) return FieldError::out_of_range;
  std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (kind == Item::Kind::i32) {
    *static_cast<std::int32_t*>(destination) = static_cast<std::int32_t>(value);
  } else {
    *static_cast<std::int64_t*>(destination) = value;
  }
  return FieldError::none;
}

namespace {

// The common field of the tables, "[-]digits[.digits]" without an exponent
// and with at most 19 digits: its value when fast_exact gives it exactly,
// which is the value that the general path below computes for it too.
bool plain_decimal(std::string_view text, int implied_digits, int scale, Item::Kind kind,
                   void* destination) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  std::uint64_t mantissa = 0;
  long digits = 0;
  const char* point = nullptr;
  for (; p != end; ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (d < 10) {
      mantissa = mantissa * 10 + d;
      ++digits;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 19) return false;
  const long fraction_digits =
      point != nullptr ? static_cast<long>(end - point - 1) : static_cast<long>(implied_digits);
  const long exponent = -fraction_digits - scale;
  if (kind == Item::Kind::f64) {
    return fast_exact(mantissa, exponent, negative, *static_cast<double*>(destination));
  }
  return kind == Item::Kind::f32 &&
         fast_exact(mantissa, exponent, negative, *static_cast<float*>(destination));
}

}  // namespace

FieldError parse_real(std::string_view text, int implied_digits, int scale, Item::Kind kind,
                      void* destination) {
  if (plain_decimal(text, implied_digits, scale, kind, destination)) return FieldError::none;
  // sign + digits + "e" + exponent
  char small[128];
  std::string large;
  char* buffer = small;
  if (text.size() + 24 > sizeof small) {
    large.resize(text.size() + 24);
    buffer = large.data();
  }
  std::size_t n = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (negative) buffer[n++] = '-';
  long digit_count = 0;
  long digits_after_point = 0;
  long leading_zeros = 0;
  bool seen_point = false;
  bool seen_nonzero = false;
  std::uint64_t mantissa = 0;  // exact while digit_count <= 19
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (is_digit(c)) {
      buffer[n++] = c;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      ++digit_count;
      if (seen_point) ++digits_after_point;
      if (c != '0') seen_nonzero = true;
      if (!seen_nonzero) ++leading_zeros;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (digit_count == 0) {
    if (text.empty()) {
      // An empty (all-blank) field reads as zero.
      buffer[n++] = '0';
    } else {
      return FieldError::not_a_number;
    }
  }
  long exponent = 0;
  bool has_exponent = false;
  if (i < text.size()) {
    char c = text[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
    } else if (c != '+' && c != '-') {
      return FieldError::not_a_number;
    }
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i == text.size()) return FieldError::not_a_number;
    for (; i < text.size(); ++i) {
      if (!is_digit(text[i])) return FieldError::not_a_number;
      if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
    has_exponent = true;
  }
  long fraction_digits = seen_point ? digits_after_point : implied_digits;
  long total_exponent = exponent - fraction_digits - (has_exponent ? 0 : scale);
  if (digit_count <= 19) {
    if (kind == Item::Kind::f64 &&
        fast_exact(mantissa, total_exponent, negative, *static_cast<double*>(destination))) {
      return FieldError::none;
    }
    if (kind == Item::Kind::f32 &&
        fast_exact(mantissa, total_exponent, negative, *static_cast<float*>(destination))) {
      return FieldError::none;
    }
  }
  auto tail = std::to_chars(buffer + n, buffer + n + 22, total_exponent);
  // The "e" goes before the exponent digits just written.
  std::size_t exponent_length = static_cast<std::size_t>(tail.ptr - (buffer + n));
  for (std::size_t k = exponent_length; k > 0; --k) buffer[n + k] = buffer[n + k - 1];
  buffer[n] = 'e';
  n += exponent_length + 1;
  // Order of magnitude of the value: digits from the first nonzero one, plus
  // the exponent (positive means 1 or more).
  long magnitude_order = seen_nonzero ? (digit_count - leading_zeros) + total_exponent : 0;
  if (kind == Item::Kind::f32) {
    return convert(buffer, buffer + n, negative, magnitude_order,
                   *static_cast<float*>(destination));
  }
  return convert(buffer, buffer + n, negative, magnitude_order, *static_cast<double*>(destination));
}

}  // namespace uplim::records::detail
