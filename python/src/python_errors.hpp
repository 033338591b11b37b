// Raising the package's exceptions from the bindings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace uplim::python {

/// Throws uplim.InvalidEvents(message, name, index, value, event_set): index
/// is the event's 0-based position in the input as given, event_set the set's
/// in upper_limits (none elsewhere).
[[noreturn]] void throw_invalid_events(const std::string& message, std::string_view name,
                                       std::size_t index, double value,
                                       std::optional<std::size_t> event_set = std::nullopt);

}  // namespace uplim::python
