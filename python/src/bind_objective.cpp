// The objective of the limit search as a Python object. It owns copies of the
// event fractions (the core's Objective reads them through spans) and
// serialises calls, because with a background each evaluation writes the
// object's own scratch memory. evaluate() runs over an array of means
// without the interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bindings.hpp"
#include "interruption.hpp"
#include "request.hpp"
#include "uplim/core/objective.hpp"

namespace py = pybind11;

namespace uplim::python {
namespace {

// The Objective inside refers to data held by this object, so the copies are made first, the
// Objective is built on them, and they must stay unchanged and in place for its whole life.
class BoundObjective {
 public:
  BoundObjective(const TableSet& tables, const DoubleArray& fractions, double cl, double min_width,
                 double background_mean, const std::optional<DoubleArray>& background_fractions)
      : tables_(tables) {
    const auto f = as_span(fractions, "fractions");
    // Copied, so that later writes to the numpy array, or its release, do not reach the objective.
    fractions_.assign(f.begin(), f.end());
    if (background_fractions) {
      const auto b = as_span(*background_fractions, "background_fractions");
      background_.assign(b.begin(), b.end());
    }
    // The request itself ends with the constructor, but its fractions point into fractions_ and
    // background_. Resizing either vector later would leave the Objective reading freed memory.
    // Without background fractions, background_ is simply empty.
    LimitRequest request;
    request.cl = cl;
    request.min_width = min_width;
    request.fractions = fractions_;
    request.background_mean = background_mean;
    request.background_fractions = background_;
    // Takes the member tables_ and not the constructor's argument, which may not outlive this
    // call.
    objective_ = std::make_unique<Objective>(tables_, request);
  }

  // Must be called without the interpreter lock, as the call guard in bind_objective ensures. A
  // thread that waited for the mutex while holding that lock would block an evaluate() that holds
  // the mutex and needs the lock to report progress: neither could go on.
  Objective::Point operator()(double total_mean) const {
    std::lock_guard lock(mutex_);
    return (*objective_)(total_mean);
  }

  py::dict evaluate(const DoubleArray& means, py::object progress) const {
    // Results take the shape of the input, and everything is walked with one flat index in C
    // order. For shape (2, 3), n is 6 and element [1, 2] has index 1 * 3 + 2 = 5.
    const std::vector<py::ssize_t> shape(means.shape(), means.shape() + means.ndim());
    py::array_t<double> cmax(shape), threshold(shape), value(shape);
    py::array_t<std::int64_t> m(shape), status(shape);
    const double* mu = means.data();
    // The raw pointers are fetched before the loop, while the interpreter lock is held, so that
    // the loop itself touches no Python object.
    double* c = cmax.mutable_data();
    double* t = threshold.mutable_data();
    double* v = value.mutable_data();
    std::int64_t* mm = m.mutable_data();
    std::int64_t* s = status.mutable_data();
    const py::ssize_t n = means.size();
    InterruptiblePoll poll(std::move(progress));
    poll.run([&](InterruptiblePoll& check) {
      // Held for the whole array, so other calls on this object wait until it is done. The mutex
      // is not recursive: `progress` must not call this same objective.
      std::lock_guard lock(mutex_);
      for (py::ssize_t i = 0; i < n; ++i) {
        // Polled before each evaluation with the number already done: for three means (0, 3), (1,
        // 3), (2, 3), then (3, 3) after the loop. An empty array gives the single poll (0, 0). An
        // exception from a poll leaves the function, and the partly filled arrays are dropped.
        check(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(n));
        const Objective::Point p = (*objective_)(mu[i]);
        c[i] = p.cmax;
        t[i] = p.threshold;
        v[i] = p.value;
        mm[i] = p.m;
        s[i] = p.status;
      }
      check(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(n));
    });
    return py::dict(py::arg("cmax") = cmax, py::arg("threshold") = threshold,
                    py::arg("value") = value, py::arg("m") = m, py::arg("status") = status);
  }

  std::int64_t events() const { return objective_->events(); }

 private:
  TableSet tables_;
  std::vector<double> fractions_;
  std::vector<double> background_;
  // Declared after the tables and the vectors it reads, so it is destroyed before them. Keep this
  // order.
  std::unique_ptr<Objective> objective_;
  // Mutable because the const methods lock it.
  mutable std::mutex mutex_;
};

}  // namespace

void bind_objective(py::module_& m) {
  py::class_<Objective::Point>(m, "ObjectivePoint", "The objective at one total mean.")
      .def_readonly("cmax", &Objective::Point::cmax)
      .def_readonly("threshold", &Objective::Point::threshold)
      .def_readonly("value", &Objective::Point::value)
      .def_readonly("m", &Objective::Point::m)
      .def_readonly("status", &Objective::Point::status);

  // Only __call__ has a call guard: pybind11 converts the argument before the lock is released and
  // the result after it is taken back. The constructor and evaluate() work with numpy arrays and
  // so start with the lock held.
  py::class_<BoundObjective>(m, "Objective",
                             "CMax minus its threshold at a trial total mean, for one request.")
      .def(py::init<const TableSet&, const DoubleArray&, double, double, double,
                    const std::optional<DoubleArray>&>(),
           py::arg("tables"), py::arg("fractions"), py::arg("cl") = 0.9, py::arg("min_width") = 0.0,
           py::arg("background_mean") = 0.0, py::arg("background_fractions") = py::none())
      .def("__call__", &BoundObjective::operator(), py::arg("total_mean"),
           py::call_guard<py::gil_scoped_release>())
      .def("evaluate", &BoundObjective::evaluate, py::arg("total_means"),
           py::arg("progress") = py::none(),
           "The objective at every total mean of an array: a dict of arrays cmax, threshold, "
           "value, m and status of the same shape. Runs without the interpreter lock; Ctrl-C "
           "stops it within an evaluation, and progress(done, total) is called at most every "
           "0.05 s.")
      .def_property_readonly("events", &BoundObjective::events);
}

}  // namespace uplim::python
