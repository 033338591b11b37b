"""uplim: frequentist upper limits on the expected number of signal events in
a counting experiment whose events may include an unknown background.

Give each observed event as its cumulative fraction of the expected signal
distribution (0 to 1):

    >>> import uplim
    >>> r = uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95], cl=0.9)
    >>> r.limit                       # upper limit on the signal mean
    >>> r.flags, r.interval           # status flags, the deciding interval

Many event sets on all cores: :func:`upper_limits`; the objective of the
search: :class:`Objective`; exclusion curves and expected bands from event
energies and spectra: :func:`exclusion_curve`, :func:`expected_band`; plots:
:mod:`uplim.plot`. Nothing here prints or ends the interpreter: bad input
raises :class:`InvalidEvents` or :class:`InvalidSettings` (ValueErrors naming
the argument and the value, indices from 0), a missing or broken table raises
:class:`TableError` (an OSError).
"""
from . import _core
from ._analysis import (EventsOutsideWindowWarning, ExclusionCurve, ExpectedBand, Model,
                        PowerConstrainedLimits, Spectrum, exclusion_curve, expected_band,
                        power_constrained_limit)
from ._checks import MIN_WIDTH_TOLERANCE, UnsortedEventsWarning
from ._closed_forms import empty_interval_level, empty_interval_limit, poisson_upper_limit
from ._errors import IncompleteWork, InvalidEvents, InvalidSettings, TableError
from ._io import FileFormatError, read, read_spectra, write, write_spectra
from ._limits import Objective, ObjectiveValues, upper_limit, upper_limits
from ._results import Interval, LimitFlag, LimitResult, LimitResults
from ._tables import TableSet, default_folder, default_tables
from . import models

#: The seven admissible smallest interval widths, as fractions of the range.
MIN_WIDTHS = tuple(_core.MIN_WIDTHS)

__version__: str = _core.__version__

__all__ = [
    "models", "EventsOutsideWindowWarning", "ExclusionCurve", "ExpectedBand", "Model",
    "PowerConstrainedLimits", "Spectrum",
    "empty_interval_level", "empty_interval_limit", "exclusion_curve", "expected_band",
    "poisson_upper_limit", "power_constrained_limit", "Interval", "LimitFlag", "LimitResult", "LimitResults", "MIN_WIDTHS", "Objective",
    "ObjectiveValues", "IncompleteWork", "InvalidEvents", "InvalidSettings", "MIN_WIDTH_TOLERANCE", "TableError", "TableSet", "UnsortedEventsWarning", "default_folder",
    "default_tables", "upper_limit", "upper_limits", "FileFormatError", "read", "read_spectra",
    "write", "write_spectra",
]
