"""Checks of the arguments at the boundary, with messages that name the
argument and the offending value; indices in messages are 0-based, as in
Python."""
import contextlib
import math
import numbers
import os
import warnings

import numpy as np

from . import _core
from ._errors import InvalidEvents, InvalidSettings

#: How far a smallest width may lie from an admissible one and still be
#: taken for it (so that 0.3 - 0.2 is 0.1).
MIN_WIDTH_TOLERANCE = 1e-9


class UnsortedEventsWarning(UserWarning):
    """The events were not in increasing order of their signal fractions and
    have been sorted (the limit does not depend on their order)."""


def as_fractions(values, name, event_set=None):
    """A contiguous one-dimensional float64 array of any array-like of real
    numbers (a list, a float32 array, a non-contiguous view, a masked array
    with nothing masked, ...). None, masked entries, complex numbers and
    anything that is not a number raise InvalidEvents naming the entry."""
    where = "" if event_set is None else f"event_sets[{event_set}]: "

    def refuse(message, index=None, value=None):
        raise InvalidEvents(where + message, name, index, value, event_set)

    if values is None:
        refuse(f"{name} is None: give the events (an empty list for none)")
    if isinstance(values, (str, bytes)):
        refuse(f"{name} must be an array of numbers, not a string")
    if isinstance(values, np.ma.MaskedArray):
        masked = np.flatnonzero(np.ma.getmaskarray(values))
        if masked.size:
            refuse(f"{name}[{masked[0]}] is masked ({masked.size} masked in all): remove the "
                   f"masked entries ({name}.compressed()) or fill them", int(masked[0]))
        values = values.data
    try:
        array = np.asarray(values)
    except (TypeError, ValueError) as error:
        refuse(f"{name} must be an array of numbers: {error}")
    if array.dtype.kind == "O" or array.dtype.kind in "US":
        # A list keeps the entries' own types; numpy's array has made them all strings.
        flat = (list(values) if isinstance(values, (list, tuple)) and array.ndim == 1
                else array.reshape(-1) if array.ndim else array.reshape(1))
        for i, v in enumerate(flat):
            if v is None:
                refuse(f"{name}[{i}] is None: every event needs a number", i)
            if isinstance(v, (complex, np.complexfloating)) and not isinstance(v, numbers.Real):
                refuse(f"{name}[{i}] = {v!r} is complex: give real numbers", i, v)
            if not isinstance(v, (numbers.Real, np.number)) or isinstance(v, (bool, np.bool_)):
                refuse(f"{name}[{i}] = {v!r} is not a number", i, v)
    elif array.dtype.kind == "c":
        refuse(f"{name} holds complex numbers ({array.dtype}): give real numbers")
    elif array.dtype.kind == "b":
        refuse(f"{name} holds booleans, not numbers")
    try:
        array = np.asarray(array, dtype=np.float64)
    except (TypeError, ValueError) as error:
        refuse(f"{name} must be an array of numbers: {error}")
    if array.ndim != 1:
        refuse(f"{name} must be one-dimensional, not of shape {array.shape}")
    return np.ascontiguousarray(array)


def as_real_array(values, name):
    """As as_fractions, for arrays that are settings rather than events (a
    spectrum's energies and rates): InvalidSettings naming the entry."""
    try:
        return as_fractions(values, name)
    except InvalidEvents as error:
        raise InvalidSettings(str(error), name if error.index is None else
                              f"{name}[{error.index}]", error.value) from None


def as_number(value, name):
    """A float from a real number; InvalidSettings naming the argument otherwise
    (None, a complex number, a string, a bool)."""
    if value is None:
        raise InvalidSettings(f"{name} is None: give a number", name, None)
    if isinstance(value, (bool, np.bool_)) or isinstance(value, (complex, np.complexfloating)):
        raise InvalidSettings(f"{name} = {value!r} is not a real number", name, value)
    if isinstance(value, (str, bytes)):
        raise InvalidSettings(f"{name} = {value!r} is not a number but a string", name, value)
    if isinstance(value, np.ma.MaskedArray) or value is np.ma.masked:
        raise InvalidSettings(f"{name} is masked: give a number", name, None)
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise InvalidSettings(f"{name} = {value!r} is not a number", name, value) from None
    return number


def is_sequence(value):
    """Whether a setting was given as several values (a list, tuple or 1-D array)."""
    return isinstance(value, (list, tuple)) or (isinstance(value, np.ndarray) and value.ndim == 1)


def as_cls(cl):
    """The confidence levels of a ``cl`` argument: (levels, several) where
    ``several`` says a sequence was given (one result per level then)."""
    if is_sequence(cl):
        levels = [as_number(c, f"cl[{i}]") for i, c in enumerate(cl)]
        if not levels:
            raise InvalidSettings("cl is an empty sequence: give at least one level", "cl", cl)
        return levels, True
    return [as_number(cl, "cl")], False


def as_min_width(min_width):
    """The admissible smallest width nearest to ``min_width``, within
    MIN_WIDTH_TOLERANCE; InvalidSettings listing the admissible ones otherwise."""
    w = as_number(min_width, "min_width")
    for allowed in _core.MIN_WIDTHS:
        if abs(w - allowed) <= MIN_WIDTH_TOLERANCE:
            return allowed
    raise InvalidSettings(
        f"min_width = {min_width!r} is not one of the admissible smallest widths "
        f"{', '.join(f'{v:g}' for v in _core.MIN_WIDTHS)} (matched within "
        f"{MIN_WIDTH_TOLERANCE:g})", "min_width", w)


def available_cores():
    """The cores this process may run on (its CPU affinity, as under SLURM or
    taskset), at least 1."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def as_threads(threads):
    """Worker threads: None gives one per available core; a number is taken
    as asked (more than the cores only if asked for); below 1 is an error."""
    if threads is None:
        return available_cores()
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be an int or None (one per core), not "
                        f"{type(threads).__name__} {threads!r}")
    if threads < 1:
        raise InvalidSettings(f"threads = {threads} must be at least 1 (None: one per core)",
                              "threads", int(threads))
    return int(threads)


def as_seed(seed):
    """A 64-bit seed from an int, None (fresh entropy from the system), a
    numpy.random.Generator (a number drawn from it) or a SeedSequence (its
    first 64-bit word)."""
    if seed is None:
        return int(np.random.SeedSequence().generate_state(1, np.uint64)[0])
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(0, 2**64, dtype=np.uint64))
    if isinstance(seed, np.random.SeedSequence):
        return int(seed.generate_state(1, np.uint64)[0])
    if isinstance(seed, (bool, np.bool_)) or not isinstance(seed, numbers.Integral):
        raise TypeError(f"seed must be an int, None (fresh entropy), a numpy.random.Generator "
                        f"or a numpy.random.SeedSequence, not {type(seed).__name__} {seed!r}")
    if not 0 <= seed < 2**64:
        raise InvalidSettings(f"seed = {seed} is outside 0 .. 2**64 - 1", "seed", int(seed))
    return int(seed)


def as_positive_means(values, name):
    """Total means of the objective: finite and above 0."""
    means = np.asarray(as_fractions(np.ravel(values), name), dtype=np.float64)
    bad = np.flatnonzero(~(np.isfinite(means) & (means > 0)))
    if bad.size:
        i = int(bad[0])
        where = f"{name}[{i}]" if np.ndim(values) else name
        raise InvalidSettings(f"{where} = {means[i]!r} is not a total mean: it must be finite "
                              "and above 0", where, float(means[i]))
    return means.reshape(np.shape(values))


@contextlib.contextmanager
def naming_arguments(**arguments):
    """Turns the core's errors for cl, min_width and background_mean into an
    InvalidSettings whose message starts with the argument's name and value."""
    try:
        yield
    except _core.InvalidConfidenceLevel as error:
        raise InvalidSettings(f"cl = {arguments.get('cl')!r}: {error}", "cl",
                              arguments.get("cl")) from None
    except _core.InvalidMinWidth as error:
        raise InvalidSettings(f"min_width = {arguments.get('min_width')!r}: {error}",
                              "min_width", arguments.get("min_width")) from None
    except _core.InvalidBackground as error:
        raise InvalidSettings(f"background_mean = {arguments.get('background_mean')!r}: {error}",
                              "background_mean", arguments.get("background_mean")) from None
    except InvalidEvents as error:
        if error.event_set is not None or str(error).startswith(error.name + "["):
            raise
        raise InvalidEvents(f"{error.name}[{error.index}] = {error.value!r}: {error}",
                            error.name, error.index, error.value) from None


def prepare_events(fractions, background_mean, background_fractions, stacklevel=3):
    """Checks one event set; returns (fractions, background_fractions) in
    increasing order of the signal fraction, with a warning if it had to sort."""
    signal = as_fractions(fractions, "fractions")
    rising = _core.check_fractions(signal, "fractions")
    background = None
    if background_fractions is not None:
        background = as_fractions(background_fractions, "background_fractions")
        if background.size != signal.size:
            raise InvalidEvents(f"background_fractions holds {background.size} fractions for "
                                f"{signal.size} events", "background_fractions")
        rising = _core.check_fractions(background, "background_fractions") and rising
    elif background_mean != 0:
        raise InvalidSettings(f"background_mean = {background_mean!r} needs "
                              "background_fractions, the events' fractions of the background "
                              "distribution", "background_mean", background_mean)
    if rising:  # in the core's order already
        return signal, background
    # The core's order (ties by background fraction), as the command line
    # takes the events too.
    signal, background, was_ordered = _core.order_events(signal, background)
    if not was_ordered:
        warnings.warn("fractions were not in increasing order; they have been sorted "
                      "(ties by background fraction, with their background fractions)",
                      UnsortedEventsWarning, stacklevel=stacklevel)
    return signal, background


def finite(value, name, *, positive=False, nonnegative=False):
    """A finite float (above 0 or at or above 0 if asked); InvalidSettings otherwise."""
    v = as_number(value, name)
    if not math.isfinite(v) or (positive and not v > 0) or (nonnegative and not v >= 0):
        rule = " above 0" if positive else " at or above 0" if nonnegative else ""
        raise InvalidSettings(f"{name} = {value!r} is not a finite number{rule}", name, v)
    return v
