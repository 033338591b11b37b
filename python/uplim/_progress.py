"""The ``progress`` argument of the long calls: None, True (a progress bar,
tqdm's when it is installed), or a callable ``progress(done, total)``."""
import contextlib
import sys
import time


class _TextBar:
    """A one-line bar on standard error, for when tqdm is not installed."""

    def __init__(self, description):
        self.description = description
        self.shown = None
        self.start = time.monotonic()

    def __call__(self, done, total):
        percent = int(100 * done / total) if total else 100
        if percent == self.shown:
            return
        self.shown = percent
        filled = percent // 4
        elapsed = time.monotonic() - self.start
        sys.stderr.write(f"\r{self.description}: [{'#' * filled}{'.' * (25 - filled)}] "
                         f"{percent:3d} % ({done}/{total}, {elapsed:.0f} s)")
        sys.stderr.flush()

    def close(self):
        if self.shown is not None:
            sys.stderr.write("\n")
            sys.stderr.flush()


class _TqdmBar:
    def __init__(self, tqdm, description):
        self.tqdm, self.description, self.bar = tqdm, description, None

    def __call__(self, done, total):
        if self.bar is None:
            self.bar = self.tqdm(total=total, desc=self.description, leave=True)
        self.bar.update(done - self.bar.n)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def _bar(description):
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return _TextBar(description)
    return _TqdmBar(tqdm, description)


@contextlib.contextmanager
def reporter(progress, description):
    """The callable to hand to the extension (or None) for a ``progress``
    argument; a bar is closed when the call ends, however it ends."""
    if progress is None or progress is False:
        yield None
        return
    if progress is True:
        bar = _bar(description)
        try:
            yield bar
        finally:
            bar.close()
        return
    if not callable(progress):
        raise TypeError(f"progress must be None, True (a progress bar) or a callable "
                        f"progress(done, total), not {type(progress).__name__}")
    yield progress
