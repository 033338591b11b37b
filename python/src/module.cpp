// uplim._core: the reentrant C++ core, bound one to one. The package uplim
// builds its Pythonic interface on top of this module.
#include "bindings.hpp"

PYBIND11_MODULE(_core, m) {
  m.doc() =
      "The reentrant core of uplim, bound one to one (tables, limit requests, results, the "
      "objective). Use the package uplim for the Pythonic interface.";
  m.attr("__version__") = UPLIM_VERSION;
  uplim::python::bind_errors(m);
  uplim::python::bind_tables(m);
  uplim::python::bind_limit(m);
  uplim::python::bind_objective(m);
  uplim::python::bind_event_checks(m);
  uplim::python::bind_batch(m);
  uplim::python::bind_analysis(m);
  uplim::python::bind_models(m);
}
