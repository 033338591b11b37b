// Conversion of the characters of one input field or free-form value into
// an item.
#pragma once

#include <cstdint>
#include <string_view>

#include "uplim/faithful/records.hpp"

namespace uplim::records::detail {

enum class FieldError { none, not_a_number, out_of_range };

// `text` holds no blanks. An optional sign and digits.
FieldError parse_integer(std::string_view text, Item::Kind kind, void* destination);

// `text` holds no blanks. An optional sign, digits with or without a decimal
// point, an optional exponent (E or D and an optionally signed integer, or a
// sign and an integer). Without a decimal point the last `implied_digits`
// digits are the fraction; without an exponent a scale factor k divides the
// value by 10^k. The decimal value is rounded once, to the item's precision.
FieldError parse_real(std::string_view text, int implied_digits, int scale, Item::Kind kind,
                      void* destination);

}  // namespace uplim::records::detail
