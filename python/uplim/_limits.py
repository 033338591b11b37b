"""Upper limits of one or many event sets, and the objective of the search."""
import warnings

import numpy as np

from . import _core
from ._checks import (UnsortedEventsWarning, as_fractions, as_number, naming_arguments,
                      prepare_events)
from ._progress import reporter
from ._results import LimitResults, frozen_copy, result_from_core
from ._tables import resolve


def upper_limit(fractions, cl=0.9, min_width=0.0, background_mean=0.0,
                background_fractions=None, tables=None):
    """The upper limit on the expected number of signal events of one event set.

    ``fractions`` are the events' cumulative fractions of the signal
    distribution (any array-like of numbers in [0, 1]; sorted here, with an
    :class:`UnsortedEventsWarning`, if they are not in increasing order);
    ``cl`` the confidence level (0.8 to 0.995); ``min_width`` the smallest
    admissible interval width, one of :data:`uplim.MIN_WIDTHS`; a known
    background of mean ``background_mean`` needs ``background_fractions``, the
    same events' fractions of the background distribution. ``tables``: a
    :class:`TableSet`, a folder (loaded at each call: load a TableSet once
    for many calls), or None for the default tables (loaded once).

        >>> r = uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95])
        >>> r.limit, r.flags, r.interval

    Raises ValueError naming the argument and the value for input outside
    its domain, and :class:`TableError` for a missing or broken table.
    """
    background_mean = as_number(background_mean, "background_mean")
    cl = as_number(cl, "cl")
    min_width = as_number(min_width, "min_width")
    signal, background = prepare_events(fractions, background_mean, background_fractions)
    core_tables = resolve(tables)
    with naming_arguments(cl=cl, min_width=min_width, background_mean=background_mean):
        r = _core.upper_limit(core_tables, signal, cl, min_width, background_mean, background)
    return result_from_core(r, cl, min_width, background_mean, signal, background)


def _flatten(event_sets, name):
    """One flat float64 array and the offsets of the sets in it."""
    if isinstance(event_sets, np.ndarray) and event_sets.ndim == 2:
        flat = np.ascontiguousarray(event_sets, dtype=np.float64).reshape(-1)
        offsets = np.arange(event_sets.shape[0] + 1, dtype=np.int64) * event_sets.shape[1]
        return flat, offsets
    if isinstance(event_sets, (str, bytes)) or not hasattr(event_sets, "__iter__") or (
            isinstance(event_sets, np.ndarray) and event_sets.ndim != 1):
        raise ValueError(f"{name} must be a 2-D array or a sequence of event sets (one array "
                         "of fractions each)")
    arrays = [as_fractions(s, f"{name}[{i}]") for i, s in enumerate(event_sets)]
    sizes = np.fromiter((a.size for a in arrays), dtype=np.int64, count=len(arrays))
    offsets = np.zeros(len(arrays) + 1, dtype=np.int64)
    np.cumsum(sizes, out=offsets[1:])
    flat = np.concatenate(arrays) if arrays else np.zeros(0)
    return flat, offsets


def upper_limits(event_sets, cl=0.9, min_width=0.0, background_mean=0.0,
                 background_fractions=None, tables=None, threads=None, progress=None):
    """The upper limits of many event sets at once, computed on ``threads``
    threads (None: one per core) without the interpreter lock. ``progress``,
    if given, is called as ``progress(done, total)`` about every 0.1 s and
    once at the end; Ctrl-C (KeyboardInterrupt) or an exception raised by
    ``progress`` stops the work and returns no results.

    ``event_sets``: a 2-D array (one set per row) or a sequence of
    array-likes of any lengths. ``background_mean`` is one number or one per
    set; ``background_fractions`` then has the shape of ``event_sets``. The
    results equal those of :func:`upper_limit` set by set, for any number of
    threads. Returns :class:`LimitResults` (arrays, and ``results[i]``).

        >>> sets = np.sort(np.random.default_rng(1).random((10000, 10)), axis=1)
        >>> uplim.upper_limits(sets, cl=0.9).limit

    Every set is checked before any limit is computed; the ValueError names
    the set, the event and the value. Sets out of order are sorted, with one
    :class:`UnsortedEventsWarning` that names them.
    """
    cl = as_number(cl, "cl")
    min_width = as_number(min_width, "min_width")
    flat, offsets = _flatten(event_sets, "event_sets")
    means = np.atleast_1d(np.asarray(background_mean, dtype=np.float64))
    if means.ndim != 1 or means.size not in (1, offsets.size - 1):
        raise ValueError(f"background_mean must be one number or one per event set "
                         f"({offsets.size - 1}), not of shape {np.shape(background_mean)}")
    bad = np.flatnonzero(~(means >= 0) | np.isinf(means))
    if bad.size:
        where = "" if means.size == 1 else f"[{bad[0]}]"
        raise ValueError(f"background_mean{where} = {means[bad[0]]!r} is not a finite number "
                         "at or above 0")
    background = None
    if background_fractions is not None:
        background, background_offsets = _flatten(background_fractions, "background_fractions")
        if not np.array_equal(background_offsets, offsets):
            raise ValueError("background_fractions must hold one fraction per event of "
                             "event_sets, set by set")
    threads = 0 if threads is None else int(threads)
    if threads < 0:
        raise ValueError(f"threads = {threads} is negative")
    core_tables = resolve(tables)
    with naming_arguments(cl=cl, min_width=min_width, background_mean=background_mean), \
            reporter(progress, "upper limits") as report:
        out = _core.upper_limits(core_tables, flat, offsets, cl, min_width, means, background,
                                 threads, report)
    if out["unsorted"]:
        shown = ", ".join(str(i) for i in out["unsorted"][:10])
        more = "" if len(out["unsorted"]) <= 10 else f" and {len(out['unsorted']) - 10} more"
        warnings.warn(f"event sets {shown}{more} were not in increasing order; they have been "
                      "sorted (with their background fractions)", UnsortedEventsWarning,
                      stacklevel=2)
        flat = out["sorted_fractions"]
        if background is not None:
            background = out["sorted_background_fractions"]
    return LimitResults(out, out["further_roots"], out["unsorted"], cl, min_width, means, flat,
                        offsets, background)


class ObjectiveValues:
    """The objective at one or more total means: ``cmax``, ``threshold``,
    ``value`` (cmax - threshold), ``m`` (count of the interval with the
    largest level) and ``status`` (5: a level failed), each a float (int) for
    one mean or an array of the means' shape."""

    __slots__ = ("total_mean", "cmax", "threshold", "value", "m", "status")

    def __init__(self, total_mean, cmax, threshold, value, m, status):
        self.total_mean, self.cmax, self.threshold = total_mean, cmax, threshold
        self.value, self.m, self.status = value, m, status

    def __repr__(self):
        return (f"ObjectiveValues(total_mean={self.total_mean!r}, cmax={self.cmax!r}, "
                f"threshold={self.threshold!r}, value={self.value!r}, m={self.m!r}, "
                f"status={self.status!r})")


class Objective:
    """The objective of the limit search for one event set: CMax, the largest
    confidence level among the widest intervals of each count at a trial
    total mean (signal plus background), against its threshold at ``cl``.
    The limit's total mean is the root where CMax meets the threshold.

        >>> objective = uplim.Objective([0.1, 0.35, 0.5, 0.8, 0.95])
        >>> v = objective(np.linspace(1, 15, 200))   # vectorised over the means
        >>> v.cmax, v.threshold

    Arguments as for :func:`upper_limit`.
    """

    def __init__(self, fractions, cl=0.9, min_width=0.0, background_mean=0.0,
                 background_fractions=None, tables=None):
        background_mean = as_number(background_mean, "background_mean")
        self.cl = as_number(cl, "cl")
        self.min_width = as_number(min_width, "min_width")
        self.background_mean = background_mean
        signal, background = prepare_events(fractions, background_mean, background_fractions)
        self.fractions, self.background_fractions = frozen_copy(signal), frozen_copy(background)
        with naming_arguments(cl=self.cl, min_width=self.min_width,
                              background_mean=background_mean):
            self._core = _core.Objective(resolve(tables), self.fractions, self.cl,
                                         self.min_width, background_mean,
                                         self.background_fractions)

    def __call__(self, total_mean, *, progress=None):
        means = np.asarray(total_mean, dtype=np.float64)
        if means.ndim == 0:
            v = self._core.evaluate(means.reshape(1))
            return ObjectiveValues(float(means), float(v["cmax"][0]), float(v["threshold"][0]),
                                   float(v["value"][0]), int(v["m"][0]), int(v["status"][0]))
        with reporter(progress, "objective") as report:
            values = self._core.evaluate(np.ascontiguousarray(means), report)
        return ObjectiveValues(means, values["cmax"], values["threshold"], values["value"],
                               values["m"], values["status"])

    def __repr__(self):
        return (f"Objective({self.fractions.size} events, cl={self.cl:g}, "
                f"min_width={self.min_width:g}, background_mean={self.background_mean:g})")
