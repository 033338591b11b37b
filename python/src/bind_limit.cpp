// LimitFlag, LimitFlags, LimitResult and upper_limit with the fields of
// LimitRequest as arguments. The limit is computed without the interpreter
// lock.
#include <pybind11/stl.h>

#include <string>

#include "bindings.hpp"
#include "request.hpp"
#include "uplim/core/limit.hpp"

namespace py = pybind11;

namespace uplim::python {

// The module must already hold what the returned objects need when a call is made: pybind11 looks
// up the Python type of a result, and of its `flags` field, at that moment and raises TypeError if
// the type was never registered.
void bind_limit(py::module_& m) {
  // A tuple, so that Python code cannot change the list of widths in place. It holds copies of the
  // values in kMinWidths, in the same order.
  py::tuple widths(std::size(kMinWidths));
  for (std::size_t i = 0; i < std::size(kMinWidths); ++i) widths[i] = kMinWidths[i];
  m.attr("MIN_WIDTHS") = widths;
  m.def("min_width_selector", &min_width_selector, py::arg("min_width"));

  // py::arithmetic adds the operators | and & to the enum. Their result is a plain int, not a
  // LimitFlag, and can be passed to LimitFlags(...).
  py::enum_<LimitFlag>(m, "LimitFlag", py::arithmetic(), "One bit of the status word Iflag.")
      .value("FirstEstimateNotConverged", LimitFlag::FirstEstimateNotConverged)
      .value("EstimateStatus1", LimitFlag::EstimateStatus1)
      .value("EstimateStatus2", LimitFlag::EstimateStatus2)
      .value("BestEstimateStatus1", LimitFlag::BestEstimateStatus1)
      .value("BestEstimateStatus2", LimitFlag::BestEstimateStatus2)
      .value("SearchFailed", LimitFlag::SearchFailed)
      .value("ZeroLimit", LimitFlag::ZeroLimit)
      .value("FurtherRoots", LimitFlag::FurtherRoots)
      .value("LargestRootMoved", LimitFlag::LargestRootMoved)
      .value("ThresholdExtrapolated", LimitFlag::ThresholdExtrapolated);
  m.def(
      "flag_name", [](LimitFlag f) { return std::string(flag_name(f)); }, py::arg("flag"));

  // The repr has the form of the constructor call: where iflag() is 6 it reads LimitFlags(6).
  // Equality is defined between two LimitFlags; to compare with an int, use iflag().
  py::class_<LimitFlags>(m, "LimitFlags", "The status word of one limit as a set of flags.")
      .def(py::init<std::int64_t>(), py::arg("iflag") = 0)
      .def("has", &LimitFlags::has, py::arg("flag"))
      .def("empty", &LimitFlags::empty)
      .def("iflag", &LimitFlags::iflag)
      .def("word", &LimitFlags::word)
      .def("names",
           [](const LimitFlags& f) {
             std::vector<std::string> names;
             // Each name is copied into a string of its own, so that the Python list does not
             // depend on the memory behind names().
             for (auto n : f.names()) names.emplace_back(n);
             return names;
           })
      .def("__eq__", [](const LimitFlags& a, const LimitFlags& b) { return a == b; })
      .def("__repr__",
           [](const LimitFlags& f) { return "LimitFlags(" + std::to_string(f.iflag()) + ")"; });

  // No constructor is bound, so Python receives a LimitResult from a call such as upper_limit and
  // can only read its fields.
  py::class_<LimitResult>(m, "LimitResult", "The limit and how it was found.")
      .def_readonly("limit", &LimitResult::limit)
      .def_readonly("total_mean", &LimitResult::total_mean)
      .def_readonly("flags", &LimitResult::flags)
      .def_readonly("m", &LimitResult::m)
      .def_readonly("interval_begin", &LimitResult::interval_begin)
      .def_readonly("interval_end", &LimitResult::interval_end)
      .def_readonly("lower_fraction", &LimitResult::lower_fraction)
      .def_readonly("upper_fraction", &LimitResult::upper_fraction)
      .def_readonly("width", &LimitResult::width)
      .def_readonly("cmax", &LimitResult::cmax)
      .def_readonly("threshold", &LimitResult::threshold)
      .def_readonly("further_roots", &LimitResult::further_roots)
      .def_readonly("evaluations", &LimitResult::evaluations)
      .def_readonly("first_estimate", &LimitResult::first_estimate);

  m.def(
      "upper_limit",
      [](const TableSet& tables, const DoubleArray& fractions, double cl, double min_width,
         double background_mean, const std::optional<DoubleArray>& background_fractions,
         unsigned threads) {
        // The numpy arrays are read here, while the interpreter lock is still held. The call's
        // arguments keep them alive until it returns, so any view of them in the request stays
        // valid during the computation.
        LimitRequest request =
            make_request(fractions, cl, min_width, background_mean, background_fractions);
        request.threads = threads;
        // Declared last and therefore destroyed first: the lock is back before the result becomes
        // a Python object, and before an exception from the core reaches the translators that
        // build Python errors. No Python object may be touched after this line.
        py::gil_scoped_release unlocked;
        return upper_limit(tables, request);
      },
      py::arg("tables"), py::arg("fractions"), py::arg("cl") = 0.9, py::arg("min_width") = 0.0,
      py::arg("background_mean") = 0.0, py::arg("background_fractions") = py::none(),
      py::arg("threads") = 1u,
      "The upper limit of one event set: the fields of LimitRequest as arguments.");
}

}  // namespace uplim::python
