"""The exceptions of uplim. Each is a subclass of ValueError (TableError of
OSError, as it concerns files), so that ``except ValueError`` code keeps
working; each keeps its attributes through pickling, so that errors raised in
worker processes arrive whole."""


class InvalidSettings(ValueError):
    """A setting outside its domain (``cl``, ``min_width``, ``background_mean``,
    ``threads``, a window, a total mean, ...). Attributes: ``name``, the
    argument as the message names it, and ``value``.

        >>> try:
        ...     uplim.upper_limit([0.5], cl=0.5)
        ... except uplim.InvalidSettings as error:
        ...     error.name, error.value
        ('cl', 0.5)
    """

    __module__ = "uplim"

    def __init__(self, message, name=None, value=None):
        super().__init__(message)
        self.name, self.value = name, value

    def __reduce__(self):
        return type(self), (str(self), self.name, self.value)


class InvalidEvents(ValueError):
    """An event that is not a number in its domain (a fraction outside [0, 1]
    or NaN, an energy that is not finite, None, a masked entry). Attributes:
    ``name`` (the argument: "fractions", "background_fractions", "energies"),
    ``index``, the event's 0-based position in the input as given (None when
    the input as a whole is wrong), ``value``, and ``event_set``, the 0-based
    number of the set in :func:`uplim.upper_limits` (None elsewhere).

        >>> try:
        ...     uplim.upper_limit([0.1, 1.5])
        ... except uplim.InvalidEvents as error:
        ...     error.index, error.value
        (1, 1.5)
    """

    __module__ = "uplim"

    def __init__(self, message, name="fractions", index=None, value=None, event_set=None):
        super().__init__(message)
        self.name, self.index, self.value, self.event_set = name, index, value, event_set

    def __reduce__(self):
        return type(self), (str(self), self.name, self.index, self.value, self.event_set)


class TableError(OSError, RuntimeError):
    """A table file that is missing, unreadable or breaks a rule of its table.
    Attributes: ``file`` (the path as opened), ``line`` (from 1; 0 when no
    line is concerned) and ``rule`` (what was expected). A subclass of OSError
    and, as before, of RuntimeError."""

    __module__ = "uplim"

    def __init__(self, message, file="", line=0, rule=""):
        super().__init__(message)
        self.file, self.line, self.rule = file, line, rule

    def __reduce__(self):
        return type(self), (str(self), self.file, self.line, self.rule)


class IncompleteWork(RuntimeError):
    """A task of a call spread over an ``executor`` failed or was lost (a
    worker that died, a broken pool), so the call returns nothing rather
    than a result with work missing. Attributes: ``task`` (0-based) and
    ``what`` (the experiments, models or event sets of the task); the
    executor's own error is the ``__cause__``."""

    __module__ = "uplim"

    def __init__(self, message, task=None, what=None):
        super().__init__(message)
        self.task, self.what = task, what

    def __reduce__(self):
        return type(self), (str(self), self.task, self.what)
