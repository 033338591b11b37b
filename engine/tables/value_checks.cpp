/*
 * Scans the values of one read statement in order and rejects the input at the first one outside
 * the closed range. The double and float overloads both forward to one template, so the two share
 * the same test and message.
 */
#include "value_checks.hpp"

#include <string>

#include "load_checks.hpp"

namespace uplim::detail {
namespace {

template <class T>
void require_range_of(const records::TextInput& in, StatementLayout layout, std::int64_t first,
                      std::span<const T> values, double lo, double hi, std::string_view what,
                      std::string_view rule) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    // Testing for inside rather than outside makes a NaN fail both comparisons and be rejected
    // too.
    if (v >= lo && v <= hi) continue;
    const auto index = first + static_cast<std::int64_t>(i);
    // The line is worked out from the statement's current end line, so check before reading
    // further.
    in.reject_at(value_line(in.line(), layout.count, layout.per_line, index),
                 std::string(what) + " " + num(v) + " (value " + num(index + 1) +
                     " of the statement) is outside [" + num(lo) + ", " + num(hi) + "]; " +
                     std::string(rule));
  }
}

}  // namespace

void require_range(const records::TextInput& in, StatementLayout layout, std::int64_t first,
                   std::span<const double> values, double lo, double hi, std::string_view what,
                   std::string_view rule) {
  require_range_of(in, layout, first, values, lo, hi, what, rule);
}

void require_range(const records::TextInput& in, StatementLayout layout, std::int64_t first,
                   std::span<const float> values, double lo, double hi, std::string_view what,
                   std::string_view rule) {
  require_range_of(in, layout, first, values, lo, hi, what, rule);
}

}  // namespace uplim::detail
