// The pieces of the extension module uplim._core, each bound by its own file.
#pragma once

#include <pybind11/pybind11.h>

namespace uplim::python {

void bind_errors(pybind11::module_& m);
void bind_tables(pybind11::module_& m);
void bind_limit(pybind11::module_& m);
void bind_objective(pybind11::module_& m);
void bind_event_checks(pybind11::module_& m);
void bind_batch(pybind11::module_& m);
void bind_analysis(pybind11::module_& m);
void bind_models(pybind11::module_& m);

}  // namespace uplim::python
