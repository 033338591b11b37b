#!/usr/bin/python3
"""Benchmark of uplim.expected_band on executors: one band (10 models, a flat
background of mean 5) in one process on 1 and on N threads, on a
ProcessPoolExecutor of N processes and on a dask.distributed LocalCluster of
N single-thread workers; checks that every run gives the same bits.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/bench_executors.py [--experiments 20000] [--workers 4]

Not a test: the figures depend on the machine and its load (printed with
them). The start of the pool or cluster is timed apart from the band.
"""
import argparse
import concurrent.futures
import multiprocessing
import os
import time

import numpy as np

import uplim


def models():
    energy = np.arange(0.0, 100.25, 0.25)
    out = []
    for mass in np.geomspace(10, 1000, 10):
        mu = mass * 122 / (mass + 122)
        e0 = 2 * mu**2 * (220 / 3e5) ** 2 / 122 * 1e6
        out.append(uplim.Model(f"{mass:.3g} GeV", uplim.Spectrum(energy, 40 / e0 * np.exp(
            -energy / e0)), mass=mass))
    return out


def timed(function):
    start = time.perf_counter()
    value = function()
    return value, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--experiments", type=int, default=20000)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    n = args.workers
    window, flat = (2.0, 50.0), uplim.Spectrum((2.0, 50.0), [1.0, 1.0])

    def band(**kw):
        return uplim.expected_band(models(), window, flat, 5.0, reference=1e-45,
                                   experiments=args.experiments, seed=1, **kw)

    print(f"band of 10 models, {args.experiments} experiments; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    reference, t1 = timed(lambda: band(threads=1))
    print(f"{'one process, 1 thread:':40s} {t1:7.2f} s")
    rows = [("one process, %d threads" % n, lambda: band(threads=n), None)]
    context = multiprocessing.get_context("spawn")
    pool, start = timed(lambda: concurrent.futures.ProcessPoolExecutor(n, mp_context=context))
    # A first small task starts the workers: their start is timed apart.
    _, warm = timed(lambda: list(pool.map(abs, range(n))))
    rows.append((f"ProcessPoolExecutor({n})", lambda: band(executor=pool), start + warm))
    try:
        import distributed
    except ImportError:
        distributed = None
    def report(name, run, started=None):
        # On an executor the first band pays the workers' import of uplim and
        # their table load; the second shows the band alone.
        for attempt in ("first", "second") if started is not None else ("",):
            result, seconds = timed(run)
            same = all(a.tobytes() == b.tobytes() for a, b in zip(result.limits,
                                                                  reference.limits))
            label = f"{name}{', ' + attempt if attempt else ''}:"
            extra = "" if started is None or attempt != "first" else \
                f"  (start {started:.2f} s before)"
            print(f"{label:40s} {seconds:7.2f} s  speed-up {t1 / seconds:4.1f}  "
                  f"same bits: {same}{extra}")

    for name, run, started in rows:
        report(name, run, started)
    pool.shutdown()
    if distributed is not None:
        def cluster():
            c = distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                         dashboard_address=None, silence_logs=40)
            return c, distributed.Client(c)
        (c, client), started = timed(cluster)
        report(f"Dask LocalCluster({n} workers)", lambda: band(executor=client), started)
        client.close()
        c.close()


if __name__ == "__main__":
    main()
