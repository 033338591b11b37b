// The analysis library (spectra, events on a window, the exclusion curve and
// the expected band) as the submodule uplim._core.analysis, and the core's
// closed-form limits. The curve and the simulation run without the
// interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "interruption.hpp"
#include "request.hpp"
#include "uplim/analysis/curve.hpp"
#include "uplim/analysis/events.hpp"
#include "uplim/analysis/expected.hpp"
#include "uplim/analysis/power_constraint.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/core/closed_forms.hpp"

namespace py = pybind11;

namespace uplim::python {
namespace {

using namespace uplim::analysis;

// Without an owner object pybind11 copies the values, so the array may outlive the C++ object it
// came from, and writing to it in Python does not change that object.
py::array_t<double> to_array(std::span<const double> v) {
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// Registration order counts: a default argument is converted to a Python object as soon as the
// method is defined, so both enums must be registered before the classes that use their values as
// defaults.
void bind_spectra(py::module_& a) {
  py::enum_<Interpolation>(a, "Interpolation", "How the rate runs between tabulated points.")
      .value("linear", Interpolation::linear)
      .value("log_linear", Interpolation::log_linear);
  a.def("interpolation_name", &interpolation_name, py::arg("rule"));

  py::enum_<OutsideTable>(a, "OutsideTable",
                          "What a window beyond a table's energies means: an error, or 0 there.")
      .value("error", OutsideTable::error)
      .value("zero", OutsideTable::zero);

  py::class_<Window>(a, "Window", "The energy window [lo, hi] of an analysis.")
      .def(py::init([](double lo, double hi) {
             // Plain initialisation without any test, and lo and hi can be written later too;
             // checking is a separate call to check().
             return Window{lo, hi};
           }),
           py::arg("lo"), py::arg("hi"))
      .def_readwrite("lo", &Window::lo)
      .def_readwrite("hi", &Window::hi)
      .def("check", &Window::check)
      .def("contains", &Window::contains, py::arg("e"))
      .def("__repr__", [](const Window& w) {
        // std::to_string prints six decimals, so Window(1, 2.5) is shown as Window(1.000000,
        // 2.500000), and a bound below 0.0000005 in size shows as zero. The text is for reading,
        // not for restoring the exact window.
        return "Window(" + std::to_string(w.lo) + ", " + std::to_string(w.hi) + ")";
      });

  // energy and rate come back as fresh arrays at each access, so a loop should fetch them once.
  // rate_at is vectorised: a number gives a number, an array gives an array of its shape.
  py::class_<Spectrum>(a, "Spectrum", "A tabulated rate with an interpolation rule.")
      .def(py::init([](const DoubleArray& energy, const DoubleArray& rate, Interpolation rule) {
             // as_span turns each array into a span and is handed the argument's name as well. The
             // spans point into the NumPy arrays, which live at least until the constructor
             // returns.
             return Spectrum(as_span(energy, "energy"), as_span(rate, "rate"), rule);
           }),
           py::arg("energy"), py::arg("rate"), py::arg("rule") = Interpolation::linear)
      .def_property_readonly("energy", [](const Spectrum& s) { return to_array(s.energy()); })
      .def_property_readonly("rate", [](const Spectrum& s) { return to_array(s.rate()); })
      .def_property_readonly("rule", &Spectrum::rule)
      .def_property_readonly("range", &Spectrum::range)
      .def_property_readonly("is_table", &Spectrum::is_table)
      .def("rate_at", py::vectorize(&Spectrum::rate_at), py::arg("e"))
      .def("integral", &Spectrum::integral, py::arg("a"), py::arg("b"))
      .def("with_efficiency", &Spectrum::with_efficiency, py::arg("efficiency"));

  // The outside argument defaults to error, so a caller has to ask for zero explicitly. fraction
  // and energy_at take numbers or arrays, like rate_at.
  py::class_<WindowedSpectrum>(a, "WindowedSpectrum", "A spectrum restricted to a window.")
      .def(py::init<const Spectrum&, Window, OutsideTable>(), py::arg("spectrum"),
           py::arg("window"), py::arg("outside") = OutsideTable::error)
      .def_property_readonly("window", &WindowedSpectrum::window)
      .def_property_readonly("tabulated", &WindowedSpectrum::tabulated)
      .def("zero_outside_table", &WindowedSpectrum::zero_outside_table)
      .def("mu", &WindowedSpectrum::mu)
      .def("sensitive", &WindowedSpectrum::sensitive)
      .def("fraction", py::vectorize(&WindowedSpectrum::fraction), py::arg("e"))
      .def("energy_at", py::vectorize(&WindowedSpectrum::energy_at), py::arg("u"));
  a.def("check_covers", &check_covers, py::arg("table"), py::arg("window"), py::arg("what"));
}

void bind_events(py::module_& a) {
  // All properties are read-only, and there is no constructor: Python gets such an object from
  // select_events or as the events of a Curve.
  py::class_<EventSelection>(a, "EventSelection", "The events of one analysis.")
      .def_property_readonly("energies",
                             [](const EventSelection& e) { return to_array(e.energies); })
      .def_readonly("below", &EventSelection::below)
      .def_readonly("above", &EventSelection::above)
      .def_readonly("was_sorted", &EventSelection::was_sorted)
      .def("dropped", &EventSelection::dropped);
  a.def(
      "select_events",
      [](const DoubleArray& energies, Window window) {
        return select_events(as_span(energies, "energies"), window);
      },
      py::arg("energies"), py::arg("window"));
  a.def(
      "event_fractions",
      [](const WindowedSpectrum& spectrum, const DoubleArray& energies) {
        const auto e = as_span(energies, "energies");
        // Tested before anything is computed, so that a spectrum without any rate on the window
        // ends in a ValueError and not in an array of meaningless values.
        if (!spectrum.sensitive()) {
          throw py::value_error("the spectrum is zero on the window: no fractions");
        }
        // The result is written straight into the new array through a span, without a temporary.
        // It has one entry per energy, in the order given. The energies are passed on as they
        // come, so the caller has to sort them, as the argument name says.
        py::array_t<double> out(static_cast<py::ssize_t>(e.size()));
        event_fractions(spectrum, e, std::span<double>(out.mutable_data(), e.size()));
        return out;
      },
      py::arg("spectrum"), py::arg("sorted_energies"));
}

void bind_curve(py::module_& a) {
  py::class_<Model>(a, "Model", "One signal model: a spectrum at the reference normalisation.")
      .def(py::init([](std::string name, const Spectrum& spectrum, std::optional<double> mass) {
             // Without a mass the member keeps the default that Model itself gives it, so the
             // default is defined in one place. The spectrum is assigned by value into the new
             // model.
             Model m;
             m.name = std::move(name);
             m.spectrum = spectrum;
             if (mass) m.mass = *mass;
             return m;
           }),
           py::arg("name"), py::arg("spectrum"), py::arg("mass") = py::none())
      .def_readwrite("name", &Model::name)
      .def_readwrite("mass", &Model::mass)
      .def_readwrite("spectrum", &Model::spectrum);

  // Created with the C++ defaults and then filled in attribute by attribute, so Python code sets
  // only what differs. Assignment converts the type but does not check ranges or whether the
  // settings fit together.
  py::class_<CurveSettings>(a, "CurveSettings", "Settings shared by every model of a curve.")
      .def(py::init<>())
      .def_readwrite("cl", &CurveSettings::cl)
      .def_readwrite("min_width", &CurveSettings::min_width)
      .def_readwrite("window", &CurveSettings::window)
      .def_readwrite("reference", &CurveSettings::reference)
      .def_readwrite("efficiency", &CurveSettings::efficiency)
      .def_readwrite("outside_table", &CurveSettings::outside_table)
      .def_readwrite("background", &CurveSettings::background)
      .def_readwrite("background_mean", &CurveSettings::background_mean);

  // Results are read-only from Python, so a point cannot drift from the curve it was computed
  // with. status is turned into a std::string first, which gives Python an ordinary str of its
  // own.
  py::class_<CurvePoint>(a, "CurvePoint", "The result for one model.")
      .def_readonly("model", &CurvePoint::model)
      .def_readonly("mass", &CurvePoint::mass)
      .def_readonly("mu_ref", &CurvePoint::mu_ref)
      .def_readonly("sensitive", &CurvePoint::sensitive)
      .def_property_readonly("status", [](const CurvePoint& p) { return std::string(p.status); })
      .def_readonly("limit", &CurvePoint::limit)
      .def_readonly("limit_events", &CurvePoint::limit_events)
      .def_readonly("limit_reference", &CurvePoint::limit_reference)
      .def_readonly("interval_lower_energy", &CurvePoint::interval_lower_energy)
      .def_readonly("interval_upper_energy", &CurvePoint::interval_upper_energy)
      .def_readonly("tabulated", &CurvePoint::tabulated)
      .def_readonly("zero_outside_table", &CurvePoint::zero_outside_table)
      .def_readonly("integration_error", &CurvePoint::integration_error)
      .def_readonly("integration_converged", &CurvePoint::integration_converged);

  // The integration figures here are those of the background, which belong to the curve as a
  // whole; those of each model are on its point.
  py::class_<Curve>(a, "Curve", "The exclusion curve: the events used and one point per model.")
      .def_readonly("events", &Curve::events)
      .def_readonly("points", &Curve::points)
      .def_readonly("background_integration_error", &Curve::background_integration_error)
      .def_readonly("background_integration_converged", &Curve::background_integration_converged);

  a.def(
      "exclusion_curve",
      [](const TableSet& tables, const std::vector<Model>& models, const DoubleArray& energies,
         const CurveSettings& settings, py::object progress) {
        // Done before the poll starts, while the interpreter lock is still held, because the
        // argument is a Python object. The span stays valid during the run because the caller's
        // argument keeps the array alive.
        const auto e = as_span(energies, "energies");
        // The progress object is moved into the poll, so this function keeps no reference of its
        // own; the poll has to live as long as the run.
        InterruptiblePoll poll(std::move(progress));
        // The computation knows nothing of Python: it gets a plain callback, which forwards its
        // two counts to the poll. models was converted from a Python list into a vector of copies,
        // but settings refers to the caller's own object, which other Python threads must leave
        // alone until the call returns.
        return poll.run([&](InterruptiblePoll& p) {
          return exclusion_curve(tables, models, e, settings,
                                 [&](std::uint64_t done, std::uint64_t total) { p(done, total); });
        });
      },
      py::arg("tables"), py::arg("models"), py::arg("event_energies"), py::arg("settings"),
      py::arg("progress") = py::none(),
      "The exclusion curve without the interpreter lock; Ctrl-C stops it after the model "
      "being computed, and progress(done, total) is called at most every 0.05 s.");
}

void bind_expected(py::module_& a) {
  // A tuple, and so immutable, filled once when the module is loaded. Its length comes from the
  // C++ constant, so a change there reaches Python without an edit here.
  py::tuple probabilities(kBandProbabilities.size());
  for (std::size_t i = 0; i < kBandProbabilities.size(); ++i) {
    probabilities[i] = kBandProbabilities[i];
  }
  a.attr("BAND_PROBABILITIES") = probabilities;
  a.attr("QUANTILE_INTERVAL_LEVEL") = kQuantileIntervalLevel;

  // The half-width can be NaN, which compares unequal even to itself, so Python code has to test
  // error with isnan and not with ==.
  py::class_<QuantileEstimate>(a, "QuantileEstimate",
                               "A quantile with its order-statistic interval [lower, upper] and "
                               "the half-width as error (NaN where it is none).")
      .def_readonly("probability", &QuantileEstimate::probability)
      .def_readonly("value", &QuantileEstimate::value)
      .def_readonly("lower", &QuantileEstimate::lower)
      .def_readonly("upper", &QuantileEstimate::upper)
      .def_readonly("error", &QuantileEstimate::error);
  a.def(
      "band_quantiles",
      [](const DoubleArray& limits) {
        const auto v = as_span(limits, "limits");
        // An empty sample has no quantiles; it is refused here with a ValueError before the
        // library is called.
        if (v.empty()) throw py::value_error("band_quantiles needs at least one limit");
        return band_quantiles(v);
      },
      py::arg("limits"));

  // Default-constructed and filled in by attribute, like CurveSettings, with which it shares the
  // fields from cl to background_mean. The two are separate types, so a value set on one has to be
  // set on the other as well when a curve and its band are to be compared.
  py::class_<ExpectedSettings>(a, "ExpectedSettings", "Settings of a background-only study.")
      .def(py::init<>())
      .def_readwrite("cl", &ExpectedSettings::cl)
      .def_readwrite("min_width", &ExpectedSettings::min_width)
      .def_readwrite("window", &ExpectedSettings::window)
      .def_readwrite("reference", &ExpectedSettings::reference)
      .def_readwrite("efficiency", &ExpectedSettings::efficiency)
      .def_readwrite("outside_table", &ExpectedSettings::outside_table)
      .def_readwrite("background", &ExpectedSettings::background)
      .def_readwrite("background_mean", &ExpectedSettings::background_mean)
      .def_readwrite("known_background", &ExpectedSettings::known_background)
      .def_readwrite("seed", &ExpectedSettings::seed)
      .def_readwrite("experiments", &ExpectedSettings::experiments)
      .def_readwrite("first", &ExpectedSettings::first)
      .def_readwrite("count", &ExpectedSettings::count)
      .def_readwrite("threads", &ExpectedSettings::threads);

  // limits and integration_converged are assembled anew at each access, so code that loops over
  // them should keep the list in a variable.
  py::class_<ExpectedLimits>(a, "ExpectedLimits", "The limits of a run of experiments.")
      .def_readonly("first", &ExpectedLimits::first)
      .def_readonly("count", &ExpectedLimits::count)
      .def_readonly("mu_ref", &ExpectedLimits::mu_ref)
      .def_property_readonly("limits",
                             [](const ExpectedLimits& r) {
                               py::list out;
                               // One array per inner vector, each a copy, so that the list stays
                               // valid without this object. The arrays are kept separate and are
                               // not joined into a matrix.
                               for (const auto& l : r.limits) out.append(to_array(l));
                               return out;
                             })
      .def_readonly("failed", &ExpectedLimits::failed)
      .def_readonly("total_events", &ExpectedLimits::total_events)
      .def_readonly("integration_error", &ExpectedLimits::integration_error)
      .def_property_readonly("integration_converged",
                             [](const ExpectedLimits& r) {
                               py::list out;
                               // The loop variable is a plain bool, so append gets a real bool
                               // even if the container hands out proxy objects, as
                               // std::vector<bool> does.
                               for (bool c : r.integration_converged) out.append(c);
                               return out;
                             })
      .def_readonly("background_integration_error", &ExpectedLimits::background_integration_error)
      .def_readonly("background_integration_converged",
                    &ExpectedLimits::background_integration_converged);

  a.def(
      "simulate_expected_limits",
      [](const TableSet& tables, const std::vector<Model>& models, const ExpectedSettings& settings,
         py::object progress) {
        // Same pattern as in exclusion_curve: the poll holds the progress object, and the
        // simulation sees only a callback with two counts. The number of threads comes from the
        // settings and is not an argument here.
        InterruptiblePoll poll(std::move(progress));
        return poll.run([&](InterruptiblePoll& p) {
          // settings is passed by reference and models as converted copies, so a progress function
          // may change its own list of models without effect on the run, but must not touch the
          // settings.
          return simulate_expected_limits(
              tables, models, settings,
              [&](std::uint64_t done, std::uint64_t total) { p(done, total); });
        });
      },
      py::arg("tables"), py::arg("models"), py::arg("settings"), py::arg("progress") = py::none(),
      "The limits of the background-only experiments on settings.threads threads without the "
      "interpreter lock; Ctrl-C stops the workers at their next experiment, and "
      "progress(done, total) is called about every 0.1 s.");
  // Has no constructor in Python; power_constrained_limit makes it. It carries the observed limit
  // next to the resulting one, so both can be reported from one object.
  py::class_<PowerConstrainedLimit>(a, "PowerConstrainedLimit",
                                    "An observed limit with its power constraint.")
      .def_readonly("probability", &PowerConstrainedLimit::probability)
      .def_readonly("constraint", &PowerConstrainedLimit::constraint)
      .def_readonly("observed", &PowerConstrainedLimit::observed)
      .def_readonly("limit", &PowerConstrainedLimit::limit)
      .def_readonly("constrained", &PowerConstrainedLimit::constrained);
  a.def(
      "power_constrained_limit",
      [](double observed, const DoubleArray& limits, double probability) {
        // Converts only the array of expected limits; observed and probability go through as they
        // are, without a check at this level.
        return power_constrained_limit(observed, as_span(limits, "limits"), probability);
      },
      py::arg("observed"), py::arg("expected_limits"), py::arg("probability"));
  // Bound directly, without a wrapper, because pybind11 converts the arguments and the result by
  // itself. Unlike the simulation, these two calls keep the interpreter lock and cannot be
  // interrupted through a poll.
  a.def("merge_expected_limits", &merge_expected_limits, py::arg("parts"));
  a.def("shard_range", &shard_range, py::arg("experiments"), py::arg("k"), py::arg("n"));
  a.def(
      "background_experiment",
      [](const WindowedSpectrum& background, double mean, std::uint64_t seed, std::uint64_t j) {
        // The result of the call lives until the end of this statement, and to_array copies it
        // before then, so the returned array does not point into freed memory.
        return to_array(background_experiment(background, mean, seed, j));
      },
      py::arg("background"), py::arg("mean"), py::arg("seed"), py::arg("j"));
}

}  // namespace

// The three closed-form limits go on the core module itself and all else on the submodule, so
// Python finds them under different names. They take plain numbers and keep the interpreter lock.
void bind_analysis(py::module_& m) {
  m.def("poisson_upper_limit", &poisson_upper_limit, py::arg("n"), py::arg("cl"));
  m.def("empty_interval_level", &empty_interval_level, py::arg("x"), py::arg("mu"));
  m.def("empty_interval_limit", &empty_interval_limit, py::arg("largest_empty_fraction"),
        py::arg("cl"));

  py::module_ a = m.def_submodule(
      "analysis", "Spectra, events on a window, the exclusion curve and the expected band.");
  // Spectra come first because the later functions mention their types. pybind11 writes the
  // signature text when a function is defined, and a type not yet registered would appear there
  // under its C++ name. For the same reason the curve, which registers Model, comes before the
  // expected band, which takes a list of them.
  bind_spectra(a);
  bind_events(a);
  bind_curve(a);
  bind_expected(a);
}

}  // namespace uplim::python
