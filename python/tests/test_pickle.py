"""Every public object pickles and comes back equal, so that multiprocessing,
joblib and executors work; a TableSet comes back by its folder and checksums."""
import concurrent.futures
import multiprocessing
import pickle
import subprocess
import sys

import numpy as np
import pytest

import uplim

ENERGY = np.linspace(0.0, 60.0, 61)
MODELS = [uplim.Model(f"m{m}", uplim.Spectrum(ENERGY, 100 * np.exp(-ENERGY * 5 / m)), mass=m)
          for m in (10, 100)]
FLAT = uplim.Spectrum([2, 40], [1, 1], interpolation="log-linear")


def same(a, b):
    """Equal objects: the same type, and equal fields (arrays element by element)."""
    assert type(a) is type(b)
    if isinstance(a, np.ndarray):
        np.testing.assert_array_equal(a, b)
    elif isinstance(a, (list, tuple)):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            same(x, y)
    elif hasattr(a, "__dict__") or hasattr(a, "__slots__"):
        names = set(getattr(a, "__dict__", {})) | set(getattr(a, "__slots__", ()))
        for name in names - {"_core", "_checksums"}:
            same(getattr(a, name), getattr(b, name))
    else:
        assert a == b or (a != a and b != b)


def round_trip(obj):
    return pickle.loads(pickle.dumps(obj))


def test_every_public_object_round_trips():
    events = [0.1, 0.35, 0.5, 0.8, 0.95]
    objective = uplim.Objective(events, background_mean=1.0,
                                background_fractions=[0.2, 0.3, 0.4, 0.6, 0.9])
    curve = uplim.exclusion_curve([3.0, 8.0, 21.0], MODELS, (2, 40), reference=1e-45)
    objects = [
        uplim.upper_limit(events), uplim.upper_limits([events, events[:2]]),
        uplim.upper_limits([events, events[:2]])[1:], objective(np.linspace(1, 9, 5)),
        curve, uplim.expected_band(MODELS, (2, 40), FLAT, 3.0, experiments=20),
        uplim.LimitFlag(256 | 64), MODELS[0], FLAT,
    ]
    for obj in objects:
        same(round_trip(obj), obj)
    copy = round_trip(objective)
    same(copy(np.linspace(2, 8, 7)), objective(np.linspace(2, 8, 7)))
    assert repr(copy) == repr(objective)
    spectrum = round_trip(FLAT)
    assert spectrum.interpolation == "log-linear" and spectrum.integral(2, 40) == 38.0


@pytest.mark.parametrize("error", [
    uplim.InvalidEvents("fractions[1] = 2.0 is outside [0, 1]", "fractions", 1, 2.0, 4),
    uplim.InvalidSettings("cl = 0.5: outside", "cl", 0.5),
    uplim.TableError("x/CMaxf.txt, line 3: bad", "x/CMaxf.txt", 3, "bad"),
    uplim.IncompleteWork("task 2 of 8 (experiments 125 to 249) failed", 1,
                         "experiments 125 to 249"),
])
def test_exceptions_keep_their_attributes(error):
    copy = round_trip(error)
    assert type(copy) is type(error) and str(copy) == str(error)
    assert copy.__reduce__() == error.__reduce__()


def test_a_table_set_reloads_by_folder_once_and_checks_its_files(tmp_path, table_copy):
    folder = table_copy  # no manifest: the pickle's own checksums are what notices a change
    tables = uplim.TableSet(folder, fine_levels=False)
    data = pickle.dumps(tables)
    first, second = pickle.loads(data), pickle.loads(data)
    assert first is second  # one load per folder, options and files in a process
    assert first.folder == tables.folder and first.options == tables.options
    assert first.checksums() == tables.checksums() and len(tables.checksums()) == 7
    assert uplim.upper_limit([0.3], tables=first) == uplim.upper_limit([0.3], tables=tables)
    # A worker whose folder no longer holds the pickled files refuses them.
    (tmp_path / "tables.pickle").write_bytes(data)
    with open(folder / "CLtable.txt", "a") as f:
        f.write("\n")
    run = subprocess.run([sys.executable, "-c", "import pickle, sys; "
                          "pickle.loads(open(sys.argv[1], 'rb').read())",
                          str(tmp_path / "tables.pickle")], capture_output=True, text=True)
    assert run.returncode != 0
    assert "uplim.TableError: " + str(folder / "CLtable.txt") + ": not the file that was " \
        "pickled" in run.stderr


def _limit_in_worker(events, tables):
    return uplim.upper_limit(events, tables=tables)


def test_worker_processes_get_the_same_limits():
    sets = [np.sort(np.random.default_rng(i).random(6)) for i in range(6)]
    tables = uplim.default_tables()
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        limits = list(pool.map(_limit_in_worker, sets, [tables] * len(sets)))
        values = pool.submit(uplim.Objective(sets[0]), np.array([2.0, 5.0])).result()
    assert limits == [uplim.upper_limit(s) for s in sets]
    same(values, uplim.Objective(sets[0])(np.array([2.0, 5.0])))
