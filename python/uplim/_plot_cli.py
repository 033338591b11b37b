"""uplim-plot: draws a file the uplim command or the coverage tool writes.

    uplim-plot curve.csv -o curve.png                 # an exclusion curve
    uplim-plot expected.json curve.json -o band.png   # the curve on its expected band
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
    from . import plot
    curve = next((c for c in contents if c["kind"] == "curve"), None)
    band = next((c for c in contents if c["kind"] == "expected"), None)
    in_events = args.events or (band is not None and band["unit"] == "events")
    if band is not None and in_events and "events_columns" in band:
        band = dict(band, **{
            "lower_2sigma": band["events_columns"]["minus2"],
            "lower_1sigma": band["events_columns"]["minus1"],
            "median": band["events_columns"]["median"],
            "upper_1sigma": band["events_columns"]["plus1"],
            "upper_2sigma": band["events_columns"]["plus2"]})
    base = curve or band
    x = base["mass"]
    observed = None
    if curve is not None:
        observed = curve["limit_events"] if in_events else curve["limit"]
        if band is not None and list(band["models"]) != list(curve["models"]):
            raise _formats.FormatError("the curve and the expected band are for different "
                                       "models")
    fig, ax = plt.subplots(figsize=(7, 5))
    yunit = "" if in_events else args.yunit
    ylabel = "expected number of signal events" if in_events else args.ylabel
    if all(v == v for v in x):  # every model has a mass
        plot.exclusion(x, observed, band, xlabel=args.xlabel, xunit=args.xunit, ylabel=ylabel,
                       yunit=yunit, ax=ax)
    else:
        import numpy as np
        index = np.arange(1, len(base["models"]) + 1, dtype=float)
        plot.exclusion(index, observed, band, xlabel="model", xunit="", ylabel=ylabel,
                       yunit=yunit, ax=ax)
        ax.set_xscale("linear")
        ax.set_xticks(index)
        ax.set_xticklabels(base["models"], rotation=45, ha="right", fontsize="small")
    if args.title:
        ax.set_title(args.title)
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


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="uplim-plot", description=__doc__.splitlines()[0],
        epilog="\n".join(__doc__.splitlines()[2:7]), formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+", type=Path, help="JSON or CSV files to draw")
    parser.add_argument("-o", "--output", type=Path,
                        help="image to write (PNG, PDF or SVG by its suffix; default: the first "
                             "file's name with .png)")
    parser.add_argument("--title", help="title of the figure")
    parser.add_argument("--events", action="store_true",
                        help="exclusion plots in expected signal events, not reference units")
    parser.add_argument("--xlabel", default="mass", help="name of the model parameter (mass)")
    parser.add_argument("--xunit", default="GeV", help="its unit (GeV)")
    parser.add_argument("--ylabel", default="cross section",
                        help="name of the reference quantity (cross section)")
    parser.add_argument("--yunit", default="cm²", help="its unit (cm²)")
    parser.add_argument("--linear", action="store_true", help="coverage: linear mean axis")
    parser.add_argument("--dpi", type=int, default=110)
    args = parser.parse_args(argv)

    try:
        contents = [_formats.read(path) for path in args.files]
        kinds = {c["kind"] for c in contents}
        plt = _figure()
        if kinds == {"coverage"}:
            from . import plot
            rows = [r for c in contents for r in c["rows"]]
            fig = plot.coverage(rows, title=args.title or "Coverage of the upper limits",
                                linear=args.linear)
        elif kinds <= {"curve", "expected"} and sum(c["kind"] == "curve" for c in contents) <= 1 \
                and sum(c["kind"] == "expected" for c in contents) <= 1:
            fig = _exclusion(contents, args, plt)
        elif kinds == {"limit"} and len(contents) == 1:
            fig = _limit(contents[0], args, plt)
        else:
            raise _formats.FormatError(
                "draw coverage files together, or one curve with one expected band, or one "
                "limit file; got " + ", ".join(c["kind"] for c in contents))
        output = args.output or args.files[0].with_suffix(".png")
        fig.savefig(output, dpi=args.dpi)
    except (OSError, ValueError, KeyError) as error:
        print(f"uplim-plot: {error}", file=sys.stderr)
        return 1
    print(f"uplim-plot: wrote {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
