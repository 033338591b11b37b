// Helpers shared by the table loaders: end-of-file and grid checks that turn
// a broken file into a diagnostic naming the file, the line and the rule.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "uplim/faithful/records.hpp"

namespace uplim::detail {

/// Grids are printed with at least three decimals (means with five
/// significant digits or more), so a value that stands for its grid point
/// lies far inside 1e-4 of it, while the neighbouring points lie at least
/// 0.0025 away (0.0125 relative for the finest mean grid).
inline constexpr double grid_tolerance = 1e-4;

inline bool near_absolute(double value, double want) {
  return std::fabs(value - want) <= grid_tolerance;
}
inline bool near_relative(double value, double want) {
  return std::fabs(value - want) <= grid_tolerance * std::fabs(want);
}

/// A number for a diagnostic.
inline std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}
inline std::string num(std::int64_t v) {
  return std::to_string(v);
}

/// The line of value `index` (0-based) of a read statement of `count` values,
/// `per_line` to a line, whose last line was `last_line`.
inline std::int64_t value_line(std::int64_t last_line, std::int64_t count, std::int64_t per_line,
                               std::int64_t index) {
  const std::int64_t first_line = last_line - (count + per_line - 1) / per_line + 1;
  return first_line + index / per_line;
}

/// Rejects the file if a read statement met its end: `expected` says what
/// the missing lines should have held.
inline void require_complete(const records::TextInput& in, records::ReadOutcome outcome,
                             std::string_view expected) {
  if (outcome == records::ReadOutcome::end_of_file)
    in.reject_at(in.line() + 1, "the file ends early; expected " + std::string(expected));
}

/// Sets a routine's first flag back to true if its load is left by an
/// exception (a stop handler that throws), so that the next call loads the
/// tables afresh instead of using a half-filled block.
class ReloadIfAbandoned {
 public:
  explicit ReloadIfAbandoned(bool& first)
      : first_(first), exceptions_(std::uncaught_exceptions()) {}
  ~ReloadIfAbandoned() {
    if (std::uncaught_exceptions() > exceptions_) first_ = true;
  }
  ReloadIfAbandoned(const ReloadIfAbandoned&) = delete;
  ReloadIfAbandoned& operator=(const ReloadIfAbandoned&) = delete;

 private:
  bool& first_;
  int exceptions_;
};

}  // namespace uplim::detail
