// The core's exceptions as Python exceptions: TableError (a RuntimeError with
// the attributes file, line and rule) and InvalidArgument (a ValueError) with
// one subclass per kind of argument, each carrying the offending value.
#include <Python.h>

#include <exception>

#include "bindings.hpp"
#include "uplim/core/errors.hpp"

namespace py = pybind11;

namespace uplim::python {
namespace {

// The exception types live as long as the interpreter: plain references that
// are never released, so that nothing is destroyed after finalisation.
PyObject* table_error = nullptr;
PyObject* invalid_argument = nullptr;
PyObject* invalid_confidence_level = nullptr;
PyObject* invalid_min_width = nullptr;
PyObject* invalid_events = nullptr;
PyObject* invalid_background = nullptr;

PyObject* new_exception(py::module_& m, const char* name, PyObject* base, const char* doc) {
  const std::string qualified = std::string("uplim._core.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  m.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

// Raises `type` with the message and sets the given attributes on the instance.
void raise_with(PyObject* type, const char* message, const py::dict& attributes) {
  py::object instance = py::reinterpret_borrow<py::object>(type)(py::str(message));
  for (auto item : attributes) py::setattr(instance, item.first, item.second);
  PyErr_SetObject(type, instance.ptr());
}

}  // namespace

void bind_errors(py::module_& m) {
  table_error = new_exception(
      m, "TableError", PyExc_RuntimeError,
      "A table file that is missing, unreadable or breaks a rule of its table. Attributes: file "
      "(str), line (int, 0 when no line is concerned), rule (str).");
  invalid_argument = new_exception(m, "InvalidArgument", PyExc_ValueError,
                                   "An argument outside the domain of a core function.");
  invalid_confidence_level = new_exception(m, "InvalidConfidenceLevel", invalid_argument,
                                           "A confidence level outside 0.8 .. 0.995.");
  invalid_min_width = new_exception(m, "InvalidMinWidth", invalid_argument,
                                    "A smallest width that is not one of MIN_WIDTHS.");
  invalid_events = new_exception(
      m, "InvalidEvents", invalid_argument,
      "An event fraction that is not a number, outside [0, 1] or out of order. Attributes: "
      "which ('signal' or 'background'), index (from 1), value.");
  invalid_background = new_exception(m, "InvalidBackground", invalid_argument,
                                     "A negative background mean or mismatched fractions.");

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const TableError& e) {
      raise_with(table_error, e.what(),
                 py::dict(py::arg("file") = e.file().string(), py::arg("line") = e.line(),
                          py::arg("rule") = e.rule()));
    } catch (const InvalidConfidenceLevel& e) {
      raise_with(invalid_confidence_level, e.what(), py::dict(py::arg("value") = e.value()));
    } catch (const InvalidMinWidth& e) {
      raise_with(invalid_min_width, e.what(), py::dict(py::arg("value") = e.value()));
    } catch (const InvalidEvents& e) {
      const char* which = e.which() == InvalidEvents::Which::signal ? "signal" : "background";
      raise_with(invalid_events, e.what(),
                 py::dict(py::arg("which") = which, py::arg("index") = e.index(),
                          py::arg("value") = e.value()));
    } catch (const InvalidBackground& e) {
      raise_with(invalid_background, e.what(), py::dict(py::arg("value") = e.value()));
    } catch (const InvalidArgument& e) {
      raise_with(invalid_argument, e.what(), py::dict());
    }
  });
}

}  // namespace uplim::python
