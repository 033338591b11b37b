"""The long calls on executors: a ProcessPoolExecutor and a dask.distributed
LocalCluster give the same bits as one process, report progress, pass on
uplim's errors with their numbering, and a worker lost mid-run gives a clear
error or a resubmission, never a short result."""
import concurrent.futures
import multiprocessing
import os
import signal
import threading
import time
import warnings

import numpy as np
import pytest

import uplim
from uplim import _tables

ENERGY = np.linspace(0.0, 60.0, 61)
MODELS = [uplim.Model(f"m{m}", uplim.Spectrum(ENERGY, 40 * np.exp(-ENERGY * 5 / m)), mass=m)
          for m in (8, 12, 20, 35, 60, 100, 200)]
MODELS.append(uplim.Model("none", uplim.Spectrum(ENERGY, np.where(ENERGY > 45, 1.0, 0.0)),
                          mass=500))
WINDOW = (2.0, 40.0)
FLAT = uplim.Spectrum(WINDOW, [1.0, 1.0])
BAND = dict(reference=1e-45, experiments=240, seed=7)
# Long enough (about a second on two workers) to lose a worker in the middle.
LONG = dict(reference=1e-45, experiments=2400, seed=7)
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning:tornado")


def same_band(a, b):
    assert a.models == b.models and a.seed == b.seed
    for x, y in zip(a.limits, b.limits):
        assert x.tobytes() == y.tobytes()
    np.testing.assert_array_equal(a.failed, b.failed)
    for name in ("median", "lower_1sigma", "upper_2sigma", "mu_ref"):
        assert getattr(a, name).tobytes() == getattr(b, name).tobytes()


def same_rows(a, b):
    """Structured arrays equal to the bit (object columns by value)."""
    assert a.dtype == b.dtype and a.shape == b.shape
    for name in a.dtype.names:
        if a.dtype[name].kind == "O":
            assert list(a[name]) == list(b[name]), name
        else:
            assert a[name].tobytes() == b[name].tobytes(), name


@pytest.fixture(scope="module")
def pool():
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as executor:
        yield executor


@pytest.fixture(scope="module")
def single_band():
    return uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, **BAND, threads=3)


def test_band_curve_and_limits_on_a_process_pool_equal_one_process(pool, single_band):
    seen = []
    band = uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, **BAND, executor=pool, tasks=7,
                               progress=lambda done, total: seen.append((done, total)))
    same_band(band, single_band)
    assert seen[0] == (0, 240) and seen[-1] == (240, 240)
    assert all(a[0] <= b[0] for a, b in zip(seen, seen[1:]))

    energies = [1.0, 3.1, 4.2, 7.7, 15.0, 22.0, 55.0]
    with pytest.warns(uplim.EventsOutsideWindowWarning, match="2 of 7 events"):
        spread = uplim.exclusion_curve(energies, MODELS, WINDOW, reference=1e-45, cl=[0.9, 0.95],
                                       executor=pool, tasks=3)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", uplim.EventsOutsideWindowWarning)
        alone = uplim.exclusion_curve(energies, MODELS, WINDOW, reference=1e-45, cl=[0.9, 0.95])
    for s, a in zip(spread, alone):
        same_rows(s.to_numpy(), a.to_numpy())
        assert s.results == a.results and s.status == a.status
        assert s.events.tobytes() == a.events.tobytes()

    rng = np.random.default_rng(5)
    sets = [np.sort(rng.random(rng.integers(0, 15))) for _ in range(101)]
    sets[40] = sets[40][::-1].copy()  # sorted with a warning, in both
    means = rng.uniform(0, 2, 101)
    background = [np.sort(rng.random(len(s))) for s in sets]
    background[40] = background[40][::-1].copy()  # travelling with its events
    with pytest.warns(uplim.UnsortedEventsWarning, match="event sets 40 "):
        spread = uplim.upper_limits(sets, background_mean=means, background_fractions=background,
                                    executor=pool, tasks=6)
    with pytest.warns(uplim.UnsortedEventsWarning):
        alone = uplim.upper_limits(sets, background_mean=means, background_fractions=background)
    same_rows(spread.to_numpy(), alone.to_numpy())
    assert spread[40] == alone[40] and spread.unsorted == alone.unsorted == (40,)


def test_errors_of_a_task_keep_their_numbering(pool):
    sets = np.sort(np.random.default_rng(2).random((50, 4)), axis=1)
    sets[37, 2] = 1.5
    with pytest.raises(uplim.InvalidEvents, match=r"^event_sets\[37\]: fractions\[2\]") as error:
        uplim.upper_limits(sets, executor=pool, tasks=5)
    assert (error.value.event_set, error.value.index, error.value.value) == (37, 2, 1.5)
    with pytest.raises(TypeError, match="executor"):
        uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, executor=object())
    with pytest.raises(uplim.InvalidSettings, match="tasks = 0"):
        uplim.upper_limits(sets[:3], executor=pool, tasks=0)


def test_ctrl_c_returns_at_once_and_cancels_the_tasks_not_started(pool):
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    try:
        start = time.monotonic()
        timer.start()
        with pytest.raises(KeyboardInterrupt):  # 400 tasks of about 0.3 s each
            uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, reference=1e-45,
                                experiments=200_000, executor=pool, tasks=400)
        latency = time.monotonic() - start - 0.5
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert latency < 1.0
    # The pool is free again once the two running tasks end: the others
    # were cancelled, not left queued.
    assert pool.submit(os.getpid).result(timeout=10) > 0


def test_a_worker_killed_mid_run_is_an_error_never_a_short_band():
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as executor:
        def kill_one(done, total):
            if 0 < done < total and executor._processes:
                pid = next(iter(executor._processes))
                os.kill(pid, signal.SIGKILL)

        with pytest.raises(uplim.IncompleteWork, match=r"task \d+ of 60 \(experiments .*"
                           r"nothing is returned") as error:
            uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, **LONG, executor=executor, tasks=60,
                                progress=kill_one)
        assert isinstance(error.value.__cause__, concurrent.futures.process.BrokenProcessPool)


distributed = pytest.importorskip("distributed", reason="dask.distributed (Debian's "
                                  "python3-distributed) is not installed")


@pytest.fixture(scope="module")
def dask_client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        yield client


def test_on_a_dask_cluster_the_band_has_the_same_bits_and_tables_load_once(dask_client,
                                                                          single_band):
    band = uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, **BAND, executor=dask_client)
    same_band(band, single_band)
    loads = dask_client.run(lambda: _tables._unpickled_loads)
    # 8 tasks over 2 workers: one load on each worker that ran any.
    assert max(loads.values()) == 1
    sets = np.sort(np.random.default_rng(9).random((64, 6)), axis=1)
    same_rows(uplim.upper_limits(sets, executor=dask_client).to_numpy(),
              uplim.upper_limits(sets).to_numpy())


def test_a_dask_worker_killed_mid_run_is_resubmitted(dask_client):
    pids = dask_client.run(os.getpid)
    killed = []

    def kill_one(done, total):
        if 0 < done < total and not killed:
            killed.append(next(iter(pids.values())))
            os.kill(killed[0], signal.SIGKILL)

    band = uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, **LONG, executor=dask_client,
                               tasks=60, progress=kill_one)
    assert killed  # the run outlived one of its workers
    same_band(band, uplim.expected_band(MODELS, WINDOW, FLAT, 3.0, **LONG, threads=4))
