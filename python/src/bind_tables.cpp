// TableOptions, TableManifest and TableSet. Loading releases the interpreter
// lock: it reads and checks several megabytes of text.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "bindings.hpp"
#include "uplim/core/table_set.hpp"
#include "uplim/sha256.hpp"

namespace py = pybind11;

namespace uplim::python {
namespace {

// Gives Python the pair (value, status). The status is returned as data and raises nothing, so a
// caller has to look at it before using the value.
py::tuple value_status(ValueStatus v) {
  return py::make_tuple(v.value, v.status);
}

// Every load from Python compares the files with their manifest lines.
TableOptions checked(TableOptions options) {
  // This member is not bound as a Python attribute, so this is where loads from Python receive it.
  // The function is plain C++ and can run without the interpreter lock.
  options.digest = sha256_hex;
  return options;
}

}  // namespace

// The order of registration matters. pybind11 converts default arguments to Python objects while a
// function is being defined, so TableParts must come before TableOptions, whose `parts` defaults
// to one, and TableOptions before TableSet, whose loaders default to one. In another order the
// import of the module fails.
void bind_tables(py::module_& m) {
  // With py::arithmetic the groups combine by |, but the result is an int. Wrap it, as in
  // TableParts(a | b), before passing it as `parts`.
  py::enum_<TableParts>(m, "TableParts", py::arithmetic(),
                        "Groups of table files a TableSet holds.")
      .value("thresholds", TableParts::thresholds)
      .value("deviation_relation", TableParts::deviation_relation)
      .value("levels", TableParts::levels)
      .value("fine_levels", TableParts::fine_levels)
      .value("large_mean_levels", TableParts::large_mean_levels)
      .value("all", TableParts::all);

  py::class_<TableOptions>(m, "TableOptions", "How a TableSet is loaded.")
      .def(py::init([](bool fine_thresholds, bool fine_levels, bool verify_manifest,
                       bool allow_preliminary, TableParts parts) {
             // Begins with the core's defaults, so that a member without an argument here keeps
             // its own value.
             TableOptions o;
             o.fine_thresholds = fine_thresholds;
             o.fine_levels = fine_levels;
             o.verify_manifest = verify_manifest;
             o.allow_preliminary = allow_preliminary;
             o.parts = parts;
             return o;
           }),
           py::arg("fine_thresholds") = true, py::arg("fine_levels") = true,
           py::arg("verify_manifest") = true, py::arg("allow_preliminary") = false,
           py::arg("parts") = TableParts::all)
      .def_readwrite("fine_thresholds", &TableOptions::fine_thresholds)
      .def_readwrite("fine_levels", &TableOptions::fine_levels)
      .def_readwrite("verify_manifest", &TableOptions::verify_manifest)
      .def_readwrite("allow_preliminary", &TableOptions::allow_preliminary)
      .def_readwrite("parts", &TableOptions::parts);

  // Read-only, since it reports what was found in the folder. `preliminary` is a method of the C++
  // type shown as an attribute, so it is evaluated at each access.
  py::class_<TableManifest>(m, "TableManifest", "What MANIFEST.txt of a table folder says.")
      .def_readonly("present", &TableManifest::present)
      .def_readonly("generator_version", &TableManifest::generator_version)
      .def_readonly("profile", &TableManifest::profile)
      .def_readonly("scale", &TableManifest::scale)
      .def_property_readonly("preliminary", &TableManifest::preliminary)
      .def_readonly("sha256", &TableManifest::sha256);

  // There is no constructor: Python obtains a TableSet through load or load_default, both of which
  // pass their options through checked().
  py::class_<TableSet>(m, "TableSet",
                       "The seven tables loaded from one folder; immutable, shared between "
                       "threads.")
      .def_static(
          "load",
          [](const std::filesystem::path& folder, const TableOptions& options) {
            // The path and the options are already converted at this point, and the caller's
            // arguments keep the options object alive. The lock returns when `unlocked` ends,
            // before the TableSet is wrapped for Python or an exception is translated.
            py::gil_scoped_release unlocked;
            return TableSet::load(folder, checked(options));
          },
          py::arg("folder"), py::arg("options") = TableOptions{})
      .def_static(
          "load_default",
          [](const TableOptions& options) {
            // As in load: nothing below may touch a Python object until this guard ends.
            py::gil_scoped_release unlocked;
            return TableSet::load_default(checked(options));
          },
          py::arg("options") = TableOptions{})
      .def_static("default_folder", &TableSet::default_folder)
      .def_property_readonly("folder", &TableSet::folder)
      .def_property_readonly("options", &TableSet::options)
      .def_property_readonly("manifest", &TableSet::manifest)
      .def("cmax_threshold", &TableSet::cmax_threshold, py::arg("cl"), py::arg("selector"),
           py::arg("mu"))
      .def(
          "y_vs_clf",
          [](const TableSet& t, double cl, double f) { return value_status(t.y_vs_clf(cl, f)); },
          py::arg("cl"), py::arg("f"))
      .def(
          "conf_lev",
          [](const TableSet& t, std::int64_t m, double x, double mu) {
            // The arguments go on in the order m, x, mu, with m as an integer; a Python float for
            // m is refused with a TypeError.
            return value_status(t.conf_lev(m, x, mu));
          },
          py::arg("m"), py::arg("x"), py::arg("mu"))
      .def(
          "conf_lev_new",
          [](const TableSet& t, std::int64_t m, double x, double mu) {
            // Takes the same arguments as conf_lev and returns the same kind of pair, so a caller
            // can switch between the two without other changes.
            return value_status(t.conf_lev_new(m, x, mu));
          },
          py::arg("m"), py::arg("x"), py::arg("mu"))
      .def(
          "cinf", [](const TableSet& t, double y, double f) { return value_status(t.cinf(y, f)); },
          py::arg("y"), py::arg("f"));
}

}  // namespace uplim::python
