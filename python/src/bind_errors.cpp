// The core's exceptions as the package's Python exceptions (uplim._errors):
// TableError (an OSError with file, line and rule), and the InvalidSettings
// and InvalidEvents subclasses of ValueError. The kinds of invalid settings
// keep a class each (InvalidConfidenceLevel, ...), subclasses of
// InvalidSettings, so that the package can name the argument.
#include <Python.h>

#include <exception>
#include <string>

#include "bindings.hpp"
#include "python_errors.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/core/errors.hpp"

namespace py = pybind11;

namespace uplim::python {
namespace {

// The exception types live as long as the interpreter: plain references that
// are never released, so that nothing is destroyed after finalisation.
PyObject* table_error = nullptr;
PyObject* invalid_settings = nullptr;
PyObject* invalid_events = nullptr;
PyObject* invalid_confidence_level = nullptr;
PyObject* invalid_min_width = nullptr;
PyObject* invalid_background = nullptr;

PyObject* new_exception(py::module_& m, const char* name, PyObject* base, const char* doc) {
  const std::string qualified = std::string("uplim._core.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  m.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

PyObject* package_exception(const py::module_& errors, const char* name) {
  return py::object(errors.attr(name)).release().ptr();
}

// Raises `type`(*arguments) as the current Python error.
void raise(PyObject* type, const py::tuple& arguments) {
  py::object instance = py::reinterpret_borrow<py::object>(type)(*arguments);
  PyErr_SetObject(type, instance.ptr());
}

}  // namespace

void throw_invalid_events(const std::string& message, std::string_view name, std::size_t index,
                          double value, std::optional<std::size_t> event_set) {
  raise(invalid_events,
        py::make_tuple(message, std::string(name), index, value,
                       event_set ? py::object(py::int_(*event_set)) : py::object(py::none())));
  throw py::error_already_set();
}

void bind_errors(py::module_& m) {
  const py::module_ errors = py::module_::import("uplim._errors");
  table_error = package_exception(errors, "TableError");
  invalid_settings = package_exception(errors, "InvalidSettings");
  invalid_events = package_exception(errors, "InvalidEvents");
  m.add_object("TableError", py::reinterpret_borrow<py::object>(table_error));
  m.add_object("InvalidSettings", py::reinterpret_borrow<py::object>(invalid_settings));
  m.add_object("InvalidEvents", py::reinterpret_borrow<py::object>(invalid_events));
  invalid_confidence_level = new_exception(m, "InvalidConfidenceLevel", invalid_settings,
                                           "A confidence level outside 0.8 .. 0.995.");
  invalid_min_width = new_exception(m, "InvalidMinWidth", invalid_settings,
                                    "A smallest width that is not one of MIN_WIDTHS.");
  invalid_background = new_exception(m, "InvalidBackground", invalid_settings,
                                     "A negative background mean or mismatched fractions.");

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const TableError& e) {
      raise(table_error, py::make_tuple(e.what(), e.file().string(), e.line(), e.rule()));
    } catch (const InvalidConfidenceLevel& e) {
      raise(invalid_confidence_level, py::make_tuple(e.what(), "cl", e.value()));
    } catch (const InvalidMinWidth& e) {
      raise(invalid_min_width, py::make_tuple(e.what(), "min_width", e.value()));
    } catch (const InvalidEvents& e) {
      // The core counts events from 1 (as fsig[1..N]); Python from 0.
      const char* name =
          e.which() == InvalidEvents::Which::signal ? "fractions" : "background_fractions";
      raise(invalid_events, py::make_tuple(e.what(), name, e.index() - 1, e.value()));
    } catch (const InvalidBackground& e) {
      raise(invalid_background, py::make_tuple(e.what(), "background_mean", e.value()));
    } catch (const InvalidArgument& e) {
      raise(invalid_settings, py::make_tuple(e.what()));
    } catch (const analysis::SpectrumError& e) {
      raise(invalid_settings, py::make_tuple(e.what()));
    }
  });
}

}  // namespace uplim::python
