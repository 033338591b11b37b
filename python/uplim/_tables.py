"""Table sets: the package's own tables by default, or any folder."""
import functools
import hashlib
import os
import threading
from pathlib import Path

from . import _core
from ._errors import TableError

#: The table files of a folder, as the loader opens them.
TABLE_FILES = ("CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt", "y_vs_CLf.txt", "CLtable.txt",
               "CLtableNew.txt", "ymintable.txt")

# Table sets unpickled in this process, by folder, options and checksums: a
# worker that receives many objects referring to one folder loads it once.
_UNPICKLED = {}
_UNPICKLED_LOCK = threading.Lock()
_unpickled_loads = 0  # folders loaded here by unpickling (once each)

#: The tables installed with the package (a link to the source tree's data/
#: in a checkout or an editable install).
PACKAGE_TABLES = Path(__file__).resolve().parent / "data"


def default_folder():
    """Where ``TableSet()`` loads from: the folder named by the environment
    variable ``UPLIM_TABLES`` if it is set and not empty, else the tables that
    come with the package, else the C++ library's default location.

        >>> uplim.default_folder()
        PosixPath('.../uplim/data')
    """
    return _folder_for(os.environ.get("UPLIM_TABLES"))


@functools.lru_cache(maxsize=8)
def _folder_for(named):
    # Resolved once for each value of UPLIM_TABLES: the look at the package's
    # own files is a system call that every limit would otherwise make.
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

    A TableSet pickles as its folder, its options and the SHA-256 of its
    files: unpickling loads the folder (once per process and folder) and
    raises TableError if a file is no longer the one that was pickled.
    """

    __slots__ = ("_core", "_checksums")

    def __init__(self, folder=None, *, fine_thresholds=True, fine_levels=True,
                 verify_manifest=True, allow_preliminary=False):
        options = _core.TableOptions(fine_thresholds=fine_thresholds, fine_levels=fine_levels,
                                     verify_manifest=verify_manifest,
                                     allow_preliminary=allow_preliminary)
        folder = default_folder() if folder is None else Path(os.fspath(folder))
        self._core = _core.TableSet.load(folder, options)
        self._checksums = None

    @classmethod
    def _wrap(cls, core_tables):
        self = cls.__new__(cls)
        self._core = core_tables
        self._checksums = None
        return self

    @property
    def options(self):
        """The loading options as keyword arguments of TableSet."""
        o = self._core.options
        return {"fine_thresholds": o.fine_thresholds, "fine_levels": o.fine_levels,
                "verify_manifest": o.verify_manifest, "allow_preliminary": o.allow_preliminary}

    def checksums(self):
        """The SHA-256 (hex) of each table file of the folder, by file name."""
        if self._checksums is None:
            self._checksums = _checksums(self.folder)
        return dict(self._checksums)

    def __reduce__(self):
        return (_unpickle, (str(self.folder), self.options, tuple(sorted(self.checksums().items()))))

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


def _checksums(folder):
    sums = {}
    for name in TABLE_FILES:
        path = Path(folder) / name
        if path.is_file():
            sums[name] = hashlib.sha256(path.read_bytes()).hexdigest()
    return sums


def _unpickle(folder, options, checksums):
    global _unpickled_loads
    key = (folder, tuple(sorted(options.items())), checksums)
    with _UNPICKLED_LOCK:
        tables = _UNPICKLED.get(key)
        if tables is None:
            tables = TableSet(folder, **options)
            _unpickled_loads += 1
            now = tables.checksums()
            for name, digest in checksums:
                if now.get(name) != digest:
                    path = Path(folder) / name
                    raise TableError(f"{path}: not the file that was pickled (its SHA-256 is "
                                     f"{now.get(name, 'missing')}, was {digest})", str(path), 0,
                                     "the file that was pickled")
            _UNPICKLED[key] = tables
    return tables


@functools.lru_cache(maxsize=1)
def _default_for(named):
    return TableSet(_folder_for(named))


def default_tables():
    """The TableSet of :func:`default_folder`, loaded once per folder and reused.

        >>> uplim.default_tables().manifest.profile
        'production'
    """
    return _default_for(os.environ.get("UPLIM_TABLES"))


def as_table_set(tables, core_tables):
    """A TableSet for the ``tables`` argument, to hand to worker processes
    (it pickles by folder and checksums)."""
    return tables if isinstance(tables, TableSet) else TableSet._wrap(core_tables)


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
    raise TypeError(f"tables must be a uplim.TableSet, a folder or None, not "
                    f"{type(tables).__name__}")
