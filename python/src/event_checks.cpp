#include "event_checks.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <vector>

#include "bindings.hpp"
#include "python_errors.hpp"

namespace py = pybind11;

namespace uplim::python {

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
    if (i > 0 && v < values[i - 1]) nondecreasing = false;
  }
  return nondecreasing;
}

void sort_events(std::span<double> signal, std::span<double> background) {
  if (background.empty()) {
    std::sort(signal.begin(), signal.end());
    return;
  }
  std::vector<std::size_t> order(signal.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return signal[a] < signal[b] || (signal[a] == signal[b] && background[a] < background[b]);
  });
  std::vector<double> s(signal.size()), b(signal.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    s[i] = signal[order[i]];
    b[i] = background[order[i]];
  }
  std::copy(s.begin(), s.end(), signal.begin());
  std::copy(b.begin(), b.end(), background.begin());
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
}

}  // namespace uplim::python
