"""Checks of the arguments at the boundary, with messages that name the
argument and the offending value."""
import contextlib
import warnings

import numpy as np

from . import _core


class UnsortedEventsWarning(UserWarning):
    """The events were not in increasing order of their signal fractions and
    have been sorted (the limit does not depend on their order)."""


def as_fractions(values, name):
    """A contiguous one-dimensional float64 array of any array-like of
    numbers (a list, a float32 array, a non-contiguous view, ...)."""
    try:
        array = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name} must be an array of numbers: {error}") from None
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    return np.ascontiguousarray(array)


def as_number(value, name):
    """A float from a number; ValueError naming the argument otherwise."""
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} = {value!r} is not a number") from None
    return number


@contextlib.contextmanager
def naming_arguments(**arguments):
    """Turns the core's errors for cl, min_width and background_mean into a
    ValueError that starts with the argument's name and value."""
    try:
        yield
    except _core.InvalidConfidenceLevel as error:
        raise ValueError(f"cl = {arguments.get('cl')!r}: {error}") from None
    except _core.InvalidMinWidth as error:
        raise ValueError(f"min_width = {arguments.get('min_width')!r}: {error}") from None
    except _core.InvalidBackground as error:
        raise ValueError(f"background_mean = {arguments.get('background_mean')!r}: {error}") from None
    except _core.InvalidEvents as error:
        name = "fractions" if error.which == "signal" else "background_fractions"
        raise ValueError(f"{name}[{error.index - 1}] = {error.value!r}: {error}") from None


def prepare_events(fractions, background_mean, background_fractions, stacklevel=3):
    """Checks one event set; returns (fractions, background_fractions) in
    increasing order of the signal fraction, with a warning if it had to sort."""
    signal = as_fractions(fractions, "fractions")
    nondecreasing = _core.check_fractions(signal, "fractions")
    background = None
    if background_fractions is not None:
        background = as_fractions(background_fractions, "background_fractions")
        if background.size != signal.size:
            raise ValueError(f"background_fractions holds {background.size} fractions for "
                             f"{signal.size} events")
        _core.check_fractions(background, "background_fractions")
    elif background_mean != 0:
        raise ValueError(f"background_mean = {background_mean!r} needs background_fractions, "
                         "the events' fractions of the background distribution")
    if not nondecreasing:
        order = (np.argsort(signal, kind="stable") if background is None
                 else np.lexsort((background, signal)))
        signal = signal[order]
        if background is not None:
            background = background[order]
            falls = np.flatnonzero(np.diff(background) < 0)
            if falls.size:
                i, before = order[falls[0] + 1], order[falls[0]]
                raise ValueError(
                    f"background_fractions[{i}] = {background[falls[0] + 1]!r} is below "
                    f"background_fractions[{before}] = {background[falls[0]]!r} of the event "
                    "before it in signal fraction: both must be cumulative fractions of the "
                    "same observable")
        warnings.warn("fractions were not in increasing order; they have been sorted "
                      "(with their background fractions)", UnsortedEventsWarning,
                      stacklevel=stacklevel)
    return signal, background
