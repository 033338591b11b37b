#!/usr/bin/python3
"""Benchmark of uplim.upper_limits: 10^4 event sets of 10 events each, on 1,
2, 4 and 8 threads (best of several runs), and the speed-up over one thread.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/bench_upper_limits.py

Not a test: the figures depend on the machine and its load. Beside the wall
time it prints the CPU time per limit (all threads together) and the cores
the run kept busy on average: a CPU time per limit that stays the same on 8
threads shows that the threads do not wait for each other, and a busy-core
count below the thread count shows that the machine had no more to give.
"""
import resource
import argparse
import os
import time

import numpy as np

import uplim


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def best_time(function, repeats):
    """The shortest wall time of `repeats` runs, and the CPU time of that run."""
    best = (float("inf"), 0.0)
    for _ in range(repeats):
        cpu, start = cpu_seconds(), time.perf_counter()
        function()
        wall = time.perf_counter() - start
        best = min(best, (wall, cpu_seconds() - cpu))
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sets", type=int, default=10_000)
    parser.add_argument("--events", type=int, default=10)
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    rng = np.random.default_rng(1)
    sets = np.sort(rng.random((args.sets, args.events)), axis=1)
    tables = uplim.default_tables()
    reference = uplim.upper_limits(sets, tables=tables, threads=1)
    print(f"{args.sets} event sets of {args.events} events, cl 0.9, "
          f"{os.cpu_count()} cores on this machine")
    base = None
    for threads in (int(t) for t in args.threads.split(",")):
        result = uplim.upper_limits(sets, tables=tables, threads=threads)
        assert np.array_equal(result.limit, reference.limit), "results depend on the threads"
        seconds, cpu = best_time(
            lambda: uplim.upper_limits(sets, tables=tables, threads=threads), args.repeats)
        base = base or seconds
        print(f"threads {threads:2d}: {seconds * 1e3:8.1f} ms, "
              f"{args.sets / seconds:9.0f} limits/s, speed-up {base / seconds:4.2f}, "
              f"CPU {cpu / args.sets * 1e6:5.1f} us per limit, {cpu / seconds:4.1f} cores busy")


if __name__ == "__main__":
    main()
