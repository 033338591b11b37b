"""From event energies and signal spectra to exclusion curves and expected
bands: the C++ analysis library (the same code as the uplim command's curve
and expected subcommands) with numpy arrays in and out."""
import math
import numbers
import warnings

import numpy as np

from . import _core, _executors, _export
from ._checks import (as_cls, as_fractions as _events, as_min_width, as_number, as_real_array as _array,
                      as_seed, as_threads, finite, naming_arguments)
from ._errors import InvalidEvents, InvalidSettings
from ._progress import reporter
from ._results import result_from_core
from ._tables import as_table_set, resolve

_analysis = _core.analysis
_RULES = {"linear": _analysis.Interpolation.linear,
          "log-linear": _analysis.Interpolation.log_linear,
          "log_linear": _analysis.Interpolation.log_linear}


class EventsOutsideWindowWarning(UserWarning):
    """Events outside the analysis window were dropped (they are not events of
    this analysis)."""


def _window(window):
    try:
        lo, hi = (as_number(v, "window") for v in window)
    except (TypeError, ValueError):
        raise InvalidSettings(f"window must be a pair (lo, hi), not {window!r}", "window",
                              window) from None
    if not (math.isfinite(lo) and math.isfinite(hi) and lo < hi):
        raise InvalidSettings(f"window = ({lo!r}, {hi!r}) must have finite ends with lo < hi",
                              "window", (lo, hi))
    return _analysis.Window(lo, hi)


_OUTSIDE = {False: _analysis.OutsideTable.error, True: _analysis.OutsideTable.zero}


def _check_covers(spectrum, window, what):
    """A ValueError naming the table, its range and the window unless the
    table covers the window."""
    try:
        _analysis.check_covers(spectrum._core, window, what)
    except ValueError as e:
        raise InvalidSettings(f"{e} (extend the table, or pass zero_outside_tables=True to "
                              "take it as 0 there)", "window", (window.lo, window.hi)) from None


class Spectrum:
    """A tabulated differential rate r(E) (events per unit energy at the
    reference normalisation, exposure included), with an interpolation rule
    between the points: "linear" (exact trapezoids, the default) or
    "log-linear" (exponential between points; not across a zero rate).
    A window that reaches beyond the tabulated energies is a ValueError
    unless ``zero_outside_tables=True`` takes the rate as 0 there.

        >>> s = uplim.Spectrum([0, 10, 20], [3, 2, 1])
        >>> s.integral(0, 20)
        40.0
        >>> s.fractions([5, 12], window=(0, 20))   # F(E) on the window
    """

    __slots__ = ("_core", "_recipe")

    def __init__(self, energy, rate, interpolation="linear"):
        self._recipe = None
        if interpolation not in _RULES:
            raise InvalidSettings(f"interpolation = {interpolation!r} is not one of 'linear', "
                                  "'log-linear'", "interpolation", interpolation)
        self._core = _analysis.Spectrum(_array(energy, "energy"), _array(rate, "rate"),
                                        _RULES[interpolation])

    @classmethod
    def _wrap(cls, core, recipe=None):
        self = cls.__new__(cls)
        self._core = core
        self._recipe = recipe
        return self

    def __reduce__(self):
        if self._recipe is not None:
            return self._recipe
        if not self.is_table:
            raise TypeError(f"{self!r} cannot be pickled")
        return (Spectrum, (self.energy, self.rate, self.interpolation))

    @classmethod
    def from_callable(cls, rate, window, *, accuracy=1e-6, break_points=(),
                      description="a rate function"):
        """A spectrum given by a rate function on ``window`` (lo, hi): ``rate``
        takes an array of energies and returns the rates there (>= 0). Its
        integrals (mu, the fractions) are adaptive Gauss-Kronrod quadratures
        to the relative ``accuracy``, split at ``break_points`` (put kinks,
        steps and narrow peaks there); curves state the estimated error.

            >>> s = uplim.Spectrum.from_callable(lambda e: np.exp(-e / 10), (0, 100))
            >>> s.mu((0, 100))     # 10 (1 - e^-10), to 1e-6
        """
        w = _window(window)
        acc = finite(accuracy, "accuracy")
        if not 0 < acc < 0.1:
            raise InvalidSettings(f"accuracy = {accuracy!r} must lie above 0 and below 0.1",
                                  "accuracy", accuracy)
        if not callable(rate):
            raise TypeError("rate must be a callable of an array of energies")
        points = [finite(b, "break_points") for b in break_points]
        core = _analysis.function_spectrum(rate, w.lo, w.hi, acc, points, str(description))
        return cls._wrap(core, (_from_callable, (rate, (w.lo, w.hi), acc, tuple(points),
                                                  str(description))))

    @property
    def is_table(self):
        """True for a tabulated spectrum, False for a rate function (a model,
        :meth:`from_callable`)."""
        return self._core.is_table

    @property
    def description(self):
        """What a rate function is ("xenon, WIMP mass 50 GeV, ..."); "" for a table."""
        return _analysis.spectrum_description(self._core)

    @property
    def accuracy(self):
        """The relative accuracy of a rate function's integrals (0 for a table,
        whose integrals are exact)."""
        return _analysis.spectrum_accuracy(self._core)

    @property
    def energy(self):
        return self._core.energy

    @property
    def rate(self):
        return self._core.rate

    @property
    def interpolation(self):
        return _analysis.interpolation_name(self._core.rule)

    @property
    def range(self):
        """The tabulated energies ``(first, last)``."""
        r = self._core.range
        return (r.lo, r.hi)

    def rate_at(self, energy):
        """The interpolated rate at each energy (0 outside the table)."""
        return self._core.rate_at(energy)

    def integral(self, lo, hi):
        """The exact integral of the interpolated rate over [lo, hi] (the
        part outside the table adds 0)."""
        return self._core.integral(float(lo), float(hi))

    def _windowed(self, window, zero_outside_tables, what="the spectrum"):
        w = window if isinstance(window, _analysis.Window) else _window(window)
        if not zero_outside_tables:
            _check_covers(self, w, what)
        return _analysis.WindowedSpectrum(self._core, w, _OUTSIDE[bool(zero_outside_tables)])

    def mu(self, window, *, zero_outside_tables=False):
        """The expected count in the window at the reference normalisation."""
        return self._windowed(window, zero_outside_tables).mu()

    def fractions(self, energies, window, *, zero_outside_tables=False):
        """The cumulative fractions F(E) = integral from lo to E / mu of the
        events' energies (in their order). Energies outside the window raise
        ValueError: they are not events of the analysis."""
        w = _window(window)
        e = _events(energies, "energies")
        outside = np.flatnonzero(~((e >= w.lo) & (e <= w.hi)))
        if outside.size:
            i = int(outside[0])
            raise InvalidEvents(f"energies[{i}] = {e[i]!r} is outside the window "
                                f"[{w.lo!r}, {w.hi!r}]", "energies", i, float(e[i]))
        windowed = self._windowed(w, zero_outside_tables)
        if not windowed.sensitive():
            raise InvalidSettings("the spectrum is zero on the window: no fractions, no "
                                  "sensitivity", "window", (w.lo, w.hi))
        return np.asarray(windowed.fraction(e), dtype=np.float64)

    def with_efficiency(self, efficiency):
        """This spectrum times an efficiency curve (a Spectrum of values in [0, 1])."""
        return Spectrum._wrap(self._core.with_efficiency(efficiency._core))

    def __repr__(self):
        if not self.is_table:
            lo, hi = self.range
            return f"Spectrum({self.description}, on [{lo:g}, {hi:g}])"
        e = self.energy
        return (f"Spectrum({e.size} points from {e[0]:g} to {e[-1]:g}, "
                f"{self.interpolation})")


def _from_callable(rate, window, accuracy, break_points, description):
    return Spectrum.from_callable(rate, window, accuracy=accuracy, break_points=break_points,
                                  description=description)


class Model:
    """One signal model: a name, its :class:`Spectrum` at the reference
    normalisation, and optionally a mass (the curve's abscissa)."""

    __slots__ = ("name", "spectrum", "mass")

    def __init__(self, name, spectrum, mass=None):
        if not isinstance(spectrum, Spectrum):
            raise TypeError(f"spectrum of model {name!r} must be a uplim.Spectrum")
        self.name, self.spectrum = str(name), spectrum
        self.mass = None if mass is None else finite(mass, f"mass of model {self.name!r}")

    def _core_model(self):
        return _analysis.Model(self.name, self.spectrum._core, self.mass)

    def __repr__(self):
        mass = "" if self.mass is None else f", mass={self.mass:g}"
        return f"Model({self.name!r}, {self.spectrum!r}{mass})"


def _models(models):
    models = list(models)
    if not models:
        raise InvalidSettings("models is empty", "models", models)
    for i, m in enumerate(models):
        if not isinstance(m, Model):
            raise TypeError(f"models[{i}] must be a uplim.Model, not {type(m).__name__}")
    return models


def _settings(settings, cl, min_width, window, reference, efficiency, models,
              zero_outside_tables):
    """Fills what the curve's and the band's settings share, checked at the
    boundary (the models' and the efficiency's tables cover the window unless
    zero is asked for outside them); returns `settings`."""
    settings.cl = as_number(cl, "cl")
    settings.min_width = as_min_width(min_width)
    settings.window = _window(window)
    settings.reference = finite(reference, "reference", positive=True)
    settings.outside_table = _OUTSIDE[bool(zero_outside_tables)]
    if efficiency is not None:
        if not isinstance(efficiency, Spectrum):
            raise TypeError("efficiency must be a uplim.Spectrum")
        settings.efficiency = efficiency._core
    if not zero_outside_tables:
        for m in models:
            _check_covers(m.spectrum, settings.window, f"model {m.name!r}")
        if efficiency is not None:
            _check_covers(efficiency, settings.window, "the efficiency")
    return settings


def _background(background, background_mean, window, zero_outside_tables):
    """The checked background Spectrum and mean (a finite number >= 0)."""
    if not isinstance(background, Spectrum):
        raise TypeError("background must be a uplim.Spectrum")
    if not zero_outside_tables:
        _check_covers(background, window, "the background spectrum")
    return background._core, finite(background_mean, "background_mean", nonnegative=True)


def _experiments(experiments):
    if isinstance(experiments, (bool, np.bool_)) or not isinstance(experiments, numbers.Integral):
        raise TypeError(f"experiments must be an int, not {type(experiments).__name__} "
                        f"{experiments!r}")
    if experiments < 1:
        raise InvalidSettings(f"experiments = {experiments} must be at least 1", "experiments",
                              int(experiments))
    return int(experiments)


def _mass_array(models):
    return np.array([math.nan if m.mass is None else m.mass for m in models])


class ExclusionCurve:
    """The exclusion curve: per model (arrays in the models' order) ``mass``,
    ``mu_ref`` (expected signal in the window at the reference), ``limit``
    (upper limit in units of the reference: reference × limit_events /
    mu_ref), ``limit_events``, ``sensitive`` and ``status``: "ok" (no flag
    set), "flagged" (see ``iflag``), "background exceeds data" (a known
    background alone predicts more than the events allow: the limit is 0,
    not one to quote) or "no sensitivity" (mu_ref = 0: no number, NaN); ``iflag``,
    ``interval_energy`` (the deciding interval, N × 2), ``results`` (the
    :class:`LimitResult` of each model, None without sensitivity),
    ``zero_outside_table`` (with ``zero_outside_tables=True``: the window
    reaches beyond the model's tables, whose rate was taken as 0 there) and
    ``tabulated`` (N × 2, the part of the window inside the tables; NaN
    where it misses them); ``integration_error`` (for models given by rate
    functions, the largest estimated error of mu_ref and of the events'
    fractions as a share of mu_ref; 0 for tables, which are exact) and
    ``integration_converged``; ``background_mean`` (of a known background; 0:
    unknown) and ``background_integration_error``,
    ``background_integration_converged`` (the same for the background's
    integrals: its fractions, as a share of its integral on the window); and
    the events: ``events`` (the energies used, ascending),
    ``dropped_below``, ``dropped_above``."""

    def __init__(self, curve, models, settings):
        points = curve.points
        self.models = tuple(p.model for p in points)
        self.mass = _mass_array(models)
        self.mu_ref = np.array([p.mu_ref for p in points])
        self.sensitive = np.array([p.sensitive for p in points], dtype=bool)
        self.status = tuple(p.status for p in points)
        self.limit_events = np.array([p.limit_events for p in points])
        self.limit = np.array([p.limit_reference for p in points])
        self.iflag = np.array([p.limit.flags.iflag() if p.sensitive else 0 for p in points],
                              dtype=np.int64)
        self.interval_energy = np.array(
            [(p.interval_lower_energy, p.interval_upper_energy) for p in points]).reshape(-1, 2)
        self.zero_outside_table = np.array([p.zero_outside_table for p in points], dtype=bool)
        # The largest estimated error of mu_ref and the events' fractions, as a
        # share of mu_ref (0 for tables, whose integrals are exact), and
        # whether every integral met its accuracy.
        self.integration_error = np.array([p.integration_error for p in points])
        self.integration_converged = np.array([p.integration_converged for p in points],
                                              dtype=bool)
        self.tabulated = np.array(
            [(p.tabulated.lo, p.tabulated.hi) if p.tabulated.lo < p.tabulated.hi
             else (math.nan, math.nan) for p in points]).reshape(-1, 2)
        self.events = curve.events.energies
        self.dropped_below = curve.events.below
        self.dropped_above = curve.events.above
        self.cl, self.min_width = settings.cl, settings.min_width
        self.reference = settings.reference
        self.window = (settings.window.lo, settings.window.hi)
        self.background_mean = settings.background_mean
        # The same for a known background given by a rate function: its
        # integral on the window and the events' background fractions.
        self.background_integration_error = curve.background_integration_error
        self.background_integration_converged = curve.background_integration_converged
        background_fractions = None
        if settings.background_mean > 0:
            windowed = _analysis.WindowedSpectrum(settings.background, settings.window,
                                                  _analysis.OutsideTable.zero)
            background_fractions = (np.asarray(_analysis.event_fractions(windowed, self.events))
                                    if self.events.size else np.zeros(0))
        results = []
        for model, p in zip(models, points):
            if not p.sensitive:
                results.append(None)
                continue
            spectrum = model.spectrum._core
            if settings.efficiency is not None:
                spectrum = spectrum.with_efficiency(settings.efficiency)
            windowed = _analysis.WindowedSpectrum(spectrum, settings.window,
                                                  settings.outside_table)
            fractions = (np.asarray(_analysis.event_fractions(windowed, self.events))
                         if self.events.size else np.zeros(0))
            results.append(result_from_core(p.limit, settings.cl, settings.min_width,
                                            settings.background_mean, fractions,
                                            background_fractions))
        self.results = tuple(results)

    def __len__(self):
        return len(self.models)

    # The arrays and tuples that all models of a curve share; every other
    # array or tuple has one entry per model (numbers and None are shared).
    _SHARED = ("events", "window")

    @classmethod
    def _join(cls, parts):
        """The curve of the models of ``parts`` (curves of the same events and
        settings on consecutive blocks of the models), in their order."""
        joined = cls.__new__(cls)
        first = parts[0]
        for name, value in vars(first).items():
            if name in cls._SHARED or not isinstance(value, (tuple, np.ndarray)):
                setattr(joined, name, value)
                continue
            pieces = [getattr(p, name) for p in parts]
            if any(len(piece) != len(p) for piece, p in zip(pieces, parts)):
                raise ValueError(f"ExclusionCurve.{name} is not one entry per model: name it "
                                 "in ExclusionCurve._SHARED")
            setattr(joined, name, tuple(v for piece in pieces for v in piece)
                    if isinstance(pieces[0], tuple) else np.concatenate(pieces))
        return joined

    def to_numpy(self):
        """One row per model (a numpy structured array): model, mass, mu_ref,
        sensitive, status, limit, limit_events, the interval's energies, iflag,
        cl and one boolean column per flag."""
        return _export.curve_rows(self)

    def to_pandas(self):
        """The rows of :meth:`to_numpy` as a pandas DataFrame."""
        return _export.to_pandas(self.to_numpy())

    def __repr__(self):
        return (f"ExclusionCurve({len(self)} models, {self.events.size} events in "
                f"[{self.window[0]:g}, {self.window[1]:g}], cl={self.cl:g}, "
                f"{int(np.count_nonzero(~self.sensitive))} without sensitivity)")


def _curve_task(energies, models, options):
    """One task of a curve on an executor: the curve of a block of models."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", EventsOutsideWindowWarning)  # the caller warns once
        return exclusion_curve(energies, models, **options)


def _curve_on(executor, tasks, energies, models, options, progress):
    parts = _executors.blocks(len(models), _executors.task_count(executor, len(models), tasks))

    def what(i):
        first, count = parts[i]
        return f"models {first} to {first + count - 1}"

    curves = _executors.run(executor, _curve_task,
                            [(energies, models[f:f + c], options) for f, c in parts],
                            [c for _, c in parts], what, progress, "exclusion curve")
    for i, (curve, (first, count)) in enumerate(zip(curves, parts)):
        if not isinstance(curve, ExclusionCurve) or \
                curve.models != tuple(m.name for m in models[first:first + count]):
            raise _executors.incomplete("other models than asked", i, what(i))
    return ExclusionCurve._join(curves)


def exclusion_curve(energies, models, window, *, reference=1.0, cl=0.9, min_width=0.0,
                    efficiency=None, background=None, background_mean=0.0,
                    zero_outside_tables=False, tables=None, progress=None, executor=None,
                    tasks=None):
    """The upper limit of every model on the normalisation, from the observed
    event energies.

    ``energies``: the events (any order; those outside ``window`` are dropped
    with an :class:`EventsOutsideWindowWarning`); ``models``: a list of
    :class:`Model`; ``window``: ``(lo, hi)``; ``reference``: the
    normalisation at which the spectra's rates are given (a cross section,
    ...); ``efficiency``: a :class:`Spectrum` of efficiencies multiplied into
    every model. A known background: its :class:`Spectrum` ``background`` (of
    the observed background events, efficiency included) and its expected
    count ``background_mean`` in the window; each event's background fraction
    is the spectrum's cumulative fraction on the window, and the limits are
    the method's with the background known. A window beyond a model's,
    the efficiency's or the background's table is a
    ValueError naming it, unless ``zero_outside_tables=True`` takes the rate
    as 0 there (the curve's ``zero_outside_table`` and ``tabulated`` say
    where). ``progress``: True for a progress bar, or a callable
    ``progress(done, total)`` (models done). Ctrl-C stops the curve after the
    model being computed (KeyboardInterrupt). Returns an :class:`ExclusionCurve`.

    ``executor``: any ``concurrent.futures.Executor``-like object (a
    ``ProcessPoolExecutor``, a ``dask.distributed.Client``) to spread the
    models over, in ``tasks`` blocks (default: four per worker); the curve
    has the same bits as in one process. A task that fails or is lost raises
    :class:`IncompleteWork`.

        >>> curve = uplim.exclusion_curve(energies, models, (2, 40), reference=1e-45)
        >>> curve.mass, curve.limit
    """
    levels, several = as_cls(cl)
    if several:
        return [exclusion_curve(energies, models, window, reference=reference, cl=level,
                                min_width=min_width, efficiency=efficiency,
                                background=background, background_mean=background_mean,
                                zero_outside_tables=zero_outside_tables, tables=tables,
                                progress=progress, executor=executor, tasks=tasks)
                for level in levels]
    models = _models(models)
    settings = _settings(_analysis.CurveSettings(), cl, min_width, window, reference, efficiency,
                         models, zero_outside_tables)
    if background is not None:
        settings.background, settings.background_mean = _background(
            background, background_mean, settings.window, zero_outside_tables)
    elif finite(background_mean, "background_mean", nonnegative=True) != 0:
        raise InvalidSettings(f"background_mean = {background_mean!r} needs the background's "
                              "Spectrum (background=...)", "background_mean",
                              float(background_mean))
    e = _events(energies, "energies")
    core_tables = resolve(tables)
    if executor is not None:
        _executors.check_executor(executor)
        options = {"window": window, "reference": reference, "cl": settings.cl,
                   "min_width": min_width, "efficiency": efficiency,
                   "background": background, "background_mean": background_mean,
                   "zero_outside_tables": zero_outside_tables,
                   "tables": as_table_set(tables, core_tables)}
        curve = _curve_on(executor, tasks, e, models, options, progress)
        dropped = curve.dropped_below + curve.dropped_above
        if dropped:
            warnings.warn(f"{dropped} of {e.size} events lie outside the window "
                          f"[{settings.window.lo:g}, {settings.window.hi:g}] "
                          f"({curve.dropped_below} below, {curve.dropped_above} above) and are "
                          "not used", EventsOutsideWindowWarning, stacklevel=2)
        return curve
    with naming_arguments(cl=settings.cl, min_width=settings.min_width,
                          background_mean=settings.background_mean), \
            reporter(progress, "exclusion curve") as report:
        curve = _analysis.exclusion_curve(core_tables, [m._core_model() for m in models], e,
                                          settings, report)
    if curve.events.dropped():
        warnings.warn(f"{curve.events.dropped()} of {e.size} events lie outside the window "
                      f"[{settings.window.lo:g}, {settings.window.hi:g}] ({curve.events.below} "
                      f"below, {curve.events.above} above) and are not used",
                      EventsOutsideWindowWarning, stacklevel=2)
    return ExclusionCurve(curve, models, settings)


_BAND_FIELDS = ("lower_2sigma", "lower_1sigma", "median", "upper_1sigma", "upper_2sigma")


class ExpectedBand:
    """Expected limits under the background-only hypothesis, per model: the
    median and the 16/84 % (``lower_1sigma``, ``upper_1sigma``) and 2.5/97.5 %
    (``lower_2sigma``, ``upper_2sigma``) quantiles of the limits, in units of
    the reference (``unit`` = "reference") or of expected signal events
    (:meth:`in_events`). Each quantile has a confidence interval from the
    order statistics that holds the true quantile with probability at least
    ``interval_level`` (0.6827) whatever the distribution of the limits:
    ``median_interval``, ``lower_1sigma_interval``, ... (arrays of shape
    (models, 2), -inf or inf on a side where the experiments are too few for
    a bound), and half its width as an error (``median_error``, ...) where
    that half-width means a standard error, NaN elsewhere (near a cluster of
    nearly equal limits, or for too few experiments). Also ``mass``,
    ``mu_ref``, ``sensitive`` (NaN quantiles without), ``failed`` (searches
    that failed per model), ``limits`` (per model, the limit of every
    experiment in events), ``experiments``, ``seed``; for models given by rate
    functions ``integration_error`` (per model, the largest estimated error of
    mu_ref and of the fractions of every event drawn, as a share of mu_ref; 0
    for tables, which are exact) and ``integration_converged``, and
    ``background_integration_error``, ``background_integration_converged``
    (the background's integrals: the energies drawn from it and, when known,
    their fractions, as a share of its integral on the window).

        >>> band.median[0], band.median_interval[0]   # value and its 68 % interval
    """

    interval_level = _analysis.QUANTILE_INTERVAL_LEVEL

    def __init__(self, models, mass, mu_ref, limits, failed, experiments, seed, reference,
                 cl, unit="reference", integration=None):
        self.models, self.mass, self.mu_ref = models, mass, mu_ref
        self.limits, self.failed = limits, failed
        # (per-model errors, per-model converged, background error, converged)
        n = len(models)
        errors, converged, background_error, background_converged = integration or (
            np.zeros(n), np.ones(n, dtype=bool), 0.0, True)
        self.integration_error = np.asarray(errors, dtype=float)
        self.integration_converged = np.asarray(converged, dtype=bool)
        self.background_integration_error = float(background_error)
        self.background_integration_converged = bool(background_converged)
        self.experiments, self.seed, self.reference, self.cl = experiments, seed, reference, cl
        self.unit = unit
        self.sensitive = np.array([l.size > 0 for l in limits], dtype=bool)
        for name in _BAND_FIELDS:
            setattr(self, name, np.full(len(models), math.nan))
            setattr(self, name + "_error", np.full(len(models), math.nan))
            setattr(self, name + "_interval", np.full((len(models), 2), math.nan))
        for i, l in enumerate(limits):
            if l.size == 0:
                continue
            scale = 1.0 if unit == "events" else reference / mu_ref[i]
            for name, q in zip(_BAND_FIELDS, _analysis.band_quantiles(l)):
                getattr(self, name)[i] = q.value * scale
                getattr(self, name + "_error")[i] = q.error * scale
                getattr(self, name + "_interval")[i] = (q.lower * scale, q.upper * scale)

    def in_events(self):
        """The same band in expected signal events."""
        return self._in_unit("events")

    def _in_unit(self, unit):
        if self.unit == unit:
            return self
        if self.limits is None:
            # A band read from a file without its limits holds both units
            # as the file gives them.
            return self._other_unit
        return ExpectedBand(self.models, self.mass, self.mu_ref, self.limits, self.failed,
                            self.experiments, self.seed, self.reference, self.cl, unit=unit,
                            integration=self._integration())

    def _integration(self):
        # A band read from a file may not state them (None: exact).
        if getattr(self, "integration_error", None) is None:
            return None
        return (self.integration_error, self.integration_converged,
                self.background_integration_error, self.background_integration_converged)

    def __len__(self):
        return len(self.models)

    def to_numpy(self):
        """One row per model and quantile (long form, a numpy structured
        array): model, mass, mu_ref, sensitive, quantile ("minus2" ..
        "plus2"), probability, value, error, lower and upper (its interval),
        unit, failed, cl."""
        return _export.band_rows(self)

    def to_pandas(self):
        """The rows of :meth:`to_numpy` as a pandas DataFrame."""
        return _export.to_pandas(self.to_numpy())

    def __repr__(self):
        return (f"ExpectedBand({len(self)} models, {self.experiments} experiments, "
                f"cl={self.cl:g}, in {self.unit})")


def _band_settings(models, window, background, background_mean, reference, cl, min_width,
                   efficiency, known_background, experiments, seed, threads,
                   zero_outside_tables):
    """The checked settings of a band (one CL)."""
    settings = _settings(_analysis.ExpectedSettings(), cl, min_width, window, reference,
                         efficiency, models, zero_outside_tables)
    settings.background, settings.background_mean = _background(
        background, background_mean, settings.window, zero_outside_tables)
    settings.known_background = bool(known_background)
    settings.experiments = _experiments(experiments)
    settings.seed = as_seed(seed)
    settings.threads = as_threads(threads)
    return settings


def _simulate(core_tables, models, settings, report):
    with naming_arguments(cl=settings.cl, min_width=settings.min_width,
                          background_mean=settings.background_mean):
        return _analysis.simulate_expected_limits(core_tables, [m._core_model() for m in models],
                                                  settings, report)


def _band_task(job, first, count):
    """One task of a band on an executor: experiments first .. first + count - 1."""
    settings = _band_settings(**{k: v for k, v in job.items() if k != "tables"})
    settings.first, settings.count = first, count
    run = _simulate(resolve(job["tables"]), job["models"], settings, None)
    return {"first": run.first, "count": run.count, "mu_ref": list(run.mu_ref),
            "limits": [np.asarray(l) for l in run.limits], "failed": list(run.failed),
            "integration": _integration_of(run)}


def _integration_of(run):
    """The estimated integration errors of a run, as ExpectedBand takes them."""
    return (np.array(run.integration_error, dtype=float),
            np.array(run.integration_converged, dtype=bool),
            run.background_integration_error, run.background_integration_converged)


def _band_on(executor, tasks, job, settings, progress):
    """The per-model limits and failed counts of all experiments, from tasks
    on an executor, checked to cover every experiment once."""
    n = len(job["models"])
    parts = _executors.blocks(settings.experiments,
                              _executors.task_count(executor, settings.experiments, tasks))

    def what(i):
        first, count = parts[i]
        return f"experiments {first} to {first + count - 1}"

    results = _executors.run(executor, _band_task, [(job, f, c) for f, c in parts],
                             [c for _, c in parts], what, progress, "expected band")
    mu_ref = results[0]["mu_ref"]
    for i, (r, (first, count)) in enumerate(zip(results, parts)):
        if (r["first"], r["count"]) != (first, count) or r["mu_ref"] != mu_ref or \
                len(r["limits"]) != n or any(l.size not in (0, count) for l in r["limits"]):
            raise _executors.incomplete("other experiments or models than asked", i, what(i))
    limits = [np.concatenate([r["limits"][k] for r in results]) for k in range(n)]
    for k, l in enumerate(limits):
        if l.size not in (0, settings.experiments):
            raise _executors.incomplete(f"{l.size} limits of model {k}", len(results) - 1,
                                        "the last task")
    failed = np.sum([np.asarray(r["failed"], dtype=np.uint64) for r in results], axis=0)
    # The largest error of any part, as one run's is the largest over its experiments.
    parts = [r["integration"] for r in results]
    integration = (np.max([p[0] for p in parts], axis=0), np.all([p[1] for p in parts], axis=0),
                   max(p[2] for p in parts), all(p[3] for p in parts))
    return np.array(mu_ref), limits, failed, integration


def expected_band(models, window, background, background_mean, *, reference=1.0, cl=0.9,
                  min_width=0.0, efficiency=None, known_background=False, experiments=1000,
                  seed=1, threads=None, zero_outside_tables=False, tables=None, progress=None,
                  executor=None, tasks=None):
    """The expected band of every model: ``experiments`` background-only
    experiments, each ``n ~ Poisson(background_mean)`` events drawn from the
    ``background`` :class:`Spectrum` on the window, and every model's limit on
    each (the same experiments for every model), with the background unknown
    to the analysis, or known (``known_background=True``: as
    :func:`exclusion_curve` with the same ``background`` and
    ``background_mean``). Reproducible for a ``seed``
    on any number of ``threads`` (None: one per core). Tables that do not
    cover the window are refused as in :func:`exclusion_curve`, unless
    ``zero_outside_tables=True``. ``progress``: True for a progress bar, or a
    callable ``progress(done, total)`` (experiments done), called about every
    0.1 s. Ctrl-C stops the workers within an experiment (KeyboardInterrupt).
    Returns an :class:`ExpectedBand` in units of the reference.

    ``executor``: any ``concurrent.futures.Executor``-like object (a
    ``ProcessPoolExecutor``, a ``dask.distributed.Client``) to spread the
    experiments over, in ``tasks`` blocks (default: four per worker) of
    ``threads`` threads each (default 1); the band has the same bits as in
    one process. A task that fails or is lost raises :class:`IncompleteWork`:
    never a band with experiments missing.

        >>> band = uplim.expected_band(models, (2, 40), flat, 5.0, reference=1e-45,
        ...                            experiments=2000)
        >>> band.median, band.lower_1sigma, band.upper_1sigma
    """
    levels, several = as_cls(cl)
    if several:
        seed = as_seed(seed)  # the same experiments at every level
        return [expected_band(models, window, background, background_mean, reference=reference,
                              cl=level, min_width=min_width, efficiency=efficiency,
                              known_background=known_background,
                              experiments=experiments, seed=seed, threads=threads,
                              zero_outside_tables=zero_outside_tables, tables=tables,
                              progress=progress, executor=executor, tasks=tasks)
                for level in levels]
    models = _models(models)
    if executor is not None:
        _executors.check_executor(executor)
        threads = 1 if threads is None else threads
    job = {"models": models, "window": window, "background": background,
           "background_mean": background_mean, "reference": reference, "cl": cl,
           "min_width": min_width, "efficiency": efficiency,
           "known_background": known_background, "experiments": experiments,
           "seed": seed, "threads": threads, "zero_outside_tables": zero_outside_tables}
    settings = _band_settings(**job)
    core_tables = resolve(tables)
    if executor is None:
        with reporter(progress, "expected band") as report:
            run = _simulate(core_tables, models, settings, report)
        mu_ref, limits, failed = (np.array(run.mu_ref), [np.asarray(l) for l in run.limits],
                                  np.array(run.failed))
        integration = _integration_of(run)
    else:
        # The tasks get the checked values, the seed drawn once, and the
        # tables by folder and checksums (reloaded once per worker).
        job.update(seed=settings.seed, tables=as_table_set(tables, core_tables))
        mu_ref, limits, failed, integration = _band_on(executor, tasks, job, settings, progress)
    return ExpectedBand(tuple(m.name for m in models), _mass_array(models), mu_ref, limits,
                        failed, experiments, settings.seed, settings.reference, settings.cl,
                        integration=integration)


class PowerConstrainedLimits:
    """Per model (arrays in the models' order, in the band's unit):
    ``observed``, the observed limit, unconstrained; ``constraint``, the
    ``probability``-quantile of the band's expected limits (with its
    68.27 % interval from the order statistics, ``constraint_interval``,
    shape (models, 2), and ``constraint_error`` where half of it means one,
    as for the band's quantiles); ``limit``, the
    power-constrained limit max(observed, constraint); ``constrained``, where
    the constraint set it. NaN without sensitivity."""

    def __init__(self, models, probability, unit, rows):
        self.models, self.probability, self.unit = models, probability, unit
        n = len(models)
        self.observed, self.constraint, self.constraint_error, self.limit = (
            np.full(n, math.nan) for _ in range(4))
        self.constraint_interval = np.full((n, 2), math.nan)
        self.constrained = np.zeros(n, dtype=bool)
        for i, pcl, scale in rows:
            self.observed[i] = pcl.observed * scale
            self.constraint[i] = pcl.constraint.value * scale
            self.constraint_error[i] = pcl.constraint.error * scale
            self.constraint_interval[i] = (pcl.constraint.lower * scale,
                                           pcl.constraint.upper * scale)
            self.limit[i] = pcl.limit * scale
            self.constrained[i] = pcl.constrained

    def __len__(self):
        return len(self.models)

    def __repr__(self):
        return (f"PowerConstrainedLimits({len(self)} models, at the {self.probability:g} "
                f"quantile, {int(np.count_nonzero(self.constrained))} constrained, in {self.unit})")


def power_constrained_limit(curve, band, probability=0.16):
    """The power-constrained limit of every model: the observed limit of
    ``curve`` (an :class:`ExclusionCurve`) not allowed below the
    ``probability``-quantile of the expected limits of ``band`` (an
    :class:`ExpectedBand` of the same models and settings; 0.16 is its -1
    sigma line). It stands beside the observed limit, which the result keeps
    as ``observed``. Returns :class:`PowerConstrainedLimits` in the band's
    unit.

        >>> pcl = uplim.power_constrained_limit(curve, band)
        >>> pcl.observed, pcl.limit, pcl.constrained
    """
    if not isinstance(curve, ExclusionCurve):
        raise TypeError("curve must be a uplim.ExclusionCurve")
    if not isinstance(band, ExpectedBand):
        raise TypeError("band must be a uplim.ExpectedBand")
    if curve.models != band.models:
        raise ValueError("the curve and the band are of different models")
    if curve.cl != band.cl:
        raise ValueError(f"the curve is at cl = {curve.cl!r}, the band at cl = {band.cl!r}")
    p = as_number(probability, "probability")
    if not 0 < p < 1:
        raise InvalidSettings(f"probability = {probability!r} must be in (0, 1), such as 0.16 "
                              "(the -1 sigma line)", "probability", p)
    if band.limits is None:
        raise InvalidSettings("the band holds its quantiles only (read from a file of them); "
                              "the power constraint needs the limits of its experiments: read "
                              "the band from its --limits or shard file, or compute it", "band",
                              None)
    rows = []
    for i, limits in enumerate(band.limits):
        if limits.size == 0 or not curve.sensitive[i]:
            continue
        scale = 1.0 if band.unit == "events" else band.reference / band.mu_ref[i]
        rows.append((i, _analysis.power_constrained_limit(curve.limit_events[i], limits, p),
                     scale))
    return PowerConstrainedLimits(band.models, p, band.unit, rows)
