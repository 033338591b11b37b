/*
 * Rejects bad event fractions with exceptions that name the argument, the input index and the
 * value, and exposes the checks to Python. One path scans an array value by value; the other has
 * the events sorted, then reports a background fraction that falls in sorted order, translated
 * back to input indices. Both failures leave through throw_invalid_events, with an event_sets
 * prefix when a set number is given.
 */
#include "event_checks.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>

#include "bindings.hpp"
#include "python_errors.hpp"
#include "request.hpp"

namespace py = pybind11;

namespace uplim::python {

// NaN and the infinities are spelled out first; the shortest round-trip text of a finite double
// has at most 24 characters, so to_chars fits in the 32.
std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

bool check_fractions(std::span<const double> values, std::string_view name,
                     std::optional<std::size_t> event_set) {
  bool nondecreasing = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    const char* problem = nullptr;
    if (std::isnan(v)) {
      problem = " is not a number";
    } else if (!(v >= 0.0 && v <= 1.0)) {
      problem = " is outside [0, 1]";
    }
    if (problem != nullptr) {
      const std::string context =
          event_set ? "event_sets[" + std::to_string(*event_set) + "]: " : std::string();
      throw_invalid_events(context + std::string(name) + "[" + std::to_string(i) +
                               "] = " + format_number(v) + problem,
                           name, i, v, event_set);
    }
    // A fall is not an error here. It clears the result and the scan goes on, since a later value
    // may still be out of range; equal neighbours pass.
    if (i > 0 && v < values[i - 1]) nondecreasing = false;
  }
  return nondecreasing;
}

void throw_background_falls(const OrderedEvents& ordered, std::optional<std::size_t> event_set) {
  // background_falls counts sorted positions from 1 and must be at least 2, because the event
  // before is read too. With 3, k is 2 and sorted events 2 and 1 are named by their input indices.
  const std::size_t k = ordered.background_falls - 1;
  const std::size_t i = ordered.order[k];
  const double v = ordered.background_fractions[k];
  const std::string context =
      event_set ? "event_sets[" + std::to_string(*event_set) + "]: " : std::string();
  throw_invalid_events(context + "background_fractions[" + std::to_string(i) +
                           "] = " + format_number(v) + " is below background_fractions[" +
                           std::to_string(ordered.order[k - 1]) +
                           "] = " + format_number(ordered.background_fractions[k - 1]) +
                           " of the event before it in signal fraction: both must be "
                           "cumulative fractions of the same observable",
                       "background_fractions", i, v, event_set);
}

void bind_event_checks(py::module_& m) {
  m.def(
      "check_fractions",
      [](py::array_t<double, py::array::c_style | py::array::forcecast> values,
         const std::string& name) {
        if (values.ndim() != 1) throw py::value_error(name + " must be one-dimensional");
        return check_fractions(std::span<const double>(values.data(), values.size()), name);
      },
      py::arg("values"), py::arg("name"),
      "Raises ValueError naming `name`, the index and the value if a fraction is not a number or "
      "outside [0, 1]; returns whether the fractions are nondecreasing.");
  m.def(
      "order_events",
      [](const DoubleArray& signal_in, const std::optional<DoubleArray>& background_in) {
        const auto signal = as_span(signal_in, "fractions");
        const auto background = background_in ? as_span(*background_in, "background_fractions")
                                              : std::span<const double>();
        const OrderedEvents ordered = order_events(signal, background);
        if (ordered.background_falls != 0) throw_background_falls(ordered);
        const auto n = static_cast<py::ssize_t>(signal.size());
        py::object sorted_background = py::none();
        // Tests the argument and not its length, so an empty array does not come back as None. The
        // returned arrays copy their data, because ordered ends with this call.
        if (background_in) {
          sorted_background = py::array_t<double>(n, ordered.background_fractions.data());
        }
        return py::make_tuple(py::array_t<double>(n, ordered.fractions.data()), sorted_background,
                              ordered.was_ordered);
      },
      py::arg("fractions"), py::arg("background_fractions") = py::none(),
      "The events in the core's order (increasing signal fraction, ties by background "
      "fraction): (fractions, background_fractions or None, whether they were in it already). "
      "Raises InvalidEvents where the background fractions then fall.");
}

}  // namespace uplim::python
