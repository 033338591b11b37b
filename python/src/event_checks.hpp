// Checks of event fractions at the boundary of the extension, with messages
// that name the Python argument and the offending value.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace uplim::python {

/// The shortest text that reads back as `value` (as Python's repr of a float).
std::string format_number(double value);

/// Throws uplim.InvalidEvents if a value is not a number or lies outside
/// [0, 1]; the message reads "[event_sets[k]: ]name[i] = value ...". Returns
/// whether the values are nondecreasing.
bool check_fractions(std::span<const double> values, std::string_view name,
                     std::optional<std::size_t> event_set = std::nullopt);

/// Sorts the events of one set by signal fraction, ties by background
/// fraction (so that events of a one-dimensional observable keep both
/// sequences nondecreasing); `background` may be empty.
void sort_events(std::span<double> signal, std::span<double> background);

}  // namespace uplim::python
