// The recoil-spectrum models (uplim::models) as the submodule
// uplim._core.models, and rate functions from Python callables: both give
// analysis spectra that every curve and band takes.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "uplim/analysis/rate_function.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/models/constants.hpp"
#include "uplim/models/eta_table.hpp"
#include "uplim/models/exposure.hpp"
#include "uplim/models/form_factor.hpp"
#include "uplim/models/halo.hpp"
#include "uplim/models/isotopes.hpp"
#include "uplim/models/lab_motion.hpp"
#include "uplim/models/recoil_spectrum.hpp"
#include "uplim/models/target.hpp"

namespace py = pybind11;

namespace uplim::python {
namespace {

using namespace uplim::models;

// A Python callable kept by C++ objects that may be released on a thread
// without the interpreter lock: the reference is dropped with the lock held.
struct PythonCallable {
  // The single owned reference to the callable. Create a PythonCallable with the interpreter lock
  // held; only its destruction takes the lock by itself.
  py::object f;
  explicit PythonCallable(py::object callable) : f(std::move(callable)) {}
  ~PythonCallable() {
    py::gil_scoped_acquire held;
    // The reference must go here, inside the destructor body. Members are destroyed after the
    // body, when `held` has already given the lock back; by then f is empty and its own destructor
    // has nothing to release.
    f = py::object();
  }
};

// The rates of a Python callable at several energies (an array in, an array
// of the same length out), called with the interpreter lock; its exceptions
// become SpectrumError with their text.
analysis::Integrand python_rates(std::shared_ptr<PythonCallable> callable) {
  // Captures the shared_ptr rather than the Python object: copying the returned function then
  // changes only the pointer's atomic count, which needs no interpreter lock, while a copied
  // py::object would change Python's reference count.
  return [callable](std::span<const double> x, std::span<double> y) {
    // Works from threads that have released the lock and also from one that already holds it,
    // since the acquisition nests. It stands outside the try block so that the lock is still held
    // in the handler below.
    py::gil_scoped_acquire held;
    try {
      // Without a base object this constructor copies the energies, so the callable may keep the
      // array after the span x has ended.
      py::array_t<double> in(static_cast<py::ssize_t>(x.size()), x.data());
      // forcecast converts other results, such as a list or an integer array, to doubles. A result
      // that cannot be converted raises a Python error here, which the handler below turns into
      // SpectrumError too.
      py::array_t<double, py::array::c_style | py::array::forcecast> out = callable->f(in);
      // Both conditions are needed. For three energies the shape must be (3,): a single number has
      // no dimension, and an array of shape (3, 1) has the right size but two dimensions. This
      // SpectrumError is not a Python error, so it passes the handler below unchanged.
      if (out.ndim() != 1 || static_cast<std::size_t>(out.size()) != x.size()) {
        throw analysis::SpectrumError(
            "the rate function must return one rate per energy (an array of the energies' "
            "length)");
      }
      for (std::size_t i = 0; i < x.size(); ++i) y[i] = out.at(static_cast<py::ssize_t>(i));
    } catch (py::error_already_set& e) {
      // Only the text of the Python error is kept. The new exception holds no Python object, so it
      // can travel through C++ code that runs without the lock; the translator in bind_errors
      // turns it into InvalidSettings.
      throw analysis::SpectrumError(std::string("the rate function raised ") + e.what());
    }
  };
}

}  // namespace

void bind_models(py::module_& m) {
  py::module_ mm = m.def_submodule("models", "Recoil spectra of WIMP models.");
  // Creates the Python class inside the submodule, as a subclass of ValueError, together with its
  // own translator.
  py::register_exception<ModelError>(mm, "ModelError", PyExc_ValueError);

  mm.attr("REFERENCE_CROSS_SECTION") = kReferenceCrossSection;
  mm.def("parse_exposure", &parse_exposure, py::arg("text"));
  mm.def("day_from_date", &day_from_date, py::arg("date"));

  py::class_<Halo>(mm, "Halo")
      .def(py::init([](double density, double v0, double escape_speed) {
             // The braces fill the members of Halo in their declared order, so the order of these
             // three values must follow the struct.
             return Halo{density, v0, escape_speed};
           }),
           py::arg("density") = 0.3, py::arg("v0") = 238.0, py::arg("escape_speed") = 544.0)
      .def_readwrite("density", &Halo::density)
      .def_readwrite("v0", &Halo::v0)
      .def_readwrite("escape_speed", &Halo::escape_speed);
  mm.def(
      "mean_inverse_speed",
      [](const Halo& halo, double lab_speed, double v_min) {
        // The check belongs to each use and not to the constructor: the fields are writable from
        // Python, so a Halo can change after it was made.
        halo.check();
        return mean_inverse_speed(halo, lab_speed, v_min);
      },
      py::arg("halo"), py::arg("lab_speed"), py::arg("v_min"));
  // eta for the Earth's velocity on a day, or (no day) averaged over the
  // orbit: from its table, or the direct average with tabulated = false.
  mm.def(
      "orbit_mean_inverse_speed",
      [](const Halo& halo, std::optional<double> day, std::vector<double> sun_velocity,
         std::optional<double> rotation_speed, double orbital_speed, bool tabulated,
         const std::vector<double>& v_min) {
        // Starts from the defaults of LabMotion. Without a day its kind is left as it is; the same
        // holds for the other values that the caller leaves out.
        LabMotion motion;
        if (day) {
          motion.kind = LabMotion::Kind::date;
          motion.day = *day;
        }
        // Only a list of exactly three components replaces the default velocity. With any other
        // length, such as the empty list, the value of LabMotion stays.
        if (sun_velocity.size() == 3) {
          motion.sun_peculiar = {sun_velocity[0], sun_velocity[1], sun_velocity[2]};
        }
        if (rotation_speed) motion.rotation_speed = *rotation_speed;
        motion.orbital_speed = orbital_speed;
        halo.check();
        motion.check();
        std::vector<double> out;
        out.reserve(v_min.size());
        // The table is built once and then read for every v_min, while the other branch computes
        // each value directly. With a day given, `tabulated` has no effect.
        if (!day && tabulated) {
          const auto table = annual_eta_table(halo, motion);
          for (double v : v_min) out.push_back((*table)(v));
        } else {
          for (double v : v_min) out.push_back(mean_inverse_speed(halo, motion, v));
        }
        return out;
      },
      py::arg("halo"), py::arg("day"), py::arg("sun_velocity"), py::arg("rotation_speed"),
      py::arg("orbital_speed"), py::arg("tabulated"), py::arg("v_min"));
  mm.def(
      "helm_form_factor",
      [](double q, int mass_number, std::vector<double> helm) {
        HelmParameters p;
        // Four numbers replace all the parameters at once; with any other length, such as the
        // empty default, those of HelmParameters stay. check() runs in both cases.
        if (helm.size() == 4) p = {helm[0], helm[1], helm[2], helm[3]};
        p.check();
        return helm_form_factor(q, mass_number, p);
      },
      py::arg("q_gev"), py::arg("mass_number"), py::arg("helm") = std::vector<double>{});

  // Plain tuples and lists, so no class has to be bound for the elements: (symbol, name, z,
  // isotopes), with (mass_number, atomic_mass, abundance) for each isotope.
  mm.def("tabulated_elements", [] {
    py::list out;
    for (const ElementData& e : tabulated_elements()) {
      py::list isotopes;
      for (const IsotopeData& d : e.isotopes) {
        isotopes.append(py::make_tuple(d.mass_number, d.atomic_mass, d.abundance));
      }
      out.append(py::make_tuple(std::string(e.symbol), std::string(e.name), e.z, isotopes));
    }
    return out;
  });
  mm.def("target_isotopes", [](const std::string& description) {
    // The same parser that recoil_spectrum applies to its target, so this shows which isotopes and
    // mass fractions a description stands for there.
    const Target t = Target::parse(description);
    py::list out;
    for (const Isotope& iso : t.isotopes()) {
      out.append(
          py::make_tuple(iso.name(), iso.z, iso.mass_number, iso.atomic_mass, iso.mass_fraction));
    }
    return py::make_tuple(t.name(), out);
  });

  // No argument has a default here: the caller passes each one, with None or an empty list where
  // the core's own value should stay.
  mm.def(
      "recoil_spectrum",
      [](const std::string& target, double mass, double exposure, double cross_section,
         const Halo& halo, std::optional<double> lab_speed, std::optional<double> day,
         std::vector<double> sun_velocity, std::optional<double> rotation_speed,
         double orbital_speed, std::vector<double> helm,
         std::optional<analysis::Spectrum> efficiency, double threshold,
         std::vector<double> resolution, std::optional<analysis::Spectrum> resolution_table,
         double accuracy) {
        RecoilSpectrumSettings s;
        s.physics.halo = halo;
        s.physics.cross_section = cross_section;
        auto& motion = s.physics.motion;
        // A fixed speed takes precedence over a day: with lab_speed = 230 and day = 100 the motion
        // is fixed_speed at 230 and the day is not used. With neither, the default kind stays.
        if (lab_speed) {
          motion.kind = LabMotion::Kind::fixed_speed;
          motion.speed = *lab_speed;
        } else if (day) {
          motion.kind = LabMotion::Kind::date;
          motion.day = *day;
        }
        if (sun_velocity.size() == 3) {
          motion.sun_peculiar = {sun_velocity[0], sun_velocity[1], sun_velocity[2]};
        }
        if (rotation_speed) motion.rotation_speed = *rotation_speed;
        motion.orbital_speed = orbital_speed;
        if (helm.size() == 4) s.physics.helm = {helm[0], helm[1], helm[2], helm[3]};
        s.response.efficiency = efficiency;
        s.response.threshold = threshold;
        // The list may be partial: [] keeps the defaults of a and b, [0.1] sets a alone, and [0.1,
        // 0.2] sets both. Entries after the second are not read.
        if (!resolution.empty()) s.response.resolution.a = resolution[0];
        if (resolution.size() > 1) s.response.resolution.b = resolution[1];
        s.response.resolution.table = resolution_table;
        s.exposure = exposure;
        s.accuracy = {accuracy, 0};
        return analysis::Spectrum(recoil_spectrum(Target::parse(target), mass, s));
      },
      py::arg("target"), py::arg("mass"), py::arg("exposure"), py::arg("cross_section"),
      py::arg("halo"), py::arg("lab_speed"), py::arg("day"), py::arg("sun_velocity"),
      py::arg("rotation_speed"), py::arg("orbital_speed"), py::arg("helm"), py::arg("efficiency"),
      py::arg("threshold"), py::arg("resolution"), py::arg("resolution_table"),
      py::arg("accuracy"));

  // The submodule `analysis` must already exist on m, or this lookup raises AttributeError. Its
  // binding therefore has to run before bind_models.
  py::module_ a = m.attr("analysis");
  a.def(
      "function_spectrum",
      [](py::object f, double lo, double hi, double accuracy, std::vector<double> break_points,
         std::string description) {
        // Made while the lock is held. From here on the spectrum shares ownership of the callable
        // and reaches it through python_rates, possibly long after this call has returned.
        auto callable = std::make_shared<PythonCallable>(std::move(f));
        return analysis::Spectrum(analysis::function_rate(python_rates(callable), lo, hi,
                                                          {accuracy, 0}, std::move(break_points),
                                                          std::move(description)));
      },
      py::arg("rate"), py::arg("lo"), py::arg("hi"), py::arg("accuracy"), py::arg("break_points"),
      py::arg("description"));
  // A spectrum need not hold a rate function; one without it gives an empty description here and
  // an accuracy of 0.0 below, instead of an error.
  a.def("spectrum_description", [](const analysis::Spectrum& s) {
    return s.function() ? s.function()->description() : std::string();
  });
  a.def("spectrum_accuracy", [](const analysis::Spectrum& s) {
    return s.function() ? s.function()->accuracy().relative : 0.0;
  });
  a.def(
      "windowed_integration_error",
      [](const analysis::WindowedSpectrum& w) {
        // The error estimate comes with the flag that says whether the integration converged, so
        // that the caller can judge the two together.
        return py::make_tuple(w.integration_error(), w.integration_converged());
      },
      py::arg("windowed"));
}

}  // namespace uplim::python
