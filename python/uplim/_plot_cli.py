"""uplim-plot: draws a file the uplim command or the coverage tool writes.

    uplim-plot curve.csv -o curve.png                 # an exclusion curve
    uplim-plot expected.json curve.json -o band.png   # the curve on its expected band
    uplim-plot expected.json a.json b.json published.csv --label A --label B \\
        --label "published" --yunit cm² -o all.png    # several curves, a published limit
    uplim-plot limit.json -o limit.png                # deciding intervals and limits per CL
    uplim-plot docs/coverage-signal.csv docs/coverage-known-2.csv -o coverage.png

It reads the JSON and CSV of uplim limit, uplim curve, uplim expected (also
the per-shard limit files of --shard) and the CSV of the coverage tool, and
tells them apart by their content.
"""
import argparse
import sys
from pathlib import Path

from . import _formats


def _figure():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def _exclusion(contents, args, plt):
    """Curves (each with its label), at most one expected band and published
    limits on one exclusion plot; in the reference unit when the files or
    --yunit give one, else in expected signal events."""
    import numpy as np

    from . import plot
    curves = [c for c in contents if c["kind"] == "curve"]
    bands = [c for c in contents if c["kind"] == "expected"]
    published = [c for c in contents if c["kind"] == "published"]
    if len(bands) > 1:
        raise _formats.FormatError("draw one expected band at a time (got "
                                   f"{len(bands)})")
    band = bands[0] if bands else None
    labelled = [c for c in contents if c["kind"] in ("curve", "published")]
    if len(args.label) > len(labelled):
        raise _formats.FormatError(f"{len(args.label)} labels for {len(labelled)} curves and "
                                   "published limits")
    for c, label in zip(labelled, args.label):
        c["label"] = label
    for c in labelled:
        c.setdefault("label", c["path"].stem if len(labelled) > 1 or c["kind"] == "published"
                     else None)
    units = {c.get("reference_unit") for c in curves + bands} - {None}
    if len(units) > 1:
        raise _formats.FormatError("the files give different reference units: "
                                   + ", ".join(sorted(units)))
    yunit = None if args.events else (args.yunit or (units.pop() if units else None))
    if published and not yunit:
        raise _formats.FormatError("published limits are in the reference unit (a cross "
                                   "section): give it with --yunit")
    if band is not None:
        band = plot._band_in(band, events=not yunit)
    for c in curves:
        if band is not None and list(band["models"]) != list(c["models"]):
            raise _formats.FormatError(f"{c['path']}: the curve and the expected band are for "
                                       "different models")
    base = curves[0] if curves else band
    if base is None:
        raise _formats.FormatError("published limits need a curve or a band to compare with")
    x = np.asarray(base["mass"], dtype=float)
    by_name = not np.all(np.isfinite(x))
    if by_name:
        x = np.arange(1, len(base["models"]) + 1, dtype=float)
        if published:
            raise _formats.FormatError("published limits need models with masses")
    fig, ax = plt.subplots(figsize=(7, 5.5))
    xlabel, xunit = ("model", None) if by_name else (args.xlabel,
                                                     args.xunit or base.get("mass_unit"))
    styles = ["-", "--", ":", "-."]
    colours = ["black", "tab:blue", "tab:purple", "tab:brown"]
    if band is not None or curves:
        first = curves[0] if curves else None
        plot.exclusion(x, None if first is None else first["limit" if yunit else "limit_events"],
                       band, xlabel=xlabel, xunit=xunit, ylabel=args.ylabel, yunit=yunit,
                       cl=(first or band).get("cl"), label=None if first is None
                       else first.get("label"), legend=False, ax=ax)
    for i, c in enumerate(curves[1:], start=1):
        if list(c["models"]) != list(base["models"]) and by_name:
            raise _formats.FormatError(f"{c['path']}: models without masses must be the same "
                                       "in every curve")
        cx = x if by_name else np.asarray(c["mass"], dtype=float)
        order = np.argsort(cx)
        y = np.asarray(c["limit" if yunit else "limit_events"], dtype=float)[order]
        cl = f" ({plot._percent(c['cl'])} CL)" if c.get("cl") else ""
        ax.plot(cx[order], y, color=colours[i % len(colours)], linestyle=styles[i % len(styles)],
                marker="o", markersize=3, label=(c.get("label") or c["path"].stem) + cl,
                gid="observed")
    for i, c in enumerate(published):
        ax.plot(c["mass"], c["limit"], linestyle="-.", linewidth=1.5,
                color=["tab:red", "tab:cyan", "tab:olive"][i % 3], label=c["label"],
                gid="published")
    if by_name:
        ax.set_xscale("linear")
        ax.set_xticks(x)
        ax.set_xticklabels(base["models"], rotation=45, ha="right", fontsize="small")
    plot.legend_outside(ax)
    if args.title:
        ax.set_title(args.title, pad=60)
    fig.tight_layout()
    return fig


def _limit(content, args, plt):
    rows = sorted(content["rows"], key=lambda r: r["cl"])
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(7, 6))
    for i, r in enumerate(rows):
        top.barh(i, r["upper_fraction"] - r["lower_fraction"], left=r["lower_fraction"],
                 color="tab:blue", alpha=0.5)
        top.text(min(r["upper_fraction"], 0.98), i, f"  m = {int(r['m'])}", va="center",
                 fontsize="small")
    top.set_yticks(range(len(rows)))
    top.set_yticklabels([f"CL {r['cl']:g}" for r in rows])
    top.set_xlim(0, 1)
    top.set_xlabel("cumulative fraction of the expected signal")
    top.set_title("deciding interval per confidence level")
    cls = [r["cl"] for r in rows]
    bottom.plot(cls, [r["limit"] for r in rows], marker="o", color="black", label="upper limit")
    for key, label, style in (("poisson_limit", "Poisson limit for the count", "--"),
                              ("empty_interval_limit", "empty-interval limit", ":")):
        if all(key in r for r in rows):
            bottom.plot(cls, [r[key] for r in rows], linestyle=style, marker=".", label=label)
    bottom.set_xlabel("confidence level")
    bottom.set_ylabel("signal mean μ [events]")
    bottom.grid(True, alpha=0.3)
    bottom.legend(fontsize="small")
    if args.title:
        fig.suptitle(args.title)
    fig.tight_layout()
    return fig


def _parser():
    parser = argparse.ArgumentParser(
        prog="uplim-plot", description=__doc__.splitlines()[0],
        epilog="\n".join(__doc__.splitlines()[2:9]), formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+", type=Path, help="JSON or CSV files to draw")
    parser.add_argument("-o", "--output", type=Path,
                        help="image to write (PNG, PDF or SVG by its suffix; default: the first "
                             "file's name with .png)")
    parser.add_argument("--title", help="title of the figure")
    parser.add_argument("--events", action="store_true",
                        help="exclusion plots in expected signal events, not reference units")
    parser.add_argument("--xlabel", default="mass", help="name of the model parameter (mass)")
    parser.add_argument("--xunit", default=None,
                        help="its unit, for example GeV (default: the one the files give, "
                             "else none)")
    parser.add_argument("--ylabel", default=None,
                        help="name of the reference quantity (default: cross section for "
                             "cm², pb, ...)")
    parser.add_argument("--yunit", default=None,
                        help="the reference unit, for example cm² (default: the one the files "
                             "give; without one, the limits are drawn in expected signal "
                             "events)")
    parser.add_argument("--label", action="append", default=[],
                        help="label of a curve or published limit, in the order of the files "
                             "(repeat it; default: the file names)")
    parser.add_argument("--linear", action="store_true", help="coverage: linear mean axis")
    parser.add_argument("--dpi", type=int, default=110)
    return parser


def figure(args):
    """The figure of parsed arguments (what main draws); raises OSError or
    ValueError (FormatError) for files it cannot draw."""
    contents = [dict(_formats.read(path), path=path) for path in args.files]
    kinds = {c["kind"] for c in contents}
    plt = _figure()
    if kinds == {"coverage"}:
        from . import plot
        rows = [r for c in contents for r in c["rows"]]
        return plot.coverage(rows, title=args.title or "Coverage of the upper limits",
                             linear=args.linear)
    if kinds <= {"curve", "expected", "published"}:
        return _exclusion(contents, args, plt)
    if kinds == {"limit"} and len(contents) == 1:
        return _limit(contents[0], args, plt)
    raise _formats.FormatError(
        "draw coverage files together, or curves with at most one expected band and "
        "published limits, or one limit file; got " + ", ".join(c["kind"] for c in contents))


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        fig = figure(args)
        output = args.output or args.files[0].with_suffix(".png")
        # A tight box keeps the legend above the axes and the labels in the image.
        fig.savefig(output, dpi=args.dpi, bbox_inches="tight")
    except (OSError, ValueError, KeyError) as error:
        print(f"uplim-plot: {error}", file=sys.stderr)
        return 1
    print(f"uplim-plot: wrote {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
