"""Upper limits of one or many event sets, and the objective of the search."""
from __future__ import annotations

import warnings
from typing import Callable, Optional, Sequence, Union

import numpy as np

from . import _core, _executors
from ._checks import (UnsortedEventsWarning, as_cls, as_fractions, as_min_width, as_number,
                      as_positive_means, as_threads, finite, naming_arguments, prepare_events)
from ._errors import InvalidEvents, InvalidSettings
from ._progress import reporter
from ._results import LimitResult, LimitResults, frozen_copy, result_from_core
from ._tables import TableSet, as_table_set, resolve


def upper_limit(fractions, cl: Union[float, Sequence[float]] = 0.9, min_width: float = 0.0,
                background_mean: float = 0.0, background_fractions=None,
                tables=None, threads: Optional[int] = 1) -> Union[LimitResult, list]:
    """The upper limit on the expected number of signal events of one event set.

    ``fractions`` are the events' cumulative fractions of the signal
    distribution (any array-like of real numbers in [0, 1]; sorted here, with
    an :class:`UnsortedEventsWarning`, if they are not in increasing order);
    ``cl`` the confidence level (0.8 to 0.995), or a sequence of levels for a
    list of results, one per level; ``min_width`` the smallest admissible
    interval width, one of :data:`uplim.MIN_WIDTHS` (matched within 1e-9); a
    known background of mean ``background_mean`` needs
    ``background_fractions``, the same events' fractions of the background
    distribution. ``tables``: a :class:`TableSet`, a folder (loaded at each
    call: load a TableSet once for many calls), or None for the default
    tables (loaded once). ``threads``: threads for the interval widths of a
    large set (from 8192 events; None: one per available core); the result
    is the same for any number.

        >>> r = uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95])
        >>> r.limit, r.flags, r.interval
        >>> [r.limit for r in uplim.upper_limit([0.1, 0.35], cl=[0.9, 0.95])]

    Raises :class:`InvalidEvents` (index, value) for an event outside its
    domain, :class:`InvalidSettings` for a setting outside its domain (both
    ValueErrors), and :class:`TableError` for a missing or broken table.
    """
    levels, several = as_cls(cl)
    background_mean = finite(background_mean, "background_mean", nonnegative=True)
    min_width = as_min_width(min_width)
    threads = as_threads(threads)
    signal, background = prepare_events(fractions, background_mean, background_fractions)
    core_tables = resolve(tables)
    results = []
    for level in levels:
        with naming_arguments(cl=level, min_width=min_width, background_mean=background_mean):
            r = _core.upper_limit(core_tables, signal, level, min_width, background_mean,
                                  background, threads)
        results.append(result_from_core(r, level, min_width, background_mean, signal,
                                        background))
    return results if several else results[0]


def _flatten(event_sets, name):
    """One flat float64 array and the offsets of the sets in it."""
    if isinstance(event_sets, np.ndarray) and event_sets.ndim == 2 and \
            event_sets.dtype.kind in "fiu" and not isinstance(event_sets, np.ma.MaskedArray):
        flat = np.ascontiguousarray(event_sets, dtype=np.float64).reshape(-1)
        offsets = np.arange(event_sets.shape[0] + 1, dtype=np.int64) * event_sets.shape[1]
        return flat, offsets
    if event_sets is None:
        raise InvalidEvents(f"{name} is None: give a 2-D array or a sequence of event sets",
                            name)
    if isinstance(event_sets, (str, bytes)) or not hasattr(event_sets, "__iter__") or (
            isinstance(event_sets, np.ndarray) and event_sets.ndim not in (1, 2)):
        raise InvalidEvents(f"{name} must be a 2-D array or a sequence of event sets (one "
                            "array of fractions each)", name)
    arrays = [as_fractions(s, "fractions" if name == "event_sets" else name, event_set=i)
              for i, s in enumerate(event_sets)]
    sizes = np.fromiter((a.size for a in arrays), dtype=np.int64, count=len(arrays))
    offsets = np.zeros(len(arrays) + 1, dtype=np.int64)
    np.cumsum(sizes, out=offsets[1:])
    flat = np.concatenate(arrays) if arrays else np.zeros(0)
    return flat, offsets


def _limits_task(tables, flat, offsets, cl, min_width, means, background, threads):
    """One task of upper_limits on an executor: a block of event sets."""
    with naming_arguments(cl=cl, min_width=min_width, background_mean=means):
        return _core.upper_limits(resolve(tables), flat, offsets, cl, min_width, means,
                                  background, threads, None)


def _limits_on(executor, tasks, tables, flat, offsets, cl, min_width, means, background,
               threads, progress):
    """The core's columns of every set, from tasks on an executor that each
    compute a block of sets; joined as one call would give them."""
    sets = offsets.size - 1
    parts = _executors.blocks(sets, _executors.task_count(executor, max(sets, 1), tasks))

    def what(i):
        first, count = parts[i]
        return f"event sets {first} to {first + count - 1}"

    def arguments(first, count):
        lo, hi = offsets[first], offsets[first + count]
        return (tables, flat[lo:hi], offsets[first:first + count + 1] - lo, cl, min_width,
                means if means.size == 1 else means[first:first + count],
                None if background is None else background[lo:hi], threads)

    def renumbered(i, error):
        # The task numbered its sets from its first: number them in all.
        if not isinstance(error, InvalidEvents) or error.event_set is None:
            return error
        k, first = error.event_set, parts[i][0]
        message = str(error)
        prefix = f"event_sets[{k}]"
        if message.startswith(prefix):
            message = f"event_sets[{k + first}]" + message[len(prefix):]
        return InvalidEvents(message, error.name, error.index, error.value, k + first)

    outs = _executors.run(executor, _limits_task, [arguments(f, c) for f, c in parts],
                          [c for _, c in parts], what, progress, "upper limits",
                          own_error=renumbered)
    out = {}
    for i, (o, (first, count)) in enumerate(zip(outs, parts)):
        if len(o["limit"]) != count:
            raise _executors.incomplete(f"{len(o['limit'])} limits for {count} sets", i, what(i))
    for name in LimitResults._columns:
        out[name] = np.concatenate([o[name] for o in outs])
    out["further_roots"] = {first + k: v for o, (first, _) in zip(outs, parts)
                            for k, v in o["further_roots"].items()}
    out["unsorted"] = [first + k for o, (first, _) in zip(outs, parts) for k in o["unsorted"]]
    if out["unsorted"]:
        out["sorted_fractions"] = np.concatenate(
            [flat[offsets[f]:offsets[f + c]] if o["sorted_fractions"] is None
             else o["sorted_fractions"] for o, (f, c) in zip(outs, parts)])
        out["sorted_background_fractions"] = None if background is None else np.concatenate(
            [background[offsets[f]:offsets[f + c]] if o["sorted_background_fractions"] is None
             else o["sorted_background_fractions"] for o, (f, c) in zip(outs, parts)])
    else:
        out["sorted_fractions"] = out["sorted_background_fractions"] = None
    return out


def upper_limits(event_sets, cl: Union[float, Sequence[float]] = 0.9, min_width: float = 0.0,
                 background_mean=0.0, background_fractions=None, tables=None,
                 threads: Optional[int] = None,
                 progress: Union[None, bool, Callable[[int, int], None]] = None,
                 executor=None, tasks: Optional[int] = None
                 ) -> Union[LimitResults, list]:
    """The upper limits of many event sets at once, computed on ``threads``
    threads (None: one per core this process may use) without the
    interpreter lock. ``progress``: True for a progress bar, or a callable
    ``progress(done, total)`` called about every 0.1 s and once at the end;
    Ctrl-C (KeyboardInterrupt) or an exception raised by ``progress`` stops
    the work and returns no results.

    ``event_sets``: a 2-D array (one set per row) or a sequence of
    array-likes of any lengths. ``background_mean`` is one number or one per
    set; ``background_fractions`` then has the shape of ``event_sets``. The
    results equal those of :func:`upper_limit` set by set, for any number of
    threads. Returns :class:`LimitResults` (arrays, ``results[i]``, slices and
    masks), or a list of them, one per level, for a sequence of ``cl``.

        >>> sets = np.sort(np.random.default_rng(1).random((10000, 10)), axis=1)
        >>> uplim.upper_limits(sets, cl=0.9).limit

    Every set is checked before any limit is computed; the
    :class:`InvalidEvents` names the set, the event and the value. Sets out of
    order are sorted, with one :class:`UnsortedEventsWarning` that names them.

    ``executor``: any ``concurrent.futures.Executor``-like object (a
    ``ProcessPoolExecutor``, a ``dask.distributed.Client``) to spread the sets
    over, in ``tasks`` blocks (default: four per worker) of ``threads``
    threads each (default 1); the results have the same bits as in one
    process (on an executor, a bad set is found by the task that holds it). A
    task that fails or is lost raises :class:`IncompleteWork`.
    """
    levels, several = as_cls(cl)
    min_width = as_min_width(min_width)
    threads_given = threads
    threads = as_threads(threads)
    flat, offsets = _flatten(event_sets, "event_sets")
    if background_mean is None:
        raise InvalidSettings("background_mean is None: give a number (0 for none)",
                              "background_mean", None)
    means = np.atleast_1d(as_fractions(np.ravel(background_mean), "background_mean")
                          if np.ndim(background_mean) else
                          np.asarray([as_number(background_mean, "background_mean")]))
    if np.ndim(background_mean) > 1 or means.size not in (1, offsets.size - 1):
        raise InvalidSettings(f"background_mean must be one number or one per event set "
                              f"({offsets.size - 1}), not of shape {np.shape(background_mean)}",
                              "background_mean", None)
    bad = np.flatnonzero(~(means >= 0) | np.isinf(means))
    if bad.size:
        where = "" if means.size == 1 else f"[{bad[0]}]"
        raise InvalidSettings(f"background_mean{where} = {means[bad[0]]!r} is not a finite "
                              "number at or above 0", "background_mean" + where,
                              float(means[bad[0]]))
    background = None
    if background_fractions is None and np.any(means != 0):
        raise InvalidSettings("background_mean above 0 needs background_fractions, the events' "
                              "fractions of the background distribution", "background_mean",
                              background_mean)
    if background_fractions is not None:
        background, background_offsets = _flatten(background_fractions, "background_fractions")
        if not np.array_equal(background_offsets, offsets):
            raise InvalidEvents("background_fractions must hold one fraction per event of "
                                "event_sets, set by set", "background_fractions")
    core_tables = resolve(tables)
    if executor is not None:
        _executors.check_executor(executor)
        table_set = as_table_set(tables, core_tables)
        per_task = 1 if threads_given is None else threads
    out_list = []
    for level in levels:
        if executor is not None:
            out_list.append(_limits_on(executor, tasks, table_set, flat, offsets, level,
                                       min_width, means, background, per_task, progress))
            continue
        with naming_arguments(cl=level, min_width=min_width, background_mean=background_mean), \
                reporter(progress, "upper limits") as report:
            out = _core.upper_limits(core_tables, flat, offsets, level, min_width, means,
                                     background, threads, report)
        out_list.append(out)
    out = out_list[0]
    if out["unsorted"]:
        shown = ", ".join(str(i) for i in out["unsorted"][:10])
        more = "" if len(out["unsorted"]) <= 10 else f" and {len(out['unsorted']) - 10} more"
        warnings.warn(f"event sets {shown}{more} were not in increasing order; they have been "
                      "sorted (with their background fractions)", UnsortedEventsWarning,
                      stacklevel=2)
        flat = out["sorted_fractions"]
        if background is not None:
            background = out["sorted_background_fractions"]
    results = [LimitResults(o, o["further_roots"], o["unsorted"], level, min_width, means, flat,
                            offsets, background) for o, level in zip(out_list, levels)]
    return results if several else results[0]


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

    Arguments as for :func:`upper_limit` (one ``cl``). A total mean must be
    finite and above 0 (:class:`InvalidSettings` otherwise). Picklable: the
    copy holds the events and reloads its tables by folder.
    """

    def __init__(self, fractions, cl: float = 0.9, min_width: float = 0.0,
                 background_mean: float = 0.0, background_fractions=None, tables=None):
        background_mean = finite(background_mean, "background_mean", nonnegative=True)
        self.cl = as_number(cl, "cl")
        self.min_width = as_min_width(min_width)
        self.background_mean = background_mean
        signal, background = prepare_events(fractions, background_mean, background_fractions)
        self.fractions, self.background_fractions = frozen_copy(signal), frozen_copy(background)
        self.tables = TableSet._wrap(resolve(tables))
        with naming_arguments(cl=self.cl, min_width=self.min_width,
                              background_mean=background_mean):
            self._core = _core.Objective(self.tables._core, self.fractions, self.cl,
                                         self.min_width, background_mean,
                                         self.background_fractions)

    def __call__(self, total_mean, *,
                 progress: Union[None, bool, Callable[[int, int], None]] = None
                 ) -> ObjectiveValues:
        """The objective at one total mean (floats) or an array of them
        (arrays of its shape). ``progress`` as for :func:`upper_limits`;
        Ctrl-C stops a long array within an evaluation."""
        if np.ndim(total_mean) == 0:
            mean = float(as_positive_means(as_number(total_mean, "total_mean"), "total_mean"))
            v = self._core.evaluate(np.array([mean]))
            return ObjectiveValues(mean, float(v["cmax"][0]), float(v["threshold"][0]),
                                   float(v["value"][0]), int(v["m"][0]), int(v["status"][0]))
        means = as_positive_means(total_mean, "total_mean")
        with reporter(progress, "objective") as report:
            values = self._core.evaluate(np.ascontiguousarray(means), report)
        return ObjectiveValues(means, values["cmax"], values["threshold"], values["value"],
                               values["m"], values["status"])

    def __reduce__(self):
        return (Objective, (self.fractions, self.cl, self.min_width, self.background_mean,
                            self.background_fractions, self.tables))

    def __repr__(self):
        return (f"Objective({self.fractions.size} events, cl={self.cl:g}, "
                f"min_width={self.min_width:g}, background_mean={self.background_mean:g})")
