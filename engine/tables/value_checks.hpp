// Checks of the values a table file holds: numbers that no table of that kind
// can hold (a confidence level or a threshold outside [0, 1], a negative
// expected count) are refused at load with the file, the line and the rule.
// Every loader calls them with one line per read statement.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "uplim/faithful/records.hpp"

namespace uplim::detail {

/// The layout of one read statement: its values, `per_line` to a line, ended
/// on the input's current line.
struct StatementLayout {
  std::int64_t count;     // values of the whole statement
  std::int64_t per_line;  // values per line of its format
};

/// Refuses the file unless every value lies in [lo, hi]. `values` are the
/// statement's values from index `first` (0-based) on; `what` names one value
/// ("threshold", "level") and `rule` says why the range holds.
void require_range(const records::TextInput& in, StatementLayout layout, std::int64_t first,
                   std::span<const double> values, double lo, double hi, std::string_view what,
                   std::string_view rule);
void require_range(const records::TextInput& in, StatementLayout layout, std::int64_t first,
                   std::span<const float> values, double lo, double hi, std::string_view what,
                   std::string_view rule);

/// The rules of the tables.
inline constexpr std::string_view kThresholdRule = "a threshold of CMax is a confidence level";
inline constexpr std::string_view kLevelRule = "a confidence level lies from 0 to 1";
inline constexpr std::string_view kCountRule = "an expected number of events is not negative";

}  // namespace uplim::detail
