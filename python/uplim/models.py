"""Recoil spectra of WIMP models: the standard halo, the Helm form factor and
spin-independent coupling on targets of natural isotopes, seen through a
detector's efficiency, threshold and Gaussian resolution. Each spectrum is a
:class:`uplim.Spectrum` that every curve and band takes; its integrals are
adaptive quadratures of the model itself to a stated accuracy.

    >>> import uplim
    >>> s = uplim.models.recoil_spectrum("xenon", 50, exposure="1 t*yr", resolution=0.3)
    >>> s.mu((3, 40))                  # expected events at 1e-45 cm^2
    >>> curve = uplim.exclusion_curve(energies, [uplim.Model("50 GeV", s, mass=50)], (3, 40),
    ...                               reference=uplim.models.REFERENCE_CROSS_SECTION)

Rates are in events per keV per kg per day at the WIMP-nucleon cross section
1e-45 cm^2, times the exposure (a number in kg day, or a text such as
"1 t*yr" or "1000 kg*day"). docs/models.md gives the formulas, the constants
and their sources.
"""
import math
import numbers

import numpy as np

from . import _core
from ._analysis import Spectrum
from ._checks import as_number

_models = _core.models

#: The WIMP-nucleon cross section (cm^2) at which the rates are given.
REFERENCE_CROSS_SECTION = _models.REFERENCE_CROSS_SECTION

#: A model setting that breaks its rules (a ValueError).
ModelError = _models.ModelError


def _exposure(exposure):
    if isinstance(exposure, str):
        return _models.parse_exposure(exposure)
    value = as_number(exposure, "exposure")
    if not (value > 0 and math.isfinite(value)):
        raise ValueError(f"exposure = {exposure!r} must be a finite number above 0 (kg day)")
    return value


def _table(table, what):
    if table is None:
        return None
    if isinstance(table, Spectrum):
        return table._core
    try:
        energy, values = table
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be a uplim.Spectrum or a pair (energies, values)") from None
    return Spectrum(energy, values)._core


def recoil_spectrum(target, mass, *, exposure=1.0, cross_section=REFERENCE_CROSS_SECTION,
                    density=0.3, v0=238.0, v_esc=544.0, lab_speed=None, date=None,
                    sun_velocity=(11.1, 12.24, 7.25), rotation_speed=None, orbital_speed=29.8,
                    helm=(0.9, 0.52, 1.23, 0.60), efficiency=None, threshold=0.0,
                    resolution=None, accuracy=1e-6):
    """The observed recoil spectrum of a WIMP of ``mass`` GeV in ``target``
    (xenon, argon, germanium, silicon, NaI, CaWO4, CF3I, C3F8, an element, a
    formula such as "GeO2", or isotopes with mass fractions,
    "Xe-129:0.5,Xe-131:0.5"), as a :class:`uplim.Spectrum` of energy in keV.

    Halo: ``density`` (GeV/cm^3), ``v0`` and ``v_esc`` (km/s); the lab moves
    with the Sun (``sun_velocity``, its peculiar motion U, V, W, and the
    rotation ``rotation_speed``, default v0) and the Earth (``orbital_speed``),
    averaged over the year unless ``date`` ("2024-06-02") fixes the day or
    ``lab_speed`` (km/s) replaces it all by a fixed speed. ``helm``: the
    form factor's s, a, c1, c0 in fm. Detector: ``efficiency`` against true
    recoil energy (a Spectrum or (energies, values) in [0, 1]; the window must
    lie within it), ``threshold`` (keV), ``resolution`` sigma(E) = a sqrt(E) +
    b E keV as ``a`` or ``(a, b)``, or a table of sigma against energy (a
    Spectrum or (energies, sigmas)). ``accuracy``: relative accuracy of every
    integral."""
    recipe = (_rebuild, (target, mass, dict(
        exposure=exposure, cross_section=cross_section, density=density, v0=v0, v_esc=v_esc,
        lab_speed=lab_speed, date=date, sun_velocity=tuple(sun_velocity),
        rotation_speed=rotation_speed, orbital_speed=orbital_speed, helm=tuple(helm),
        efficiency=efficiency, threshold=threshold, resolution=resolution, accuracy=accuracy)))
    m = as_number(mass, "mass")
    day = None if date is None else _models.day_from_date(str(date))
    if lab_speed is not None and date is not None:
        raise ValueError("lab_speed and date exclude each other")
    coefficients, table = [], None
    if resolution is not None:
        if isinstance(resolution, numbers.Real):
            coefficients = [float(resolution)]
        elif isinstance(resolution, Spectrum):
            table = resolution._core
        else:
            items = tuple(resolution)
            if len(items) == 2 and all(isinstance(v, numbers.Real) for v in items):
                coefficients = [float(v) for v in items]
            else:
                table = _table(items, "resolution")
    return Spectrum._wrap(_models.recoil_spectrum(
        str(target), m, _exposure(exposure), as_number(cross_section, "cross_section"),
        _models.Halo(as_number(density, "density"), as_number(v0, "v0"), as_number(v_esc, "v_esc")),
        None if lab_speed is None else as_number(lab_speed, "lab_speed"), day,
        [float(v) for v in sun_velocity],
        None if rotation_speed is None else as_number(rotation_speed, "rotation_speed"),
        as_number(orbital_speed, "orbital_speed"), [float(v) for v in helm],
        _table(efficiency, "efficiency"), as_number(threshold, "threshold"), coefficients, table,
        as_number(accuracy, "accuracy")), recipe)


def _rebuild(target, mass, settings):
    return recoil_spectrum(target, mass, **settings)


def mean_inverse_speed(v_min, *, lab_speed=None, date=None, v0=238.0, v_esc=544.0,
                       sun_velocity=(11.1, 12.24, 7.25), rotation_speed=None,
                       orbital_speed=29.8, tabulated=True):
    """eta(v_min) in s/km of the standard halo (``v_min`` in km/s, a number
    or an array): for a lab moving at a fixed ``lab_speed`` km/s (closed
    form), for the Earth's velocity on a ``date`` ("2024-06-02"), or, with
    neither, averaged over the Earth's orbit, as recoil_spectrum takes it:
    from its table (within 1e-10 of the direct average plus 1e-14 of
    eta(0); ``tabulated=False``: the direct average, an adaptive quadrature
    over the orbit, about a thousand times slower).

        >>> uplim.models.mean_inverse_speed(300.0)                 # annual average
        >>> uplim.models.mean_inverse_speed(300.0, lab_speed=250)  # closed form
    """
    halo = _models.Halo(0.3, as_number(v0, "v0"), as_number(v_esc, "v_esc"))
    if lab_speed is not None and date is not None:
        raise ValueError("lab_speed and date exclude each other")
    scalar = isinstance(v_min, numbers.Real)
    v = [float(x) for x in ([v_min] if scalar else v_min)]
    if lab_speed is not None:
        speed = as_number(lab_speed, "lab_speed")
        out = [_models.mean_inverse_speed(halo, speed, x) for x in v]
    else:
        out = _models.orbit_mean_inverse_speed(
            halo, None if date is None else _models.day_from_date(str(date)),
            [float(x) for x in sun_velocity],
            None if rotation_speed is None else as_number(rotation_speed, "rotation_speed"),
            as_number(orbital_speed, "orbital_speed"), bool(tabulated), v)
    return out[0] if scalar else np.asarray(out)


def helm_form_factor(q_gev, mass_number, helm=(0.9, 0.52, 1.23, 0.60)):
    """The Helm form factor F(q) of a nucleus of mass number A (q in GeV)."""
    return _models.helm_form_factor(q_gev, int(mass_number), [float(v) for v in helm])


def target_isotopes(target):
    """The name of a target and its isotopes as (name, Z, A, atomic mass in u,
    mass fraction)."""
    return _models.target_isotopes(str(target))


def tabulated_elements():
    """The elements with natural isotopes in the table: (symbol, name, Z,
    [(A, atomic mass in u, abundance)])."""
    return _models.tabulated_elements()


__all__ = ["REFERENCE_CROSS_SECTION", "ModelError", "helm_form_factor", "mean_inverse_speed",
           "recoil_spectrum", "tabulated_elements", "target_isotopes"]
