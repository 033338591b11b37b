#!/usr/bin/python3
"""Plot coverage against the true mean from uplim-coverage CSV files.

One panel per width selector If, one curve per confidence level with its
binomial error bars, and a dashed line at each nominal level. Points that the
coverage tool marks `high` are drawn hollow, points marked `LOW` with a red
cross.

    /usr/bin/python3 scripts/plot_coverage.py docs/coverage-signal.csv -o docs/coverage-signal.png
"""
import argparse
import csv
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_rows(paths):
    rows = []
    for path in paths:
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                rows.append(row)
    if not rows:
        sys.exit("plot_coverage.py: no rows in " + ", ".join(paths))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("csv", nargs="+", help="CSV files written by uplim-coverage --csv")
    parser.add_argument("-o", "--output", required=True, help="PNG file to write")
    parser.add_argument("--title", default="Coverage of the upper limits")
    parser.add_argument("--linear", action="store_true", help="linear mean axis (default: log)")
    args = parser.parse_args()

    rows = read_rows(args.csv)
    # (If, CL) -> [(mu, coverage, error)]
    curves = defaultdict(list)
    for r in rows:
        curves[(int(r["if"]), float(r["cl"]))].append(
            (float(r["mu"]), float(r["coverage"]), float(r["error"]), r.get("verdict", "ok")))
    selectors = sorted({s for s, _ in curves})
    levels = sorted({cl for _, cl in curves})
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]

    fig, axes = plt.subplots(len(selectors), 1, figsize=(8, 3.2 * len(selectors)),
                             sharex=True, squeeze=False)
    for ax, s in zip(axes[:, 0], selectors):
        for i, cl in enumerate(levels):
            points = sorted(curves.get((s, cl), []))
            if not points:
                continue
            colour = colours[i % len(colours)]
            mu = [p[0] for p in points]
            ax.errorbar(mu, [p[1] for p in points], yerr=[p[2] for p in points], marker="o",
                        markersize=3, capsize=2, color=colour, label="CL = %g" % cl)
            ax.axhline(cl, color=colour, linestyle="--", linewidth=0.8)
            high = [p for p in points if p[3] == "high"]
            if high:
                ax.plot([p[0] for p in high], [p[1] for p in high], linestyle="none", marker="o",
                        markersize=6, markerfacecolor="white", markeredgecolor=colour)
            low = [p for p in points if p[3] == "LOW"]
            if low:
                ax.plot([p[0] for p in low], [p[1] for p in low], linestyle="none", marker="x",
                        markersize=8, color="red")
        if not args.linear:
            ax.set_xscale("log")
        ax.set_ylabel("coverage")
        ax.set_title("If = %d" % s, fontsize=10)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8, loc="lower right")
    axes[-1, 0].set_xlabel("true signal mean")
    fig.suptitle(args.title)
    fig.tight_layout()
    fig.savefig(args.output, dpi=110)


if __name__ == "__main__":
    main()
