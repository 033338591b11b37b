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

#: Units of the reference normalisation that are cross sections: their y
#: label says "cross section" unless another name is given.
CROSS_SECTION_UNITS = ("cm²", "cm^2", "cm2", "pb", "fb", "barn", "b")

# The order of the legend of an exclusion plot: observed limits first, then
# the median, the 1 sigma and the 2 sigma band, the intervals of the band's
# quantiles, published limits, models without a limit. Artists carry their
# role as their gid.
_LEGEND_ORDER = ("observed", "median", "1sigma", "2sigma", "intervals", "open above",
                 "open below", "published", "no limit")

# The band's lines, lowest first.
_BAND_LINES = ("lower_2sigma", "lower_1sigma", "median", "upper_1sigma", "upper_2sigma")

#: The colour of the bars of the intervals of the band's quantiles.
BAND_INTERVALS = "0.2"


def _axes(ax):
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt
    return plt.gca()


def _percent(cl):
    return f"{100 * cl:g} %"


def _curve_result(curve, model):
    """The LimitResult of one model of an ExclusionCurve, by name or index."""
    if model is None:
        raise ValueError("events of an exclusion curve need model=, its name or index")
    i = curve.models.index(model) if isinstance(model, str) else int(model)
    if curve.results[i] is None:
        raise ValueError(f"model {curve.models[i]!r} has no sensitivity: no limit, no "
                         "deciding interval")
    return curve.results[i], curve.models[i]


def events(result, *, energies=None, window=None, unit=None, model=None, ax=None):
    """The events of a limit on the fraction axis, or in energy, with the
    deciding interval shaded.

    ``result`` is a :class:`uplim.LimitResult`, or an
    :class:`uplim.ExclusionCurve` with ``model`` (a name or an index): its
    events, window and the model's limit. With ``energies`` (the same events'
    energies, any order) and ``window`` (the analysis window ``(lo, hi)``),
    the axis is energy in ``unit``; the interval's ends are the energies of its
    end events (or the window's ends). ``model`` names the model in the
    title. The axis has no y scale: an event is a line, the ends of the
    range are dotted.

        >>> uplim.plot.events(curve, model="100 GeV", unit="keV")
    """
    if hasattr(result, "results") and hasattr(result, "models"):
        curve = result
        result, model = _curve_result(curve, model)
        energies = curve.events if energies is None else energies
        window = curve.window if window is None else window
    elif model is not None and not isinstance(model, str):
        raise TypeError("model must be the model's name (a str)")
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
        ax.axvspan(ends[0], ends[1], ymax=1 / 1.4, color="tab:blue", alpha=0.2,
                   label=f"deciding interval: {interval.m} event{'s' if interval.m != 1 else ''}"
                         f" inside, {interval.width:.3g} of the signal")
    ax.vlines([lo, hi], 0, 1, color="grey", linestyles=":", linewidth=1)
    ax.vlines(x, 0, 1, color="black", linewidth=1.2, label=f"events ({x.size})")
    # A margin outside the range, so that events at its ends are not hidden
    # by the frame.
    margin = 0.02 * (hi - lo)
    ax.set_xlim(lo - margin, hi + margin)
    # The height means nothing: no y axis; the strip above the events holds
    # the legend.
    ax.set_ylim(0, 1.4)
    ax.yaxis.set_visible(False)
    for side in ("left", "right", "top"):
        ax.spines[side].set_visible(False)
    named = f"{model}: " if model else ""
    ax.set_title(f"{named}upper limit {result.limit:.4g} signal events at CL "
                 f"{_percent(result.cl)}")
    ax.legend(loc="upper center", ncol=2, fontsize="small", frameon=False)
    return ax


def objective(objective, result=None, *, total_means=None, ax=None):
    """CMax against its threshold as functions of the total mean, with the
    limit marked.

    ``objective`` is a :class:`uplim.Objective`; ``result`` the limit of the
    same events (its total mean is marked); ``total_means`` the means to draw
    at (default: 300 points from the background mean, or from near 0, to 2.5
    times the limit above it, so that the crossing is in view). With a
    background, the top axis gives the signal mean, and total means below the
    background mean (a negative signal) are shaded.

        >>> uplim.plot.objective(uplim.Objective(fractions), uplim.upper_limit(fractions))
    """
    ax = _axes(ax)
    mub = float(objective.background_mean)
    if total_means is None:
        signal_top = 2.5 * result.limit if result is not None and result.limit > 0 else 20.0
        start = mub if mub > 0 else min(0.2, signal_top / 100)
        total_means = np.linspace(start, mub + signal_top, 300)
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
    if mub > 0:
        ax.set_xlabel(f"total mean (signal + background {mub:g}) [events]")
        if np.min(values.total_mean) < mub:
            ax.axvspan(np.min(values.total_mean), mub, color="grey", alpha=0.25, linewidth=0,
                       label="signal mean below 0")
        top = ax.secondary_xaxis("top", functions=(lambda t: t - mub, lambda s: s + mub))
        top.set_xlabel("signal mean μ [events]")
    else:
        ax.set_xlabel("signal mean μ [events]")
    ax.set_xlim(np.min(values.total_mean), np.max(values.total_mean))
    ax.set_ylabel("confidence level")
    ax.set_ylim(0, 1.02)
    ax.legend(loc="lower right", fontsize="small")
    ax.grid(True, alpha=0.3)
    return ax


def _get(obj, name):
    if isinstance(obj, dict):
        return obj[name]
    return getattr(obj, name)


def _plain_log_formatter():
    """Log-axis labels as plain numbers (2, 5, 10, 0.5), not 2×10⁰: for axes
    in events, whose values span a decade or two."""
    from matplotlib.ticker import LogFormatter

    class PlainLogFormatter(LogFormatter):
        def _num_to_string(self, x, vmin, vmax):
            return f"{x:g}"

    return PlainLogFormatter(labelOnlyBase=False)


def _band_unit(band):
    unit = band.get("unit") if isinstance(band, dict) else getattr(band, "unit", None)
    return unit or "reference"


def _band_in(band, events):
    """The band in events (``events``) or in reference units."""
    unit = _band_unit(band)
    if (unit == "events") == events:
        return band
    if events and hasattr(band, "in_events"):
        return band.in_events()
    if isinstance(band, dict) and events and "in_events" in band:
        return dict(band, **band["in_events"])
    raise ValueError(f"the band is in {unit} and cannot be drawn in "
                     f"{'events' if events else 'reference units'}")


def _band_interval(band, name):
    """The (models, 2) intervals of one line of the band, None where the
    band has none (a band given as bare arrays)."""
    value = band.get(name + "_interval") if isinstance(band, dict) else \
        getattr(band, name + "_interval", None)
    return None if value is None else np.asarray(value, dtype=float).reshape(-1, 2)


def _interval_level(band):
    level = band.get("interval_level") if isinstance(band, dict) else \
        getattr(band, "interval_level", None)
    if level is None:
        from . import _core
        level = _core.analysis.QUANTILE_INTERVAL_LEVEL
    return level


def _quantile_intervals(ax, xs, band, order, columns, zorder):
    """Thin bars on each line of the band: the interval that holds the true
    quantile at the band's interval level (68.27 %). A side left open (too
    few experiments for a bound there) is drawn to the value and marked with
    a caret pointing the open way. Nothing where the band has no intervals
    (NaN: a file of a version without them)."""
    x, y, below, above = [], [], [], []
    open_sides = {"open above": [], "open below": []}
    for name in _BAND_LINES:
        interval = _band_interval(band, name)
        if interval is None:
            continue
        interval = interval[order]
        for k, (v, (lo, hi)) in enumerate(zip(columns[name], interval)):
            if not np.isfinite(v) or np.isnan(lo) or np.isnan(hi):
                continue
            x.append(xs[k])
            y.append(v)
            below.append(v - lo if np.isfinite(lo) else 0.0)
            above.append(hi - v if np.isfinite(hi) else 0.0)
            if hi == np.inf:
                open_sides["open above"].append((xs[k], v))
            if lo == -np.inf:
                open_sides["open below"].append((xs[k], v))
    if not x:
        return None
    level = f"{100 * _interval_level(band):.4g} %"
    bars = ax.errorbar(x, y, yerr=[below, above], fmt="none", ecolor=BAND_INTERVALS,
                       elinewidth=0.8, capsize=2, capthick=0.8, zorder=zorder,
                       label=f"{level} interval of each quantile")
    bars.uplim_role = "intervals"  # containers have no gid
    for role, marker in (("open above", "^"), ("open below", "v")):
        if open_sides[role]:
            px, py = zip(*open_sides[role])
            ax.plot(px, py, linestyle="none", marker=marker, markersize=4, color=BAND_INTERVALS,
                    zorder=zorder, gid=role, label=f"interval {role} (too few experiments)")
    return bars


def y_label(yunit=None, ylabel=None):
    """The y label of an exclusion plot: in the reference unit when there is
    one (a cross section for cm², pb, ...), else in expected signal events."""
    if not yunit:
        return "upper limit on the expected signal [events]" if ylabel is None else \
            f"upper limit on the {ylabel}"
    if ylabel is None:
        ylabel = "cross section" if yunit in CROSS_SECTION_UNITS else "normalisation"
    return f"upper limit on the {ylabel} [{yunit}]"


def legend_outside(ax, **kwargs):
    """The legend of an exclusion plot above the axes, outside the data, in
    the order observed, median, ±1σ, ±2σ, published limits, models without a
    limit (an artist's role is its gid)."""
    handles, labels = ax.get_legend_handles_labels()
    rank = {role: i for i, role in enumerate(_LEGEND_ORDER)}

    def role(handle):
        return getattr(handle, "uplim_role", None) or (
            handle.get_gid() if hasattr(handle, "get_gid") else None)

    order = sorted(range(len(handles)), key=lambda i: (rank.get(role(handles[i]), len(rank)), i))
    handles = [handles[i] for i in order]
    labels = [labels[i] for i in order]
    # As many columns as fit the axes' width, at most three.
    width = ax.get_position().width * ax.figure.get_figwidth()
    ncol = kwargs.pop("ncol", max(1, min(3, len(handles), int(width // 2.0))))
    return ax.legend(handles, labels, loc="lower left", bbox_to_anchor=(0, 1.02, 1, 0.2),
                     mode="expand", borderaxespad=0, ncol=ncol, fontsize="small",
                     frameon=False, **kwargs)


def exclusion(x=None, observed=None, band=None, *, xlabel="mass", xunit=None, ylabel=None,
              yunit=None, cl=None, label=None, intervals=True, legend=True, ax=None):
    """An exclusion curve with its expected band, log-log.

    ``x``: an :class:`uplim.ExclusionCurve` (its masses and limits), or the
    model parameter (for example the mass) with ``observed`` the limit per
    model (NaN where there is none); ``band``: an :class:`uplim.ExpectedBand`
    or a mapping with the arrays ``median``, ``lower_1sigma``,
    ``upper_1sigma``, ``lower_2sigma``, ``upper_2sigma`` on the same models
    (``x`` defaults to the band's ``mass``). The band is drawn in the usual
    yellow (2 sigma) and green (1 sigma) with the median dashed; a band of one
    model is a point with its 1 and 2 sigma bars. With ``intervals`` (the
    default), each of the five lines carries thin bars at every model: the
    68.27 % interval of that quantile from the order statistics (the band's
    ``*_interval``; carets mark a side left open for too few experiments),
    which says how well the experiments fix the line.

    Units: with ``yunit`` (for a curve, also its ``reference_unit``) the
    limits are in units of the reference, labelled "cross section [cm²]" for
    a cross section (``ylabel`` names another quantity); without one, a curve
    and its band are drawn in expected signal events (no unit is invented).
    ``xunit`` labels the masses (none by default). Models without a limit are
    marked with a cross at the bottom of the axes. The legend, above the
    axes, gives the CL. A curve with no limit to draw is a ValueError.

        >>> uplim.plot.exclusion(curve, band=band, yunit="cm²", xunit="GeV")
    """
    sensitive = None
    if x is not None and hasattr(x, "limit") and hasattr(x, "mass"):
        curve = x
        yunit = yunit or getattr(curve, "reference_unit", None)
        xunit = xunit or getattr(curve, "mass_unit", None)
        if observed is None:
            observed = curve.limit if yunit else curve.limit_events
        sensitive = getattr(curve, "sensitive", None)
        cl = cl or getattr(curve, "cl", None)
        x = curve.mass
        if band is not None:
            band = _band_in(band, events=not yunit)
    elif x is None:
        if band is None:
            raise ValueError("exclusion needs a curve, masses with limits, or a band")
        x = _get(band, "mass")
        cl = cl or (band.get("cl") if isinstance(band, dict) else getattr(band, "cl", None))
        if not yunit and _band_unit(band) != "events":
            band = _band_in(band, events=True)
    ax = _axes(ax)
    x = np.asarray(x, dtype=float)
    order = np.argsort(x)
    xs = x[order]
    suffix = f" ({_percent(cl)} CL)" if cl else ""
    finite_values = 0
    columns = {}
    if band is not None:
        for name in _BAND_LINES:
            columns[name] = np.asarray(_get(band, name), dtype=float)[order]
        finite_values += int(np.count_nonzero(np.isfinite(columns["median"])))
    ys = None
    if observed is not None:
        ys = np.asarray(observed, dtype=float)[order]
        finite_values += int(np.count_nonzero(np.isfinite(ys)))
    if finite_values == 0:
        raise ValueError(f"nothing to draw: none of the {xs.size} models has a limit (no "
                         "sensitivity in the window, or only NaN given)")
    if band is not None:
        if np.count_nonzero(np.isfinite(columns["median"])) == 1:
            # One model: the band as a point with its bars.
            k = int(np.flatnonzero(np.isfinite(columns["median"]))[0])
            m = columns["median"][k]
            for low, high, colour, width, role, text in (
                    ("lower_2sigma", "upper_2sigma", BAND_2SIGMA, 9, "2sigma", "expected ± 2σ"),
                    ("lower_1sigma", "upper_1sigma", BAND_1SIGMA, 5, "1sigma", "expected ± 1σ")):
                bars = ax.errorbar([xs[k]], [m], yerr=[[m - columns[low][k]],
                                                       [columns[high][k] - m]],
                                   fmt="none", ecolor=colour, elinewidth=width, label=text)
                bars.uplim_role = role  # containers have no gid
            ax.plot([xs[k]], [m], linestyle="none", marker="_", markersize=14, color="black",
                    label="expected (median)" + ("" if ys is not None else suffix),
                    gid="median")
        else:
            ax.fill_between(xs, columns["lower_2sigma"], columns["upper_2sigma"],
                            color=BAND_2SIGMA, label="expected ± 2σ", linewidth=0, gid="2sigma")
            ax.fill_between(xs, columns["lower_1sigma"], columns["upper_1sigma"],
                            color=BAND_1SIGMA, label="expected ± 1σ", linewidth=0, gid="1sigma")
            ax.plot(xs, columns["median"], color="black", linestyle="--", linewidth=1,
                    label="expected (median)" + ("" if ys is not None else suffix),
                    gid="median")
        if intervals:
            # Over a filled band, under the lines; over the bars of one model.
            one = np.count_nonzero(np.isfinite(columns["median"])) == 1
            _quantile_intervals(ax, xs, band, order, columns, zorder=2.5 if one else 1.5)
    if ys is not None:
        ax.plot(xs, ys, color="black", linewidth=1.8, marker="o", markersize=3,
                label=(label or "observed limit") + suffix, gid="observed")
        missing = ~np.isfinite(ys)
        if sensitive is not None:
            missing |= ~np.asarray(sensitive, dtype=bool)[order]
        if np.any(missing):
            # Models without a limit stay on the plot, marked at the bottom.
            what = "no sensitivity" if sensitive is not None else "no limit"
            ax.plot(xs[missing], np.full(np.count_nonzero(missing), 0.03), linestyle="none",
                    marker="x", markersize=7, color="tab:red", clip_on=False,
                    transform=ax.get_xaxis_transform(),
                    label=f"{what} ({np.count_nonzero(missing)} model"
                          f"{'s' if np.count_nonzero(missing) != 1 else ''})", gid="no limit")
    ax.set_xscale("log")
    ax.set_yscale("log")
    if not yunit:
        ax.yaxis.set_major_formatter(_plain_log_formatter())
        ax.yaxis.set_minor_formatter(_plain_log_formatter())
    ax.set_xlabel(xlabel + (f" [{xunit}]" if xunit else ""))
    ax.set_ylabel(y_label(yunit, ylabel))
    ax.grid(True, which="both", alpha=0.3)
    if legend:
        legend_outside(ax)
    return ax


def published(x, limit, *, label, ax=None, **style):
    """A published limit (the model parameter and its limit, in the units of
    the curve it is compared with) as a line in an exclusion plot.

        >>> uplim.plot.published(mass, limit, label="an earlier experiment", ax=ax)
    """
    ax = _axes(ax)
    x = np.asarray(x, dtype=float)
    order = np.argsort(x)
    style = {"linestyle": "-.", "linewidth": 1.5, **style}
    ax.plot(x[order], np.asarray(limit, dtype=float)[order], label=label, gid="published",
            **style)
    legend_outside(ax)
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


def _min_width(selector):
    from . import MIN_WIDTHS
    if not 1 <= selector <= len(MIN_WIDTHS):
        raise ValueError(f"width selector {selector} is not 1 to {len(MIN_WIDTHS)}")
    return MIN_WIDTHS[selector - 1]


def coverage(rows, *, title="Coverage of the upper limits", linear=False, fig=None):
    """Coverage against the true signal mean in small multiples: one row of
    panels per background kind (signal only, known or unknown background with
    its mean), one panel per confidence level, one curve per smallest
    admissible width, with binomial error bars and a dashed line at the
    nominal level. Points the coverage tool marks ``high`` (above CL by more
    than 3 sd + 0.002) are hollow, ``LOW`` ones get a red cross; each marker
    is in the legend.

    ``rows``: CSV paths or the rows of :func:`read_coverage_csv`. Returns the
    figure.

        >>> uplim.plot.coverage(["docs/coverage-signal.csv"]).savefig("coverage.png")
    """
    if not rows or isinstance(rows, (str, bytes)) or hasattr(rows, "__fspath__") or \
            not isinstance(rows[0], dict):
        rows = read_coverage_csv(rows)
    if not rows:
        raise ValueError("no coverage rows to plot")
    panels = defaultdict(lambda: defaultdict(list))
    for r in rows:
        panels[(r["kind"], r.get("mub", 0.0), r["cl"])][r["if"]].append(
            (r["mu"], r["coverage"], r["error"], r.get("verdict", "ok")))
    order = {"signal": 0, "known": 1, "unknown": 2}
    kinds = sorted({k[:2] for k in panels}, key=lambda k: (order.get(k[0], 3), k[0], k[1]))
    levels = sorted({k[2] for k in panels})
    selectors = sorted({s for k in panels for s in panels[k]})
    if fig is None:
        import matplotlib.pyplot as plt
        fig = plt.figure(figsize=(2.9 * len(levels) + 0.6, 2.6 * len(kinds) + 0.9))
    axes = fig.subplots(len(kinds), len(levels), sharex=True, sharey="row", squeeze=False)
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown",
               "tab:olive"]
    markers = ["o", "s", "^", "D", "v", "P", "X"]
    for row, kind in enumerate(kinds):
        for column, cl in enumerate(levels):
            ax = axes[row, column]
            curves = panels.get(kind + (cl,))
            ax.set_title(f"{_kind_title(*kind)}, CL {cl:g}", fontsize=9)
            if not curves:
                ax.text(0.5, 0.5, "not computed", transform=ax.transAxes, ha="center",
                        color="grey")
                continue
            high_seen = low_seen = False
            for selector, points in sorted(curves.items()):
                points.sort()
                colour = colours[selectors.index(selector) % len(colours)]
                marker = markers[selectors.index(selector) % len(markers)]
                ax.errorbar([p[0] for p in points], [p[1] for p in points],
                            yerr=[p[2] for p in points], marker=marker, markersize=3, capsize=2,
                            linewidth=0.8, color=colour,
                            label=f"min width {_min_width(selector):g}")
                high = [p for p in points if p[3] == "high"]
                if high:
                    ax.plot([p[0] for p in high], [p[1] for p in high], linestyle="none",
                            marker=marker, markersize=6, markerfacecolor="white",
                            markeredgecolor=colour, label="_nolegend_")
                    high_seen = True
                low = [p for p in points if p[3] == "LOW"]
                if low:
                    ax.plot([p[0] for p in low], [p[1] for p in low], linestyle="none",
                            marker="x", markersize=8, color="red",
                            label="_nolegend_" if low_seen else "below CL by > 3 sd (LOW)")
                    low_seen = True
            ax.axhline(cl, color="black", linestyle="--", linewidth=0.8, label="nominal CL")
            # The legend: the widths, the nominal level, then the markers of
            # the verdicts (one hollow marker stands for every width's).
            handles, labels = ax.get_legend_handles_labels()
            entries = sorted(((h, t) for h, t in zip(handles, labels) if not t.startswith("_")),
                             key=lambda e: (not e[1].startswith("min width"),
                                            e[1] != "nominal CL"))
            if high_seen:
                from matplotlib.lines import Line2D
                entries.append((Line2D([], [], linestyle="none", marker="o", markersize=6,
                                       markerfacecolor="white", markeredgecolor="black"),
                                "above CL by > 3 sd (high)"))
            ax.legend(*zip(*entries), fontsize=6, loc="best")
            if not linear:
                ax.set_xscale("log")
            ax.grid(True, which="both", alpha=0.3)
            if column == 0:
                ax.set_ylabel("coverage")
            if row == len(kinds) - 1:
                ax.set_xlabel("true signal mean μ [events]")
    fig.suptitle(title)
    fig.tight_layout()
    return fig
