"""Table sets: the package's own tables by default, or any folder."""
import functools
import os
from pathlib import Path

from . import _core

#: The tables installed with the package (a link to the source tree's data/
#: in a checkout or an editable install).
PACKAGE_TABLES = Path(__file__).resolve().parent / "data"


def default_folder():
    """Where ``TableSet()`` loads from: the folder named by the environment
    variable ``UPLIM_TABLES`` if it is set and not empty, else the tables that
    come with the package, else the C++ library's default location."""
    named = os.environ.get("UPLIM_TABLES")
    if named:
        return Path(named)
    if (PACKAGE_TABLES / "CMaxf.txt").is_file():
        return PACKAGE_TABLES
    return Path(_core.TableSet.default_folder())


class TableSet:
    """The seven tables of the method, loaded from one folder; immutable and
    safe to share between threads.

        >>> tables = uplim.TableSet()                 # the package's tables
        >>> tables = uplim.TableSet("my-tables")      # or any folder
        >>> uplim.upper_limit([0.2, 0.7], tables=tables).limit

    Raises :class:`uplim.TableError` (with ``file``, ``line`` and ``rule``)
    for a missing or broken table file, and for tables whose manifest says
    they are preliminary (a quick or scaled-down run of the generator) unless
    ``allow_preliminary=True``.
    """

    __slots__ = ("_core",)

    def __init__(self, folder=None, *, fine_thresholds=True, fine_levels=True,
                 verify_manifest=True, allow_preliminary=False):
        options = _core.TableOptions(fine_thresholds=fine_thresholds, fine_levels=fine_levels,
                                     verify_manifest=verify_manifest,
                                     allow_preliminary=allow_preliminary)
        folder = default_folder() if folder is None else Path(os.fspath(folder))
        self._core = _core.TableSet.load(folder, options)

    @classmethod
    def _wrap(cls, core_tables):
        self = cls.__new__(cls)
        self._core = core_tables
        return self

    @property
    def folder(self):
        """The folder the tables came from."""
        return Path(self._core.folder)

    @property
    def manifest(self):
        """What the folder's MANIFEST.txt says (``present`` is False without one)."""
        return self._core.manifest

    def cmax_threshold(self, cl, selector, mu):
        """The threshold of CMax at confidence level cl, width selector 1..7, total mean mu."""
        return self._core.cmax_threshold(cl, selector, mu)

    def conf_lev(self, m, x, mu):
        """(level, status) of an interval with m events and expected count x at total mean mu."""
        return self._core.conf_lev(m, x, mu)

    def conf_lev_new(self, m, x, mu):
        """As conf_lev, from the fine level table (mu <= 12, m <= 5)."""
        return self._core.conf_lev_new(m, x, mu)

    def cinf(self, y, f):
        """(level, status) for large means of an interval of fraction f and deviation y."""
        return self._core.cinf(y, f)

    def y_vs_clf(self, cl, f):
        """(y, status): the deviation at which an interval of fraction f reaches level cl."""
        return self._core.y_vs_clf(cl, f)

    def __repr__(self):
        profile = self.manifest.profile if self.manifest.present else "no manifest"
        return f"TableSet({str(self.folder)!r}, {profile})"


@functools.lru_cache(maxsize=1)
def _default_for(folder):
    return TableSet(folder)


def default_tables():
    """The TableSet of :func:`default_folder`, loaded once per folder and reused."""
    return _default_for(default_folder())


def resolve(tables):
    """The core table set for a ``tables`` argument: None (the default), a
    TableSet, or a folder."""
    if tables is None:
        return default_tables()._core
    if isinstance(tables, TableSet):
        return tables._core
    if isinstance(tables, _core.TableSet):
        return tables
    if isinstance(tables, (str, os.PathLike)):
        return TableSet(tables)._core
    raise TypeError(f"tables must be a TableSet, a folder or None, not {type(tables).__name__}")
