"""Every plot renders to a PNG with the Agg backend, with its labels."""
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


@pytest.fixture
def limit():
    return uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95])


def test_events_on_the_fraction_axis_and_in_energy(tmp_path, limit):
    fig, (a, b) = plt.subplots(2, 1)
    uplim.plot.events(limit, ax=a)
    assert a.get_xlabel() == "cumulative fraction of the expected signal"
    shaded = [p for p in a.patches]
    assert len(shaded) == 1  # the deciding interval
    x0, x1 = shaded[0].get_xy()[0][0], shaded[0].get_xy()[2][0]
    assert (x0, x1) == (limit.interval.lower, limit.interval.upper)

    energies = [2.0, 7.0, 10.0, 16.0, 19.0]  # one per event, the same order
    uplim.plot.events(limit, energies=energies[::-1], window=(1.0, 20.0), unit="keV", ax=b)
    assert b.get_xlabel() == "energy [keV]"
    points = np.concatenate(([1.0], energies, [20.0]))
    x0, x1 = b.patches[0].get_xy()[0][0], b.patches[0].get_xy()[2][0]
    assert (x0, x1) == (points[limit.interval.begin], points[limit.interval.end])
    save(fig, tmp_path, "events.png")
    with pytest.raises(ValueError, match="window"):
        uplim.plot.events(limit, energies=energies)


def test_objective_against_its_threshold(tmp_path, limit):
    fig, ax = plt.subplots()
    uplim.plot.objective(uplim.Objective(limit.fractions), limit, ax=ax)
    assert ax.get_xlabel() == "signal mean μ [events]"
    assert ax.get_ylabel() == "confidence level"
    labels = [line.get_label() for line in ax.get_lines()]
    assert "CMax" in labels and any(label.startswith("threshold") for label in labels)
    assert any(line.get_xdata()[0] == limit.total_mean for line in ax.get_lines()
               if line.get_label().startswith("limit"))
    save(fig, tmp_path, "objective.png")


def test_exclusion_curve_with_its_band(tmp_path):
    mass = np.geomspace(5, 500, 12)
    median = 1e-45 * (mass / 50 + 50 / mass)
    band = {"median": median, "lower_1sigma": 0.7 * median, "upper_1sigma": 1.4 * median,
            "lower_2sigma": 0.5 * median, "upper_2sigma": 2.0 * median}
    fig, ax = plt.subplots()
    uplim.plot.exclusion(mass, 1.2 * median, band, cl=0.9, ax=ax)
    assert ax.get_xscale() == "log" and ax.get_yscale() == "log"
    assert ax.get_xlabel() == "mass [GeV]"
    assert ax.get_ylabel() == "upper limit on the cross section [cm²]"
    colours = {tuple(np.round(c.get_facecolor()[0][:3], 3)) for c in ax.collections}
    assert colours == {(0.0, 0.8, 0.0), (1.0, 0.8, 0.0)}  # green and yellow
    save(fig, tmp_path, "exclusion.png")


def test_coverage_one_panel_per_background_kind(tmp_path):
    paths = [DOCS / "coverage-signal.csv", DOCS / "coverage-known-2.csv",
             DOCS / "coverage-unknown-10.csv"]
    fig = uplim.plot.coverage(paths)
    titles = [ax.get_title() for ax in fig.axes]
    assert titles == ["signal only", "known background, mean 2", "unknown background, mean 10"]
    assert fig.axes[-1].get_xlabel() == "true signal mean μ [events]"
    assert all(ax.get_ylabel() == "coverage" for ax in fig.axes)
    # Each curve is one (CL, If) pair of one panel, with error bars.
    rows = uplim.plot.read_coverage_csv(paths[1])
    pairs = {(r["cl"], r["if"]) for r in rows}
    assert len(fig.axes[1].containers) == len(pairs)
    save(fig, tmp_path, "coverage.png")


def test_coverage_refuses_other_csv(tmp_path):
    path = tmp_path / "other.csv"
    path.write_text("a,b\n1,2\n")
    with pytest.raises(ValueError, match="not a coverage CSV"):
        uplim.plot.coverage([path])


def test_exclusion_from_a_computed_curve_and_band(tmp_path):
    energy = np.linspace(0, 60, 61)
    models = [uplim.Model(f"m{m}", uplim.Spectrum(energy, 50 * np.exp(-energy * 5 / m)), mass=m)
              for m in (10, 30, 100)]
    curve = uplim.exclusion_curve([3.0, 8.0, 21.0], models, (2, 40), reference=1e-45)
    band = uplim.expected_band(models, (2, 40), uplim.Spectrum([2, 40], [1, 1]), 3.0,
                               reference=1e-45, experiments=100)
    fig, ax = plt.subplots()
    uplim.plot.exclusion(curve, band=band, ax=ax)
    observed = [line for line in ax.get_lines() if line.get_label().startswith("observed")][0]
    np.testing.assert_array_equal(observed.get_ydata(), curve.limit)
    assert observed.get_label() == "observed limit at CL 90 %"
    save(fig, tmp_path, "exclusion-computed.png")
