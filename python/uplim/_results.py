"""Results of limits: the status flags, one limit, many limits."""
import enum
import sys
from typing import NamedTuple

import numpy as np

_flag_options = {"boundary": enum.KEEP} if sys.version_info >= (3, 11) else {}


class LimitFlag(enum.Flag, **_flag_options):
    """The bits of the status word ``iflag`` of a limit (the names are the
    C++ library's, so they read the same in the command's output).

        >>> r = uplim.upper_limit([0.1, 0.5])
        >>> uplim.LimitFlag.SearchFailed in r.flags
        False
    """

    FirstEstimateNotConverged = 1  #: the first estimate did not settle in 5 passes
    EstimateStatus1 = 4  #: an interval of the estimate used the power-law extension
    EstimateStatus2 = 8  #: an interval of the estimate used the normal-quantile form
    BestEstimateStatus1 = 16  #: the estimate's own interval: power-law extension
    BestEstimateStatus2 = 32  #: the estimate's own interval: normal-quantile form
    SearchFailed = 64  #: the root search failed or a level could not be computed
    ZeroLimit = 128  #: with SearchFailed (iflag 192): the background alone excludes every signal
    FurtherRoots = 256  #: the scan of small means found further roots
    LargestRootMoved = 512  #: the limit was moved to a larger root
    #: the total mean lies above the largest mean at which the threshold table
    #: was simulated (not part of ``iflag``)
    ThresholdExtrapolated = 1024

    def names(self):
        """The names of the flags set, in the order of their values."""
        return [f.name for f in LimitFlag if f in self]


def _flag_text(flags):
    names = flags.names()
    return "|".join(names) if names else "none"


class Interval(NamedTuple):
    """The deciding interval: the widest interval holding ``m`` events whose
    level decided the limit. ``begin`` and ``end`` are event indices 0..N+1 of
    the sorted events counted from 1 (0 and N+1 are the ends of the range);
    ``lower`` and ``upper`` are its signal fractions."""

    m: int
    begin: int
    end: int
    lower: float
    upper: float
    width: float


class LimitResult:
    """The upper limit of one event set and how it was found.

    Attributes: ``limit`` (upper limit on the signal mean), ``total_mean``
    (signal plus background at the limit), ``flags`` (:class:`LimitFlag`),
    ``iflag`` (the status word as a number), ``interval`` (:class:`Interval`,
    with ``m``), ``cmax`` and ``threshold`` (CMax at the limit and its
    threshold), ``further_roots`` (signal means), ``evaluations`` (of the
    objective), ``first_estimate``, and the request: ``cl``, ``min_width``,
    ``background_mean``, ``fractions`` (sorted), ``background_fractions``.
    """

    __slots__ = ("limit", "total_mean", "flags", "iflag", "interval", "cmax", "threshold",
                 "further_roots", "evaluations", "first_estimate", "cl", "min_width",
                 "background_mean", "fractions", "background_fractions")

    def __init__(self, **fields):
        for name in self.__slots__:
            setattr(self, name, fields[name])

    @property
    def m(self):
        """The count of the deciding interval."""
        return self.interval.m

    def to_dict(self):
        """The result as a dict of plain Python values (JSON-ready): the
        fields, the interval's fields by their names, ``flags`` as the list of
        flag names, the events as lists.

            >>> uplim.upper_limit([0.2, 0.7]).to_dict()["limit"]
        """
        i = self.interval
        return {
            "cl": self.cl, "min_width": self.min_width, "background_mean": self.background_mean,
            "events": None if self.fractions is None else int(self.fractions.size),
            "limit": self.limit, "total_mean": self.total_mean,
            "iflag": self.iflag, "flags": self.flags.names(), "m": i.m,
            "interval_begin": i.begin, "interval_end": i.end, "lower_fraction": i.lower,
            "upper_fraction": i.upper, "width": i.width, "cmax": self.cmax,
            "threshold": self.threshold, "further_roots": list(self.further_roots),
            "evaluations": self.evaluations, "first_estimate": self.first_estimate,
            "fractions": None if self.fractions is None else self.fractions.tolist(),
            "background_fractions": (None if self.background_fractions is None
                                     else self.background_fractions.tolist()),
        }

    def __repr__(self):
        i = self.interval
        return (f"LimitResult(limit={self.limit:.6g}, cl={self.cl:g}, flags={_flag_text(self.flags)}, "
                f"m={i.m}, interval=[{i.lower:.6g}, {i.upper:.6g}] (events {i.begin}..{i.end}), "
                f"cmax={self.cmax:.6g}, threshold={self.threshold:.6g}, "
                + (f"total_mean={self.total_mean:.6g}, " if self.background_mean else "")
                + (f"further_roots={[round(r, 6) for r in self.further_roots]}, "
                   if self.further_roots else "")
                + f"evaluations={self.evaluations})")

    def __eq__(self, other):
        if not isinstance(other, LimitResult):
            return NotImplemented
        for name in self.__slots__:
            a, b = getattr(self, name), getattr(other, name)
            if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
                if a is None or b is None or not np.array_equal(a, b):
                    return False
            elif a != b:
                return False
        return True

    __hash__ = None


def flag_columns(iflag):
    """(name, boolean array) of every flag for the status words ``iflag``."""
    iflag = np.asarray(iflag, dtype=np.int64)
    return [(flag.name, (iflag & flag.value) != 0) for flag in LimitFlag]


def structured(columns):
    """A numpy structured array of (name, 1-D array) columns of one length."""
    n = len(columns[0][1]) if columns else 0
    out = np.empty(n, dtype=[(name, np.asarray(values).dtype) for name, values in columns])
    for name, values in columns:
        out[name] = values
    return out


def pandas():
    """pandas, imported when an export asks for it."""
    try:
        import pandas
    except ImportError:
        raise ImportError("to_pandas() needs pandas (Debian: apt install python3-pandas; or "
                          "pip install pandas); to_numpy() gives the same rows without it") from None
    return pandas


def frozen_copy(array):
    """A read-only copy, so that a result does not change with the caller's array."""
    if array is None:
        return None
    copy = np.array(array, dtype=np.float64, copy=True)
    copy.flags.writeable = False
    return copy


def result_from_core(r, cl, min_width, background_mean, fractions, background_fractions):
    return LimitResult(
        limit=r.limit, total_mean=r.total_mean, flags=LimitFlag(r.flags.word()),
        iflag=r.flags.iflag(),
        interval=Interval(r.m, r.interval_begin, r.interval_end, r.lower_fraction,
                          r.upper_fraction, r.width),
        cmax=r.cmax, threshold=r.threshold, further_roots=tuple(r.further_roots),
        evaluations=r.evaluations, first_estimate=r.first_estimate, cl=cl,
        min_width=min_width, background_mean=background_mean, fractions=frozen_copy(fractions),
        background_fractions=frozen_copy(background_fractions))


class LimitResults:
    """The limits of many event sets: numpy arrays with one entry per set
    (``limit``, ``total_mean``, ``iflag``, ``flag_word`` (``iflag`` with the
    library's own flags, as :class:`LimitFlag` values), ``m``, ``interval_begin``,
    ``interval_end``, ``lower_fraction``, ``upper_fraction``, ``width``,
    ``cmax``, ``threshold``, ``evaluations``, ``first_estimate``), and a
    sequence of :class:`LimitResult` (``results[i]``, ``len``, iteration).
    ``unsorted`` lists the sets that were sorted."""

    _columns = ("limit", "total_mean", "iflag", "flag_word", "m", "interval_begin", "interval_end",
                "lower_fraction", "upper_fraction", "width", "cmax", "threshold", "evaluations",
                "first_estimate")

    def __init__(self, columns, further_roots, unsorted, cl, min_width, background_means,
                 fractions, offsets, background_fractions):
        for name in self._columns:
            setattr(self, name, columns[name])
        self._further_roots = further_roots
        self.unsorted = tuple(unsorted)
        self.cl = cl
        self.min_width = min_width
        self._background_means = background_means
        self._fractions = frozen_copy(fractions)
        self._offsets = offsets
        self._background_fractions = frozen_copy(background_fractions)

    @property
    def flags(self):
        """The status flags of every set, as a list of :class:`LimitFlag`."""
        return [LimitFlag(int(i)) for i in self.flag_word]

    def further_roots(self, i):
        """The further roots of set i (signal means), a tuple."""
        return self._further_roots.get(i, ())

    @property
    def background_mean(self):
        """The background mean of every set (an array)."""
        return np.broadcast_to(self._background_means, (len(self),)).copy()

    @property
    def events(self):
        """The number of events of every set (an array)."""
        return np.diff(self._offsets)

    def __len__(self):
        return len(self.limit)

    def _select(self, index):
        """The results of the sets ``index`` (an array of set numbers), as LimitResults."""
        columns = {name: getattr(self, name)[index] for name in self._columns}
        roots = {new: self._further_roots[old] for new, old in enumerate(index)
                 if old in self._further_roots}
        position = {old: new for new, old in enumerate(index)}
        unsorted = sorted(position[i] for i in self.unsorted if i in position)
        pieces = [slice(self._offsets[i], self._offsets[i + 1]) for i in index]
        sizes = np.array([p.stop - p.start for p in pieces], dtype=np.int64)
        offsets = np.zeros(len(index) + 1, dtype=np.int64)
        np.cumsum(sizes, out=offsets[1:])

        def gather(flat):
            if flat is None:
                return None
            return np.concatenate([flat[p] for p in pieces]) if pieces else np.zeros(0)

        means = (self._background_means if len(self._background_means) == 1
                 else self._background_means[index])
        return LimitResults(columns, roots, unsorted, self.cl, self.min_width, means,
                            gather(self._fractions), offsets, gather(self._background_fractions))

    def __getitem__(self, i):
        n = len(self)
        if isinstance(i, slice):
            return self._select(np.arange(n)[i])
        if isinstance(i, (list, np.ndarray)):
            index = np.asarray(i)
            if index.dtype == bool:
                if index.shape != (n,):
                    raise IndexError(f"a boolean mask of {index.size} entries for {n} event sets")
                return self._select(np.flatnonzero(index))
            if index.size and index.dtype.kind not in "iu":
                raise TypeError("LimitResults take an int, a slice, a boolean mask or an array "
                                "of set numbers")
            index = index.astype(np.int64).reshape(-1)
            bad = index[(index < -n) | (index >= n)]
            if bad.size:
                raise IndexError(f"event set {bad[0]} of {n}")
            return self._select(np.where(index < 0, index + n, index))
        if not isinstance(i, (int, np.integer)) or isinstance(i, (bool, np.bool_)):
            raise TypeError("LimitResults take an int, a slice, a boolean mask or an array of "
                            "set numbers")
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError(f"event set {i} of {n}")
        lo, hi = self._offsets[i], self._offsets[i + 1]
        mean = float(self._background_means[0 if len(self._background_means) == 1 else i])
        return LimitResult(
            limit=float(self.limit[i]), total_mean=float(self.total_mean[i]),
            flags=LimitFlag(int(self.flag_word[i])), iflag=int(self.iflag[i]),
            interval=Interval(int(self.m[i]), int(self.interval_begin[i]),
                              int(self.interval_end[i]), float(self.lower_fraction[i]),
                              float(self.upper_fraction[i]), float(self.width[i])),
            cmax=float(self.cmax[i]), threshold=float(self.threshold[i]),
            further_roots=self.further_roots(i), evaluations=int(self.evaluations[i]),
            first_estimate=bool(self.first_estimate[i]), cl=self.cl, min_width=self.min_width,
            background_mean=mean, fractions=self._fractions[lo:hi],
            background_fractions=(None if self._background_fractions is None
                                  else self._background_fractions[lo:hi]))

    def __iter__(self):
        return (self[i] for i in range(len(self)))

    def to_numpy(self):
        """One row per event set as a numpy structured array: the columns,
        ``events``, ``background_mean``, ``cl``, ``min_width``, one boolean
        column per flag (named as :class:`LimitFlag`) and ``further_roots``
        (tuples).

            >>> uplim.upper_limits(sets).to_numpy()["limit"]
        """
        n = len(self)
        columns = [(name, getattr(self, name)) for name in self._columns]
        columns += [("events", self.events), ("background_mean", self.background_mean),
                    ("cl", np.full(n, self.cl)), ("min_width", np.full(n, self.min_width))]
        columns += flag_columns(self.iflag)
        roots = np.empty(n, dtype=object)
        roots[:] = [self.further_roots(i) for i in range(n)]
        columns.append(("further_roots", roots))
        return structured(columns)

    def to_pandas(self):
        """The rows of :meth:`to_numpy` as a pandas DataFrame (pandas is
        imported only here).

            >>> uplim.upper_limits(sets).to_pandas().query("SearchFailed")
        """
        return pandas().DataFrame(self.to_numpy())

    def __repr__(self):
        n = len(self)
        if n == 0:
            return "LimitResults(0 event sets)"
        failed = int(np.count_nonzero(self.iflag & LimitFlag.SearchFailed.value))
        return (f"LimitResults({n} event sets, cl={self.cl:g}, limit median "
                f"{np.median(self.limit):.6g}, range {self.limit.min():.6g} to "
                f"{self.limit.max():.6g}, {failed} with SearchFailed)")
