"""Plots of limits, objectives, exclusion curves and coverage (matplotlib).

Every function draws into ``ax`` (the current axes when None) or, for
:func:`coverage`, a new figure, and returns what it drew into:

    >>> import uplim, uplim.plot
    >>> r = uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95])
    >>> ax = uplim.plot.events(r)
    >>> ax.figure.savefig("events.png")
"""
import csv
import math
from collections import defaultdict

import numpy as np

#: The colours of the expected band, as is usual for exclusion plots.
BAND_1SIGMA = "#00cc00"
BAND_2SIGMA = "#ffcc00"


def _axes(ax):
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt
    return plt.gca()


def _percent(cl):
    return f"{100 * cl:g} %"


def events(result, *, energies=None, window=None, unit=None, ax=None):
    """The events of a limit on the fraction axis, or in energy, with the
    deciding interval shaded.

    ``result`` is a :class:`uplim.LimitResult`. With ``energies`` (the same
    events' energies, any order) and ``window`` (the analysis window
    ``(lo, hi)``), the axis is energy in ``unit``; the interval's ends are the
    energies of its end events (or the window's ends).
    """
    ax = _axes(ax)
    fractions = np.asarray(result.fractions, dtype=float)
    interval = result.interval
    if energies is None:
        x = fractions
        lo, hi = 0.0, 1.0
        ends = (interval.lower, interval.upper)
        ax.set_xlabel("cumulative fraction of the expected signal")
    else:
        x = np.sort(np.asarray(energies, dtype=float))
        if x.shape != fractions.shape:
            raise ValueError(f"energies holds {x.size} values for {fractions.size} events")
        if window is None:
            raise ValueError("energies need the analysis window (lo, hi) for the range ends")
        lo, hi = float(window[0]), float(window[1])
        points = np.concatenate(([lo], x, [hi]))
        ends = (points[interval.begin], points[interval.end])
        ax.set_xlabel("energy" + (f" [{unit}]" if unit else ""))
    if interval.width > 0 or interval.end > interval.begin:
        ax.axvspan(ends[0], ends[1], color="tab:blue", alpha=0.2,
                   label=f"deciding interval: {interval.m} event{'s' if interval.m != 1 else ''}"
                         f" inside, {interval.width:.3g} of the signal")
    ax.vlines(x, 0, 1, color="black", linewidth=1.2, label=f"events ({x.size})")
    ax.set_xlim(lo, hi)
    ax.set_ylim(0, 1.25)
    ax.set_yticks([])
    ax.set_title(f"upper limit {result.limit:.4g} signal events at CL {_percent(result.cl)}")
    ax.legend(loc="upper right", fontsize="small")
    return ax


def objective(objective, result=None, *, total_means=None, ax=None):
    """CMax against its threshold as functions of the total mean, with the
    limit marked.

    ``objective`` is a :class:`uplim.Objective`; ``result`` the limit of the
    same events (its total mean is marked); ``total_means`` the means to draw
    at (default: 300 points from 0.2 to 2.5 times the limit's total mean).
    """
    ax = _axes(ax)
    if total_means is None:
        top = 2.5 * result.total_mean if result is not None and result.total_mean > 0 else 20.0
        total_means = np.linspace(min(0.2, top / 100), top, 300)
    values = objective(np.asarray(total_means, dtype=float))
    ax.plot(values.total_mean, values.cmax, color="tab:blue", label="CMax")
    aside = values.status != 0
    if np.any(aside):
        # Levels the routines computed outside their tables (status 1 and up):
        # shown, and marked, since their accuracy is not the tables'.
        ax.plot(values.total_mean[aside], values.cmax[aside], linestyle="none", marker=".",
                markersize=3, color="grey", label="CMax from outside the tables (status ≠ 0)")
    ax.plot(values.total_mean, values.threshold, color="tab:red", linestyle="--",
            label=f"threshold at CL {_percent(objective.cl)}")
    if result is not None:
        ax.axvline(result.total_mean, color="black", linewidth=0.8,
                   label=f"limit: {result.limit:.4g} signal events")
        ax.plot([result.total_mean], [result.threshold], marker="o", color="black")
    if objective.background_mean:
        ax.set_xlabel(f"total mean (signal + background {objective.background_mean:g}) [events]")
    else:
        ax.set_xlabel("signal mean μ [events]")
    ax.set_ylabel("confidence level")
    ax.set_ylim(0, 1.02)
    ax.legend(loc="lower right", fontsize="small")
    ax.grid(True, alpha=0.3)
    return ax


def _get(obj, name):
    if isinstance(obj, dict):
        return obj[name]
    return getattr(obj, name)


def exclusion(x=None, observed=None, band=None, *, xlabel="mass", xunit="GeV",
              ylabel="cross section", yunit="cm²", cl=None, ax=None):
    """An exclusion curve with its expected band, log-log.

    ``x``: an :class:`uplim.ExclusionCurve` (its masses and limits), or the
    model parameter (for example the mass) with ``observed`` the limit per
    model (NaN where there is none); ``band``: an :class:`uplim.ExpectedBand`
    or a mapping with the arrays ``median``, ``lower_1sigma``,
    ``upper_1sigma``, ``lower_2sigma``, ``upper_2sigma`` on the same models
    (``x`` defaults to the band's ``mass``). The band is drawn in the usual
    yellow (2 sigma) and green (1 sigma) with the median dashed.

        >>> uplim.plot.exclusion(curve, band=band, ylabel="WIMP-nucleon cross section")
    """
    if x is not None and hasattr(x, "limit") and hasattr(x, "mass"):
        observed = x.limit if observed is None else observed
        cl = cl or getattr(x, "cl", None)
        x = x.mass
    if x is None:
        if band is None:
            raise ValueError("exclusion needs a curve, masses with limits, or a band")
        x = _get(band, "mass")
        cl = cl or getattr(band, "cl", None)
    ax = _axes(ax)
    x = np.asarray(x, dtype=float)
    order = np.argsort(x)
    xs = x[order]
    suffix = f" at CL {_percent(cl)}" if cl else ""
    if band is not None:
        def column(name):
            return np.asarray(_get(band, name), dtype=float)[order]
        ax.fill_between(xs, column("lower_2sigma"), column("upper_2sigma"), color=BAND_2SIGMA,
                        label="expected ± 2σ", linewidth=0)
        ax.fill_between(xs, column("lower_1sigma"), column("upper_1sigma"), color=BAND_1SIGMA,
                        label="expected ± 1σ", linewidth=0)
        ax.plot(xs, column("median"), color="black", linestyle="--", linewidth=1,
                label="expected (median)")
    if observed is not None:
        ax.plot(xs, np.asarray(observed, dtype=float)[order], color="black", linewidth=1.8,
                marker="o", markersize=3, label="observed limit" + suffix)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel(xlabel + (f" [{xunit}]" if xunit else ""))
    ax.set_ylabel("upper limit on the " + ylabel + (f" [{yunit}]" if yunit else ""))
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize="small")
    return ax


def read_coverage_csv(paths):
    """The rows of coverage CSV files (as written by the coverage tool), with
    numbers converted: a list of dicts."""
    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        paths = [paths]
    numeric = {"mub", "mu", "cl", "coverage", "error", "nominal_sd", "deviation", "mean_limit"}
    integral = {"if", "experiments", "covered", "search_failed"}
    rows = []
    for path in paths:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            missing = {"kind", "mu", "cl", "if", "coverage", "error"} - set(reader.fieldnames or ())
            if missing:
                raise ValueError(f"{path}: not a coverage CSV (no column {', '.join(sorted(missing))})")
            for line, row in enumerate(reader, start=2):
                try:
                    for k in numeric & row.keys():
                        row[k] = float(row[k])
                    for k in integral & row.keys():
                        row[k] = int(row[k])
                except ValueError as error:
                    raise ValueError(f"{path}, line {line}: {error}") from None
                rows.append(row)
    return rows


def _kind_title(kind, mub):
    if kind == "signal":
        return "signal only"
    return f"{kind} background, mean {mub:g}"


def coverage(rows, *, title="Coverage of the upper limits", linear=False, fig=None):
    """Coverage against the true signal mean, one panel per background kind
    (signal only, known or unknown background with its mean), one curve per
    confidence level and width selector If, with binomial error bars and a
    dashed line at each nominal level. Points the coverage tool marks ``high``
    are hollow, ``LOW`` ones get a red cross.

    ``rows``: CSV paths or the rows of :func:`read_coverage_csv`. Returns the
    figure.
    """
    if not rows or isinstance(rows, (str, bytes)) or hasattr(rows, "__fspath__") or \
            not isinstance(rows[0], dict):
        rows = read_coverage_csv(rows)
    if not rows:
        raise ValueError("no coverage rows to plot")
    panels = defaultdict(lambda: defaultdict(list))
    for r in rows:
        panels[(r["kind"], r.get("mub", 0.0))][(r["cl"], r["if"])].append(
            (r["mu"], r["coverage"], r["error"], r.get("verdict", "ok")))
    order = {"signal": 0, "known": 1, "unknown": 2}
    keys = sorted(panels, key=lambda k: (order.get(k[0], 3), k[0], k[1]))
    if fig is None:
        import matplotlib.pyplot as plt
        fig = plt.figure(figsize=(8, 3.2 * len(keys)))
    axes = fig.subplots(len(keys), 1, sharex=True, squeeze=False)[:, 0]
    levels = sorted({cl for k in keys for cl, _ in panels[k]})
    selectors = sorted({s for k in keys for _, s in panels[k]})
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown"]
    markers = ["o", "s", "^", "D", "v", "P", "X"]
    for ax, key in zip(axes, keys):
        for (cl, selector), points in sorted(panels[key].items()):
            points.sort()
            colour = colours[levels.index(cl) % len(colours)]
            marker = markers[selectors.index(selector) % len(markers)]
            mu = [p[0] for p in points]
            ax.errorbar(mu, [p[1] for p in points], yerr=[p[2] for p in points], marker=marker,
                        markersize=3, capsize=2, linewidth=0.8, color=colour,
                        label=f"CL {cl:g}, If {selector}")
            high = [p for p in points if p[3] == "high"]
            if high:
                ax.plot([p[0] for p in high], [p[1] for p in high], linestyle="none",
                        marker=marker, markersize=6, markerfacecolor="white",
                        markeredgecolor=colour)
            low = [p for p in points if p[3] == "LOW"]
            if low:
                ax.plot([p[0] for p in low], [p[1] for p in low], linestyle="none", marker="x",
                        markersize=8, color="red")
        for cl in sorted({cl for cl, _ in panels[key]}):
            ax.axhline(cl, color=colours[levels.index(cl) % len(colours)], linestyle="--",
                       linewidth=0.8)
        if not linear:
            ax.set_xscale("log")
        ax.set_ylabel("coverage")
        ax.set_title(_kind_title(*key), fontsize=10)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7, loc="lower right", ncol=max(1, math.ceil(len(panels[key]) / 6)))
    axes[-1].set_xlabel("true signal mean μ [events]")
    fig.suptitle(title)
    fig.tight_layout()
    return fig
