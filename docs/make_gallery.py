"""Draws every figure of uplim.plot and uplim-plot into docs/gallery/ and
writes the page docs/gallery.md that shows them.

    PYTHONPATH=build/python /usr/bin/python3 docs/make_gallery.py          # into docs/
    PYTHONPATH=build/python /usr/bin/python3 docs/make_gallery.py OUTPUT   # into OUTPUT/

The inputs are small and fixed (seeded), so the figures are the same at
each run; it takes a few seconds.
"""
import sys
import warnings
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import uplim  # noqa: E402
import uplim.plot  # noqa: E402
from uplim import _plot_cli  # noqa: E402

DOCS = Path(__file__).resolve().parent
FRACTIONS = [0.1, 0.35, 0.5, 0.8, 0.95]
ENERGIES = [3.7, 5.2, 11.8, 19.4, 33.0]
WINDOW = (2.0, 50.0)


def recoil_model(mass, falloff=1.0):
    """A toy exponential recoil spectrum at a reference cross section."""
    e0 = 2 * (mass * 122 / (mass + 122)) ** 2 * (220 / 3e5) ** 2 / 122 * 1e6 * falloff
    energy = np.arange(0.0, 100.25, 0.25)
    total = 40.0 * ((mass * 122 / (mass + 122)) / (100 * 122 / 222)) ** 2 * (100 / mass)
    return uplim.Model(f"{mass:.3g} GeV", uplim.Spectrum(energy, total / e0 * np.exp(-energy / e0)),
                       mass=mass)


def figures(out):
    """(file name, caption) of each figure, drawn into `out`."""
    made = []

    def save(fig, name, caption):
        fig.savefig(out / name, dpi=80, bbox_inches="tight")
        plt.close(fig)
        made.append((name, caption))

    limit = uplim.upper_limit(FRACTIONS)
    fig, ax = plt.subplots(figsize=(7, 2.6))
    uplim.plot.events(limit, ax=ax)
    save(fig, "events.png", "`plot.events(result)`: the events on the fraction axis and the "
         "deciding interval at the limit.")

    models = [recoil_model(m) for m in np.geomspace(10, 1000, 9)]
    models.append(uplim.Model("below threshold", uplim.Spectrum([0, 100], [0, 0]), mass=3.0))
    efficiency = uplim.Spectrum([0, 2, 5, 10, 100], [0, 0.3, 0.7, 0.8, 0.8])
    flat = uplim.Spectrum(WINDOW, [1.0, 1.0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", uplim.EventsOutsideWindowWarning)
        curve = uplim.exclusion_curve(ENERGIES, models, WINDOW, reference=1e-45,
                                      efficiency=efficiency)
    band = uplim.expected_band(models, WINDOW, flat, 4.0, reference=1e-45,
                               efficiency=efficiency, experiments=400, seed=1)
    fig, ax = plt.subplots(figsize=(7, 2.6))
    uplim.plot.events(curve, model="100 GeV", unit="keV", ax=ax)
    save(fig, "events-energy.png", "`plot.events(curve, model=\"100 GeV\", unit=\"keV\")`: the "
         "same in energy, for one model of a curve, named in the title.")

    fig, ax = plt.subplots(figsize=(7, 4))
    uplim.plot.objective(uplim.Objective(FRACTIONS), limit, ax=ax)
    save(fig, "objective.png", "`plot.objective(objective, result)`: CMax against its "
         "threshold; the limit is where they cross.")
    rng = np.random.default_rng(3)
    signal = np.sort(rng.random(8))
    background = np.sort(rng.random(8))
    r = uplim.upper_limit(signal, background_mean=3.0, background_fractions=background)
    objective = uplim.Objective(signal, background_mean=3.0, background_fractions=background)
    fig, ax = plt.subplots(figsize=(7, 4))
    uplim.plot.objective(objective, r, total_means=np.linspace(1.0, 3 + 2.5 * r.limit, 300),
                         ax=ax)
    save(fig, "objective-background.png", "With a known background of mean 3: total means "
         "below it are shaded, the top axis gives the signal mean.")

    fig, ax = plt.subplots(figsize=(7, 5))
    uplim.plot.exclusion(curve, band=band, yunit="cm²", xunit="GeV", ax=ax)
    save(fig, "exclusion.png", "`plot.exclusion(curve, band=band, yunit=\"cm²\", "
         "xunit=\"GeV\")`: observed, median, ±1σ, ±2σ, each line with the 68.27 % "
         "interval of its quantile as thin bars; the model without sensitivity is marked at "
         "the bottom.")
    fig, ax = plt.subplots(figsize=(7, 5))
    uplim.plot.exclusion(curve, band=band, xunit="GeV", ax=ax)
    save(fig, "exclusion-events.png", "Without a reference unit the curve is in expected "
         "signal events, with plain tick labels.")
    single = uplim.exclusion_curve(ENERGIES, models[4:5], WINDOW, reference=1e-45)
    single_band = uplim.expected_band(models[4:5], WINDOW, flat, 4.0, reference=1e-45,
                                      experiments=400, seed=1)
    fig, ax = plt.subplots(figsize=(5, 4.5))
    uplim.plot.exclusion(single, band=single_band, yunit="cm²", xunit="GeV", ax=ax)
    save(fig, "exclusion-one-model.png", "The band of a single model is a point with its "
         "1σ and 2σ bars; the thin capped bars are the intervals of its five quantiles.")

    fig = uplim.plot.coverage([DOCS / "coverage-signal.csv", DOCS / "coverage-known-2.csv",
                               DOCS / "coverage-unknown-2.csv"])
    save(fig, "coverage.png", "`plot.coverage(csv_files)`: twelve curves per background kind "
         "(four CLs, three widths) in small multiples; hollow markers are `high`, red crosses "
         "`LOW`.")

    # uplim-plot: two curves (two efficiencies), the band and a published limit.
    files = out / "gallery-inputs"
    files.mkdir(exist_ok=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", uplim.EventsOutsideWindowWarning)
        other = uplim.exclusion_curve(ENERGIES, models, WINDOW, reference=1e-45)
    uplim.write(curve, files / "curve.json")
    uplim.write(other, files / "curve-no-efficiency.json")
    uplim.write(band, files / "expected.json")
    mass = np.geomspace(10, 1000, 12)
    (files / "published.csv").write_text(
        "mass,cross_section\n" + "".join(f"{m:.6g},{2e-45 * (m / 40 + 40 / m):.6g}\n"
                                         for m in mass))
    _plot_cli.main([str(files / "expected.json"), str(files / "curve.json"),
                    str(files / "curve-no-efficiency.json"), str(files / "published.csv"),
                    "--label", "with efficiency", "--label", "without efficiency",
                    "--label", "an earlier experiment", "--yunit", "cm²",
                    "-o", str(out / "uplim-plot.png"), "--dpi", "80"])
    made.append(("uplim-plot.png", "`uplim-plot expected.json curve.json "
                 "curve-no-efficiency.json published.csv --label ... --yunit cm²`: several "
                 "curves, the band and a published limit on one figure."))
    for f in files.iterdir():
        f.unlink()
    files.rmdir()
    return made


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else DOCS
    out = root / "gallery"
    out.mkdir(parents=True, exist_ok=True)
    made = figures(out)
    lines = ["# Gallery", "",
             "Every figure of `uplim.plot` and `uplim-plot`, drawn by", "",
             "    PYTHONPATH=build/python /usr/bin/python3 docs/make_gallery.py", "",
             "(the code is in `docs/make_gallery.py`; `docs/python.md` describes the "
             "functions).", ""]
    for name, caption in made:
        lines += [f"## {name[:-4]}", "", caption, "", f"![{name[:-4]}](gallery/{name})", ""]
    (root / "gallery.md").write_text("\n".join(lines))
    print(f"wrote {root / 'gallery.md'} and {len(made)} figures in {out}")


if __name__ == "__main__":
    main(sys.argv)
