"""The closed-form limits quoted beside the limit, with Python signatures."""
from . import _core
from ._checks import as_number, finite
from ._errors import InvalidSettings


def poisson_upper_limit(n: int, cl: float) -> float:
    """The Poisson upper limit for ``n`` observed events: the mean with
    P(N <= n) = 1 - cl.

        >>> uplim.poisson_upper_limit(0, 0.9)    # ln 10
        2.302585092994046
    """
    if isinstance(n, bool) or not float(as_number(n, "n")).is_integer() or n < 0:
        raise InvalidSettings(f"n = {n!r} must be a count of events, 0 or more", "n", n)
    return _core.poisson_upper_limit(int(n), as_number(cl, "cl"))


def empty_interval_level(x: float, mu: float) -> float:
    """C_0(x, mu): the probability that the largest empty interval is smaller
    than ``x`` (a fraction of the range) when ``mu`` events are expected.

        >>> uplim.empty_interval_level(0.5, 4.0)
    """
    return _core.empty_interval_level(finite(x, "x"), finite(mu, "mu"))


def empty_interval_limit(largest_empty_fraction: float, cl: float) -> float:
    """The empty-interval limit: the mean at which C_0 of the largest empty
    interval (``largest_empty_fraction`` of the range) reaches ``cl``.

        >>> uplim.empty_interval_limit(1.0, 0.9)  # no event: ln 10
    """
    return _core.empty_interval_limit(finite(largest_empty_fraction, "largest_empty_fraction"),
                                      as_number(cl, "cl"))
