// Checks of event fractions at the boundary of the extension, with messages
// that name the Python argument and the offending value.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "uplim/core/events.hpp"

namespace uplim::python {

/// The shortest text that reads back as `value` (as Python's repr of a float).
std::string format_number(double value);

/// Throws uplim.InvalidEvents if a value is not a number or lies outside
/// [0, 1]; the message reads "[event_sets[k]: ]name[i] = value ...". Returns
/// whether the values are nondecreasing.
bool check_fractions(std::span<const double> values, std::string_view name,
                     std::optional<std::size_t> event_set = std::nullopt);

/// Throws uplim.InvalidEvents for events whose background fractions fall in
/// the core's order (ordered.background_falls != 0), naming both events by
/// their input indices: "[event_sets[k]: ]background_fractions[i] = v is
/// below background_fractions[j] = w of the event before it ...".
[[noreturn]] void throw_background_falls(const OrderedEvents& ordered,
                                         std::optional<std::size_t> event_set = std::nullopt);

}  // namespace uplim::python
