"""Every plot renders to a PNG with the Agg backend; what a reader relies on
is checked on the drawn artists: legend entries and their order, labels,
that shaded spans are the reported interval and that the crossing is in
view."""
import struct
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import pytest

import uplim
import uplim.plot

DOCS = Path(__file__).resolve().parents[2] / "docs"


def png_size(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    return struct.unpack(">II", data[16:24])


def save(fig, tmp_path, name):
    path = tmp_path / name
    fig.savefig(path, dpi=50)
    width, height = png_size(path)
    assert width > 100 and height > 100
    plt.close(fig)
    return path


def legend_texts(ax):
    return [t.get_text() for t in ax.get_legend().get_texts()]


def span(patch):
    """The x extent of an axvspan."""
    x = [v[0] for v in patch.get_xy()]
    return min(x), max(x)


@pytest.fixture
def limit():
    return uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95])


ENERGY = np.linspace(0, 60, 61)
MODELS = [uplim.Model(f"m{m}", uplim.Spectrum(ENERGY, 50 * np.exp(-ENERGY * 5 / m)), mass=m)
          for m in (10, 30, 100)]
NONE = uplim.Model("none", uplim.Spectrum(ENERGY, np.where(ENERGY > 45, 1.0, 0.0)), mass=300)
FLAT = uplim.Spectrum([2, 40], [1, 1])


@pytest.fixture(scope="module")
def curve_and_band():
    models = MODELS + [NONE]
    curve = uplim.exclusion_curve([3.0, 8.0, 21.0], models, (2, 40), reference=1e-45)
    band = uplim.expected_band(models, (2, 40), FLAT, 3.0, reference=1e-45, experiments=100)
    return curve, band


def test_events_shade_the_reported_interval_and_show_events_at_the_ends(tmp_path, limit):
    fig, (a, b, c) = plt.subplots(3, 1)
    uplim.plot.events(limit, model="toy", ax=a)
    assert a.get_xlabel() == "cumulative fraction of the expected signal"
    assert span(a.patches[0]) == (limit.interval.lower, limit.interval.upper)
    assert a.get_title().startswith("toy: upper limit ")
    assert not a.yaxis.get_visible()  # the height means nothing

    energies = [2.0, 7.0, 10.0, 16.0, 19.0]  # one per event, the same order
    uplim.plot.events(limit, energies=energies[::-1], window=(1.0, 20.0), unit="keV", ax=b)
    assert b.get_xlabel() == "energy [keV]"
    points = np.concatenate(([1.0], energies, [20.0]))
    assert span(b.patches[0]) == (points[limit.interval.begin], points[limit.interval.end])

    # Events on the ends of the range lie inside the frame, not under it.
    at_ends = uplim.upper_limit([0.0, 0.4, 1.0])
    uplim.plot.events(at_ends, ax=c)
    lo, hi = c.get_xlim()
    assert lo < 0.0 and hi > 1.0
    assert legend_texts(c)[-1] == "events (3)"
    save(fig, tmp_path, "events.png")
    with pytest.raises(ValueError, match="window"):
        uplim.plot.events(limit, energies=energies)


def test_events_of_one_model_of_a_curve(curve_and_band):
    curve, _ = curve_and_band
    fig, ax = plt.subplots()
    uplim.plot.events(curve, model="m30", unit="keV", ax=ax)
    assert ax.get_title().startswith("m30: upper limit ")
    assert span(ax.patches[0]) == tuple(curve.interval_energy[1])
    with pytest.raises(ValueError, match="no sensitivity"):
        uplim.plot.events(curve, model="none", ax=ax)
    plt.close(fig)


def test_objective_shows_the_crossing(tmp_path, limit):
    fig, ax = plt.subplots()
    uplim.plot.objective(uplim.Objective(limit.fractions), limit, ax=ax)
    assert ax.get_xlabel() == "signal mean μ [events]"
    assert ax.get_ylabel() == "confidence level"
    labels = legend_texts(ax)
    assert labels[0] == "CMax" and "threshold at CL 90 %" in labels
    marked = [line for line in ax.get_lines() if line.get_label().startswith("limit")][0]
    assert marked.get_xdata()[0] == limit.total_mean
    lo, hi = ax.get_xlim()
    assert lo < limit.total_mean < hi
    save(fig, tmp_path, "objective.png")


def test_objective_with_a_background(tmp_path):
    signal, background = [0.1, 0.3, 0.6, 0.9], [0.2, 0.4, 0.5, 0.7]
    r = uplim.upper_limit(signal, background_mean=3.0, background_fractions=background)
    objective = uplim.Objective(signal, background_mean=3.0, background_fractions=background)
    fig, (a, b) = plt.subplots(2, 1)
    uplim.plot.objective(objective, r, ax=a)  # starts at the background mean
    assert a.get_xlim()[0] == 3.0 and a.get_xlim()[0] < r.total_mean < a.get_xlim()[1]
    assert a.get_xlabel() == "total mean (signal + background 3) [events]"
    top = [child for child in a.get_children() if type(child).__name__ == "SecondaryAxis"]
    assert len(top) == 1 and top[0].get_xlabel() == "signal mean μ [events]"
    assert not a.patches  # nothing unphysical in range
    uplim.plot.objective(objective, r, total_means=np.linspace(0.5, 20, 100), ax=b)
    assert span(b.patches[0]) == (0.5, 3.0)
    assert "signal mean below 0" in legend_texts(b)
    save(fig, tmp_path, "objective-background.png")


def test_exclusion_in_the_reference_unit_with_its_band(tmp_path, curve_and_band):
    curve, band = curve_and_band
    fig, ax = plt.subplots()
    uplim.plot.exclusion(curve, band=band, yunit="cm²", xunit="GeV", ax=ax)
    assert ax.get_xscale() == "log" and ax.get_yscale() == "log"
    assert ax.get_xlabel() == "mass [GeV]"
    assert ax.get_ylabel() == "upper limit on the cross section [cm²]"
    assert legend_texts(ax) == ["observed limit (90 % CL)", "expected (median)",
                                "expected ± 1σ", "expected ± 2σ",
                                "68.27 % interval of each quantile", "no sensitivity (1 model)"]
    observed = [line for line in ax.get_lines() if line.get_gid() == "observed"][0]
    np.testing.assert_array_equal(observed.get_ydata(), curve.limit)
    colours = {tuple(np.round(c.get_facecolor()[0][:3], 3)) for c in ax.collections
               if c.get_gid() in ("1sigma", "2sigma")}
    assert colours == {(0.0, 0.8, 0.0), (1.0, 0.8, 0.0)}  # green and yellow
    # The model without sensitivity is marked at its mass.
    cross = [line for line in ax.get_lines() if line.get_gid() == "no limit"][0]
    assert list(cross.get_xdata()) == [300.0]
    # The legend sits above the axes, off the data.
    fig.canvas.draw()
    assert ax.get_legend().get_window_extent().y0 >= ax.get_window_extent().y1
    save(fig, tmp_path, "exclusion.png")


def interval_bars(ax):
    """(x, lower, upper) of every bar of the quantiles' intervals, sorted."""
    bars = [c for c in ax.containers if c.get_label().endswith("interval of each quantile")]
    if not bars:
        return []
    (segments,) = [b.get_segments() for b in bars[0].lines[2]]
    return sorted((s[0][0], s[0][1], s[1][1]) for s in segments)


def expected_bars(band, masses):
    """The bars the band's intervals call for: an open side ends at the value."""
    out = []
    for name in ("lower_2sigma", "lower_1sigma", "median", "upper_1sigma", "upper_2sigma"):
        for x, v, (lo, hi) in zip(masses, getattr(band, name), getattr(band, name + "_interval")):
            if np.isfinite(v):
                out.append((x, lo if np.isfinite(lo) else v, hi if np.isfinite(hi) else v))
    return sorted(out)


def test_exclusion_draws_the_interval_of_each_quantile(curve_and_band):
    curve, band = curve_and_band
    masses = [m.mass for m in MODELS + [NONE]]
    for yunit, shown in (("cm²", band), (None, band.in_events())):
        fig, ax = plt.subplots()
        uplim.plot.exclusion(curve, band=band, yunit=yunit, ax=ax)
        assert interval_bars(ax) == pytest.approx(expected_bars(shown, masses), rel=1e-12)
        assert np.isfinite(band.median_interval[:3]).all()  # bars, not just carets
        plt.close(fig)
    # Few experiments: the outer quantiles' intervals are open on their far
    # side, marked by carets at the value.
    few = uplim.expected_band(MODELS, (2, 40), FLAT, 3.0, reference=1e-45, experiments=30)
    fig, ax = plt.subplots()
    uplim.plot.exclusion(band=few, yunit="cm²", ax=ax)
    carets = {line.get_gid(): sorted(zip(line.get_xdata(), line.get_ydata()))
              for line in ax.get_lines() if line.get_gid() in ("open above", "open below")}
    assert carets == {"open below": sorted(zip(masses[:3], few.lower_2sigma[:3])),
                      "open above": sorted(zip(masses[:3], few.upper_2sigma[:3]))}
    assert interval_bars(ax) == pytest.approx(expected_bars(few, masses), rel=1e-12)
    assert legend_texts(ax)[-2:] == ["interval open above (too few experiments)",
                                     "interval open below (too few experiments)"]
    ax.clear()
    uplim.plot.exclusion(band=few, yunit="cm²", intervals=False, ax=ax)
    assert interval_bars(ax) == [] and len(legend_texts(ax)) == 3
    plt.close(fig)


def test_exclusion_without_a_unit_is_in_events_with_plain_ticks(curve_and_band):
    curve, band = curve_and_band
    fig, ax = plt.subplots()
    uplim.plot.exclusion(curve, band=band, ax=ax)
    assert ax.get_ylabel() == "upper limit on the expected signal [events]"
    assert ax.get_xlabel() == "mass"  # no unit invented
    observed = [line for line in ax.get_lines() if line.get_gid() == "observed"][0]
    np.testing.assert_array_equal(observed.get_ydata(), curve.limit_events)
    median = [line for line in ax.get_lines() if line.get_gid() == "median"][0]
    np.testing.assert_array_equal(median.get_ydata(), band.in_events().median)
    fig.canvas.draw()
    shown = [t.get_text() for t in ax.get_yticklabels() + ax.get_yticklabels(minor=True)
             if t.get_text()]
    assert shown and not any("10^" in t or "times" in t for t in shown), shown
    plt.close(fig)


def test_exclusion_of_one_model_is_a_point_with_bars(curve_and_band):
    one = MODELS[1:2]
    curve = uplim.exclusion_curve([3.0, 8.0, 21.0], one, (2, 40), reference=1e-45)
    band = uplim.expected_band(one, (2, 40), FLAT, 3.0, reference=1e-45, experiments=100)
    fig, ax = plt.subplots()
    uplim.plot.exclusion(curve, band=band, yunit="cm²", ax=ax)
    assert not ax.collections or all(type(c).__name__ == "LineCollection"
                                     for c in ax.collections)  # bars, no filled band
    bars = {c.get_label(): c for c in ax.containers}
    for label, low, high in (("expected ± 1σ", band.lower_1sigma, band.upper_1sigma),
                             ("expected ± 2σ", band.lower_2sigma, band.upper_2sigma)):
        segment = bars[label].lines[2][0].get_segments()[0]
        assert (segment[0][1], segment[1][1]) == pytest.approx((low[0], high[0]), rel=1e-12)
    assert legend_texts(ax)[:2] == ["observed limit (90 % CL)", "expected (median)"]
    plt.close(fig)


def test_exclusion_from_arrays_and_refusals():
    mass = np.geomspace(5, 500, 6)
    median = 1e-45 * (mass / 50 + 50 / mass)
    band = {"median": median, "lower_1sigma": 0.7 * median, "upper_1sigma": 1.4 * median,
            "lower_2sigma": 0.5 * median, "upper_2sigma": 2.0 * median, "unit": "reference"}
    observed = 1.2 * median
    observed[2] = np.nan
    fig, ax = plt.subplots()
    uplim.plot.exclusion(mass, observed, band, cl=0.95, yunit="pb", ylabel="coupling", ax=ax)
    assert ax.get_ylabel() == "upper limit on the coupling [pb]"
    assert legend_texts(ax)[0] == "observed limit (95 % CL)"
    assert legend_texts(ax)[-1] == "no limit (1 model)"
    with pytest.raises(ValueError, match="none of the 6 models has a limit"):
        uplim.plot.exclusion(mass, np.full(6, np.nan), ax=ax)
    plt.close(fig)


def coverage_rows(kinds=("signal",), levels=(0.8, 0.9, 0.95, 0.99), selectors=(1, 4, 7)):
    rows = []
    for kind in kinds:
        for cl in levels:
            for s in selectors:
                for mu, verdict in ((1.0, "high"), (3.0, "ok"), (10.0, "LOW")):
                    rows.append({"kind": kind, "mub": 0.0 if kind == "signal" else 2.0,
                                 "mu": mu, "cl": cl, "if": s, "coverage": cl, "error": 0.003,
                                 "verdict": verdict})
    return rows


def test_coverage_small_multiples_with_widths_by_value(tmp_path):
    fig = uplim.plot.coverage(coverage_rows(kinds=("signal", "unknown")))
    assert len(fig.axes) == 8  # two kinds by four levels
    titles = [ax.get_title() for ax in fig.axes]
    assert titles[0] == "signal only, CL 0.8" and titles[-1] == "unknown background, mean 2, CL 0.99"
    for ax in fig.axes:
        assert len(ax.containers) == 3  # one curve per width in a panel
        assert legend_texts(ax) == ["min width 0", "min width 0.05", "min width 0.5",
                                    "nominal CL", "below CL by > 3 sd (LOW)",
                                    "above CL by > 3 sd (high)"]
    assert fig.axes[-1].get_xlabel() == "true signal mean μ [events]"
    save(fig, tmp_path, "coverage.png")


def test_coverage_of_the_recorded_files(tmp_path):
    paths = [DOCS / "coverage-signal.csv", DOCS / "coverage-known-2.csv"]
    fig = uplim.plot.coverage(paths)
    rows = uplim.plot.read_coverage_csv(paths)
    levels = sorted({r["cl"] for r in rows})
    assert len(fig.axes) == 2 * len(levels)
    assert [ax.get_ylabel() for ax in fig.axes[::len(levels)]] == ["coverage", "coverage"]
    save(fig, tmp_path, "coverage-files.png")


def test_coverage_refuses_other_csv(tmp_path):
    path = tmp_path / "other.csv"
    path.write_text("a,b\n1,2\n")
    with pytest.raises(ValueError, match="not a coverage CSV"):
        uplim.plot.coverage([path])


def test_the_gallery_draws_every_figure(tmp_path):
    import runpy
    gallery = runpy.run_path(str(DOCS / "make_gallery.py"))
    gallery["main"](["make_gallery.py", str(tmp_path)])
    page = (tmp_path / "gallery.md").read_text()
    images = sorted(p.name for p in (tmp_path / "gallery").iterdir())
    assert len(images) >= 9 and all(f"(gallery/{name})" in page for name in images)
    assert all(min(png_size(tmp_path / "gallery" / name)) > 150 for name in images)
    plt.close("all")
