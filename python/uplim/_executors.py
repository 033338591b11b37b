"""The long calls on an executor: the work split into tasks of contiguous
blocks (experiments, models or event sets), submitted to any object with the
``concurrent.futures.Executor`` interface (``submit`` returning futures with
``done``, ``result`` and ``cancel``: a ``ProcessPoolExecutor``, a
``dask.distributed.Client``, an MPI pool), and the results joined in block
order. Each block is computed exactly as in one process (streams keyed by the
experiment, models and sets independent of each other), so the joined result
has the same bits as a single call."""
import numbers
import time

from ._errors import IncompleteWork, InvalidEvents, InvalidSettings, TableError
from ._progress import reporter

# How often the caller's thread looks at the futures: progress and Ctrl-C
# are handled between looks.
_POLL_SECONDS = 0.02
_REPORT_SECONDS = 0.1


def check_executor(executor):
    if not callable(getattr(executor, "submit", None)):
        raise TypeError(f"executor must have the concurrent.futures.Executor interface (a "
                        f"submit method), not {type(executor).__name__}")
    return executor


def workers(executor):
    """The number of workers of an executor where it can be told (a
    concurrent.futures pool, a dask.distributed Client), else None."""
    n = getattr(executor, "_max_workers", None)
    if isinstance(n, numbers.Integral) and n > 0:
        return int(n)
    nthreads = getattr(executor, "nthreads", None)
    if callable(nthreads):
        try:
            total = sum(nthreads().values())
        except Exception:  # a client that cannot tell: the default count
            return None
        return total or None
    return None


def task_count(executor, work, tasks):
    """How many tasks ``work`` items are split into: ``tasks`` if given, else
    four per worker (16 where the workers cannot be counted), at most one per
    item."""
    if tasks is None:
        n = workers(executor)
        tasks = 4 * n if n else 16
    elif isinstance(tasks, (bool,)) or not isinstance(tasks, numbers.Integral):
        raise TypeError(f"tasks must be an int, not {type(tasks).__name__} {tasks!r}")
    elif tasks < 1:
        raise InvalidSettings(f"tasks = {tasks} must be at least 1", "tasks", int(tasks))
    return max(1, min(int(tasks), work))


def blocks(work, tasks):
    """``tasks`` contiguous blocks (first, count) covering 0 .. work - 1 once,
    their sizes differing by at most one."""
    edges = [k * work // tasks for k in range(tasks + 1)]
    return [(edges[k], edges[k + 1] - edges[k]) for k in range(tasks)]


_OWN_ERRORS = (InvalidEvents, InvalidSettings, TableError)


def run(executor, function, arguments, sizes, what, progress, description, own_error=None):
    """Submits ``function(*a)`` for each ``a`` of ``arguments`` and returns
    their results in that order. ``sizes`` are the items of each task (for
    ``progress(done, total)``), ``what(i)`` describes task i for messages.

    A task that raises one of uplim's own errors re-raises it (as
    ``own_error(i, error)`` returns it, when given); any other
    failure (a worker lost, a broken pool, an exception of the executor) is an
    :class:`IncompleteWork` naming the task, and nothing is returned. Ctrl-C,
    an exception of ``progress`` or of a task cancels the tasks not yet done.
    """
    total = sum(sizes)
    futures = []
    with reporter(progress, description) as report:
        try:
            for i, a in enumerate(arguments):
                try:
                    futures.append(executor.submit(function, *a))
                except Exception as error:
                    raise IncompleteWork(f"task {i + 1} ({what(i)}) could not be submitted to "
                                         f"the executor: {type(error).__name__}: {error}; "
                                         "nothing is returned", i, what(i)) from error
            results = [None] * len(futures)
            pending = list(range(len(futures)))
            done = 0
            last = time.monotonic()
            if report is not None:
                report(0, total)
            while pending:
                still = []
                for i in pending:
                    if not futures[i].done():
                        still.append(i)
                        continue
                    try:
                        results[i] = futures[i].result()
                    except _OWN_ERRORS as error:
                        if own_error is None:
                            raise
                        raise own_error(i, error) from None
                    except BaseException as error:
                        if isinstance(error, KeyboardInterrupt):
                            raise
                        raise IncompleteWork(
                            f"task {i + 1} of {len(futures)} ({what(i)}) failed on the "
                            f"executor: {type(error).__name__}: {error}; nothing is returned",
                            i, what(i)) from error
                    done += sizes[i]
                pending = still
                now = time.monotonic()
                if report is not None and pending and now - last >= _REPORT_SECONDS:
                    report(done, total)
                    last = now
                if pending:
                    time.sleep(_POLL_SECONDS)
            if report is not None:
                report(total, total)
        except BaseException:
            for f in futures:
                f.cancel()
            raise
    return results


def incomplete(message, task, what):
    """The error for a task whose result does not hold what was asked."""
    return IncompleteWork(f"task {task + 1} ({what}) returned {message}; nothing is returned",
                          task, what)
