"""The uplim command and the Python module run the same C++ code: their
limits, curves and bands agree exactly, and uplim-plot draws every file the
command writes."""
import json
import math
import os
import subprocess
import warnings
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import pytest

import uplim
from test_plot import interval_bars, png_size
from uplim import _plot_cli

ROOT = Path(__file__).resolve().parents[2]
ENERGY = np.linspace(0.0, 60.0, 31)
MASSES = (10.0, 30.0, 100.0)
EVENTS = [22.0, 3.1, 7.7, 4.2, 15.0, 45.0]
WINDOW = (2.0, 40.0)


def rate(mass):
    return 100.0 * np.exp(-ENERGY * 5 / mass)


@pytest.fixture(scope="module")
def command():
    named = os.environ.get("UPLIM_COMMAND")
    path = Path(named).resolve() if named else ROOT / "build" / "cli" / "uplim"
    if not path.is_file():
        pytest.skip(f"the uplim command {path} is not built")
    return path


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("inputs")
    (folder / "events.txt").write_text("".join(f"{e!r}\n" for e in EVENTS))
    lines = ["model,energy,rate,mass"]
    for m in MASSES:
        lines += [f"m{m:g},{e!r},{r!r},{m:g}" for e, r in zip(ENERGY, rate(m))]
    (folder / "spectra.csv").write_text("\n".join(lines) + "\n")
    (folder / "fractions.txt").write_text("0.8\n0.1\n0.5\n0.35\n")
    return folder


def run(command, folder, *arguments):
    return subprocess.run([str(command), *arguments, "--tables", str(ROOT / "data")], cwd=folder,
                          capture_output=True, text=True, check=True)


MODELS = [uplim.Model(f"m{m:g}", uplim.Spectrum(ENERGY, rate(m)), mass=m) for m in MASSES]
COMMON = ["--spectra", "spectra.csv", "--window", "2,40", "--reference", "1e-45"]


def test_curve_of_the_command_equals_the_module(command, inputs):
    run(command, inputs, "curve", "--events", "events.txt", *COMMON, "--format", "json", "-o",
        "curve.json", "--no-progress")
    data = json.loads((inputs / "curve.json").read_text())
    with pytest.warns(uplim.EventsOutsideWindowWarning):
        curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=1e-45)
    assert [m["model"] for m in data["models"]] == list(curve.models)
    assert [m["limit_reference"] for m in data["models"]] == curve.limit.tolist()
    assert [m["mu_ref"] for m in data["models"]] == curve.mu_ref.tolist()


def test_the_command_and_the_module_order_tied_events_alike(command, inputs):
    # Two events share a signal fraction; their background fractions order
    # them, in whatever order they come.
    orders = ([(0.9, 0.9), (0.5, 0.6), (0.5, 0.4)], [(0.5, 0.6), (0.5, 0.4), (0.9, 0.9)],
              [(0.5, 0.4), (0.5, 0.6), (0.9, 0.9)])
    limits = set()
    for k, events in enumerate(orders):
        (inputs / f"ties{k}.csv").write_text(
            "f,g\n" + "".join(f"{f!r},{g!r}\n" for f, g in events))
        data = json.loads(run(command, inputs, "limit", f"ties{k}.csv", "--column", "f",
                              "--background-mean", "1", "--background-column", "g",
                              "--format", "json").stdout)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", uplim.UnsortedEventsWarning)
            r = uplim.upper_limit([f for f, _ in events], background_mean=1.0,
                                  background_fractions=[g for _, g in events])
        assert data["limits"][0]["limit"] == r.limit
        assert data["sorted_for_user"] == (k < 2)
        limits.add(r.limit)
    assert len(limits) == 1


def test_one_large_set_on_threads_gives_the_limit_of_one(command, inputs):
    # Equally spaced events (every difference counts) and uniform ones with a
    # known background, large enough for the widths to be split over threads.
    rng = np.random.default_rng(4)
    spaced = np.arange(1, 9001) / 9001
    uniform = np.sort(rng.uniform(size=9000))
    background = uniform ** 2
    np.savetxt(inputs / "large.csv", np.column_stack([spaced, uniform, background]),
               delimiter=",", header="spaced,f,g", comments="")
    for column, mean, extra in (("spaced", 0.0, []),
                                ("f", 900.0, ["--background-mean", "900", "--background-column", "g"])):
        fractions = spaced if column == "spaced" else uniform
        bkg = None if column == "spaced" else background
        one = uplim.upper_limit(fractions, background_mean=mean, background_fractions=bkg)
        for threads in (4, None):
            assert uplim.upper_limit(fractions, background_mean=mean, background_fractions=bkg,
                                     threads=threads) == one
        data = json.loads(run(command, inputs, "limit", "large.csv", "--column", column, *extra,
                              "--threads", "4", "--format", "json").stdout)
        assert data["limits"][0]["limit"] == one.limit
    with pytest.raises(uplim.InvalidSettings, match="threads = 0"):
        uplim.upper_limit([0.5], threads=0)


def test_band_of_the_command_equals_the_module(command, inputs):
    run(command, inputs, "expected", *COMMON, "--background", "flat", "--background-mean", "3",
        "--experiments", "200", "--seed", "5", "--format", "json", "-o", "expected.json",
        "--no-progress")
    data = json.loads((inputs / "expected.json").read_text())
    band = uplim.expected_band(MODELS, WINDOW, uplim.Spectrum(WINDOW, [1, 1]), 3.0,
                               reference=1e-45, experiments=200, seed=5).in_events()
    assert [m["events"]["median"]["value"] for m in data["models"]] == band.median.tolist()
    assert [m["events"]["minus2"]["value"] for m in data["models"]] == band.lower_2sigma.tolist()


def test_python_reads_and_writes_the_commands_band_with_its_intervals(command, inputs,
                                                                      tmp_path):
    # 60 experiments: the outer quantiles' intervals are open on one side.
    band = uplim.expected_band(MODELS, WINDOW, uplim.Spectrum(WINDOW, [1, 1]), 3.0,
                               reference=1e-45, experiments=60, seed=5)
    assert np.isneginf(band.lower_2sigma_interval[:, 0]).all()
    fields = [f + k for f in ("lower_2sigma", "lower_1sigma", "median", "upper_1sigma",
                              "upper_2sigma") for k in ("", "_error", "_interval")]
    for fmt in ("json", "csv"):
        run(command, inputs, "expected", *COMMON, "--background", "flat", "--background-mean",
            "3", "--experiments", "60", "--seed", "5", "--format", fmt, "-o", f"band.{fmt}",
            "--no-progress")
        read = uplim.read(inputs / f"band.{fmt}")
        for name in fields:
            for got, want in ((read, band), (read.in_events(), band.in_events())):
                np.testing.assert_array_equal(getattr(got, name), getattr(want, name),
                                              err_msg=f"{fmt} {name} in {want.unit}")
        uplim.write(band, tmp_path / f"band.{fmt}")
    data = json.loads((inputs / "band.json").read_text())
    assert data["models"][0]["events"]["minus2"]["lower"] is None  # the open side
    assert uplim.read(inputs / "band.json").interval_level == data["interval_level"]
    with pytest.warns(uplim.EventsOutsideWindowWarning):
        curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=1e-45)
    with pytest.raises(uplim.InvalidSettings, match="needs the limits of its experiments"):
        uplim.power_constrained_limit(curve, uplim.read(inputs / "band.json"))
    # Python writes the command's file: the same CSV, the same models in JSON.
    assert (tmp_path / "band.csv").read_text() == (inputs / "band.csv").read_text()
    written = json.loads((tmp_path / "band.json").read_text())
    assert written["models"] == data["models"]
    assert (written["interval_level"], written["quantiles"]) == (data["interval_level"],
                                                                 data["quantiles"])
    # uplim-plot draws the intervals the files hold (in events: no unit is
    # given), an open side ending at the value.
    want = sorted((m["mass"], q["lower"] if q["lower"] is not None else q["value"],
                   q["upper"] if q["upper"] is not None else q["value"])
                  for m in data["models"] for q in m["events"].values())
    for fmt in ("json", "csv"):
        fig = _plot_cli.figure(_plot_cli._parser().parse_args([str(inputs / f"band.{fmt}")]))
        assert interval_bars(fig.axes[0]) == pytest.approx(want, rel=1e-12), fmt
        assert "68.27 % interval of each quantile" in [
            t.get_text() for t in fig.axes[0].get_legend().get_texts()]
        plt.close(fig)


def test_python_files_carry_the_commands_version_and_status_words(command, inputs, tmp_path):
    version = json.loads(run(command, inputs, "limit", "fractions.txt", "--format",
                             "json").stdout)["uplim_version"]
    # A known background beyond the data: no limit, and the status says why.
    (inputs / "beyond.csv").write_text("f,g\n0.5,0.5\n")
    beyond = json.loads(run(command, inputs, "limit", "beyond.csv", "--column", "f",
                            "--background-mean", "20", "--background-column", "g", "--format",
                            "json").stdout)["limits"][0]
    uplim.write(uplim.upper_limit([0.5], background_mean=20.0, background_fractions=[0.5]),
                tmp_path / "beyond.json")
    written = json.loads((tmp_path / "beyond.json").read_text())["limits"][0]
    assert (written["status"], written["iflag"]) == (beyond["status"], beyond["iflag"]) == \
        ("background exceeds data", 192)
    with pytest.warns(uplim.UnsortedEventsWarning):
        limit = uplim.upper_limit([0.8, 0.1, 0.5, 0.35])
    with pytest.warns(uplim.EventsOutsideWindowWarning):
        curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=1e-45)
    band = uplim.expected_band(MODELS, WINDOW, uplim.Spectrum(WINDOW, [1, 1]), 3.0,
                               experiments=5)
    for name, result in (("limit", limit), ("curve", curve), ("band", band)):
        uplim.write(result, tmp_path / f"{name}.json")
        data = json.loads((tmp_path / f"{name}.json").read_text())
        assert next(iter(data)) == "uplim_version" and data["uplim_version"] == version, name


def test_limit_of_the_command_equals_the_module(command, inputs):
    out = run(command, inputs, "limit", "fractions.txt", "--cl", "0.9", "--format", "json")
    assert "sorted" in out.stderr  # the command sorts and says so, as the module warns
    data = json.loads(out.stdout)["limits"][0]
    with pytest.warns(uplim.UnsortedEventsWarning):
        r = uplim.upper_limit([0.8, 0.1, 0.5, 0.35])
    assert (data["limit"], data["iflag"], data["m"], data["cmax"]) == (r.limit, r.iflag, r.m,
                                                                       r.cmax)


def test_python_writes_the_commands_limit_files(command, inputs, tmp_path):
    # The same CSV, and in JSON the same limits with the Poisson and
    # empty-interval limits beside them.
    levels = uplim.upper_limit([0.1, 0.35, 0.5, 0.8], cl=[0.9, 0.95])
    for fmt in ("csv", "json"):
        run(command, inputs, "limit", "fractions.txt", "--cl", "0.9", "--cl", "0.95",
            "--format", fmt, "-o", f"levels.{fmt}")
        uplim.write(levels, tmp_path / f"levels.{fmt}")
    assert (tmp_path / "levels.csv").read_text() == (inputs / "levels.csv").read_text()
    written, data = (json.loads((folder / "levels.json").read_text())
                     for folder in (tmp_path, inputs))
    assert written["limits"] == data["limits"]
    assert written["largest_empty_fraction"] == data["largest_empty_fraction"] == 0.8 - 0.5


def test_python_writes_the_commands_curve_files(command, inputs, tmp_path):
    # One model's table ends inside the window: its rate is taken as 0 beyond.
    short = uplim.Model("short", uplim.Spectrum(ENERGY[:16], rate(30.0)[:16]), mass=50.0)
    uplim.write_spectra(MODELS + [short], inputs / "short.csv")
    with pytest.warns(uplim.EventsOutsideWindowWarning):
        curve = uplim.exclusion_curve(EVENTS, MODELS + [short], WINDOW, reference=1e-45,
                                      zero_outside_tables=True)
    for fmt in ("csv", "json"):
        run(command, inputs, "curve", "--events", "events.txt", "--spectra", "short.csv",
            "--window", "2,40", "--reference", "1e-45", "--zero-outside-tables", "--format",
            fmt, "-o", f"short-curve.{fmt}", "--no-progress")
        uplim.write(curve, tmp_path / f"short-curve.{fmt}")
        read = uplim.read(inputs / f"short-curve.{fmt}")
        np.testing.assert_array_equal(read.tabulated, curve.tabulated)
    assert curve.tabulated[-1].tolist() == [2.0, 30.0]
    assert (tmp_path / "short-curve.csv").read_text() == (inputs / "short-curve.csv").read_text()
    written, data = (json.loads((folder / "short-curve.json").read_text())
                     for folder in (tmp_path, inputs))
    assert written["models"] == data["models"]
    assert uplim.read(inputs / "short-curve.json").zero_outside_table.tolist() == \
        [False, False, False, True]


def test_uplim_plot_draws_every_file_of_the_command(command, inputs, tmp_path):
    jobs = {
        "curve.csv": ["curve", "--events", "events.txt", *COMMON, "--format", "csv"],
        "curve.json": ["curve", "--events", "events.txt", *COMMON, "--format", "json"],
        "expected.csv": ["expected", *COMMON, "--background", "flat", "--background-mean", "3",
                         "--experiments", "100", "--format", "csv"],
        "expected.json": ["expected", *COMMON, "--background", "flat", "--background-mean", "3",
                          "--experiments", "100", "--format", "json"],
        "shard.json": ["expected", *COMMON, "--background", "flat", "--background-mean", "3",
                       "--experiments", "100", "--shard", "0/2"],
        "limit.json": ["limit", "fractions.txt", "--cl", "0.9", "--cl", "0.95", "--format",
                       "json"],
        "limit.csv": ["limit", "fractions.txt", "--cl", "0.9", "--format", "csv"],
    }
    for name, arguments in jobs.items():
        run(command, inputs, *arguments, "-o", name, *(["--no-progress"]
                                                     if arguments[0] != "limit" else []))
    drawings = [["curve.csv"], ["curve.json"], ["expected.csv"], ["expected.json"],
                ["shard.json"], ["limit.json"], ["limit.csv"], ["expected.csv", "curve.csv"],
                ["expected.json", "curve.json"]]
    for files in drawings:
        output = tmp_path / ("-".join(files) + ".png")
        status = _plot_cli.main([str(inputs / f) for f in files] + ["-o", str(output)])
        assert status == 0, files
        assert min(png_size(output)) > 300


def test_python_reads_the_commands_files_and_writes_what_the_command_reads(command, inputs,
                                                                             tmp_path):
    assert [(m.name, m.mass, m.spectrum.rate.tolist()) for m in
            uplim.read_spectra(inputs / "spectra.csv")] == \
        [(m.name, m.mass, m.spectrum.rate.tolist()) for m in MODELS]
    with pytest.warns(uplim.EventsOutsideWindowWarning):
        curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=1e-45)
    for fmt in ("json", "csv"):
        run(command, inputs, "curve", "--events", "events.txt", *COMMON, "--format", fmt, "-o",
            f"curve.{fmt}", "--no-progress")
        read = uplim.read(inputs / f"curve.{fmt}")
        assert read.models == curve.models and read.limit.tolist() == curve.limit.tolist()
        assert read.interval_energy.tolist() == curve.interval_energy.tolist()
    # Spectra written from Python give the command the same curve.
    uplim.write_spectra(MODELS, tmp_path / "spectra.csv")
    (tmp_path / "events.txt").write_text((inputs / "events.txt").read_text())
    run(command, tmp_path, "curve", "--events", "events.txt", *COMMON, "--format", "json", "-o",
        "curve.json", "--no-progress")
    assert uplim.read(tmp_path / "curve.json").limit.tolist() == curve.limit.tolist()
    # uplim-plot draws what Python writes.
    band = uplim.expected_band(MODELS, WINDOW, uplim.Spectrum(WINDOW, [1, 1]), 3.0,
                               reference=1e-45, experiments=50)
    uplim.write(curve, tmp_path / "py-curve.csv")
    uplim.write(band, tmp_path / "py-band.json")
    assert _plot_cli.main([str(tmp_path / "py-band.json"), str(tmp_path / "py-curve.csv"),
                           "-o", str(tmp_path / "py.png")]) == 0


def test_model_band_and_curve_of_the_command_state_the_integration_error_python_reads(
        command, inputs, tmp_path):
    # The same model and background in the command and the module: the same
    # estimated errors, and Python reads them back from every file.
    model = ["--target", "xenon", "--masses", "20,100", "--lab-speed", "250",
             "--resolution", "0.3", "--window", "3,40"]
    background = ["--background", "wimp:6", "--background-mean", "2"]
    for fmt in ("json", "csv"):
        run(command, inputs, "expected", *model, *background, "--known-background",
            "--experiments", "50", "--seed", "3", "--no-progress", "--format", fmt,
            "-o", str(tmp_path / f"band.{fmt}"))
        run(command, inputs, "curve", *model, *background, "--events", "events.txt",
            "--format", fmt, "-o", str(tmp_path / f"curve.{fmt}"))
    settings = dict(lab_speed=250, resolution=0.3)
    models = [uplim.Model(f"m={m}GeV", uplim.models.recoil_spectrum("xenon", m, **settings),
                          mass=m) for m in (20, 100)]
    floor = uplim.models.recoil_spectrum("xenon", 6, **settings)
    band = uplim.expected_band(models, (3, 40), floor, 2.0, known_background=True,
                               experiments=50, seed=3, reference=1e-45)
    with pytest.warns(uplim.EventsOutsideWindowWarning):  # 45 keV, as the command drops it
        curve = uplim.exclusion_curve(EVENTS, models, (3, 40), background=floor,
                                      background_mean=2.0, reference=1e-45)
    data = json.loads((tmp_path / "band.json").read_text())
    assert [m["integration_error"] for m in data["models"]] == list(band.integration_error)
    assert data["background_integration_error"] == band.background_integration_error
    for fmt in ("json", "csv"):
        read = uplim.read(tmp_path / f"band.{fmt}")
        assert np.allclose(read.integration_error, band.integration_error, rtol=1e-15)
        assert read.integration_converged.all()
        read_curve = uplim.read(tmp_path / f"curve.{fmt}")
        assert np.allclose(read_curve.integration_error, curve.integration_error, rtol=1e-15)
    assert uplim.read(tmp_path / "band.json").background_integration_error == \
        band.background_integration_error
    # Python writes them as the command does, and reads them back.
    for fmt in ("json", "csv"):
        uplim.write(curve, tmp_path / f"py-curve.{fmt}")
        again = uplim.read(tmp_path / f"py-curve.{fmt}")
        assert np.allclose(again.integration_error, curve.integration_error, rtol=1e-15)
        assert again.integration_converged.all()
