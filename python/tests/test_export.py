"""Results as dicts, numpy and pandas rows, slices of many results, and the
command's JSON and CSV written from Python and read back."""
import json
import math

import numpy as np
import pytest

import uplim

ENERGY = np.linspace(0.0, 60.0, 61)
MODELS = [uplim.Model(f"m{m}", uplim.Spectrum(ENERGY, 100 * np.exp(-ENERGY * 5 / m)), mass=m)
          for m in (10, 30, 100)] + [
    uplim.Model("late", uplim.Spectrum(ENERGY, np.where(ENERGY >= 45, 1.0, 0.0)), mass=500)]
FLAT = uplim.Spectrum([2, 40], [1, 1])


@pytest.fixture(scope="module")
def many():
    rng = np.random.default_rng(4)
    sets = [np.sort(rng.random(rng.integers(0, 12))) for _ in range(40)]
    sets[7] = [0.2, 0.1]  # sorted, with a warning
    with pytest.warns(uplim.UnsortedEventsWarning):
        return uplim.upper_limits(sets, background_mean=0.0)


@pytest.fixture(scope="module")
def curve():
    return uplim.exclusion_curve([3.1, 4.2, 7.7, 15.0, 22.0], MODELS, (2, 40), reference=1e-45)


@pytest.fixture(scope="module")
def band():
    return uplim.expected_band(MODELS, (2, 40), FLAT, 3.0, reference=1e-45, experiments=60,
                               seed=2)


def test_a_result_as_a_dict_is_plain_json(many):
    r = many[7]
    d = r.to_dict()
    assert json.loads(json.dumps(d)) == d
    assert (d["limit"], d["m"], d["interval_end"], d["events"]) == (r.limit, r.m,
                                                                    r.interval.end, 2)
    assert d["flags"] == r.flags.names() and d["fractions"] == [0.1, 0.2]


def test_slices_masks_and_index_arrays_select_sets(many):
    n = len(many)
    mask = many.limit > np.median(many.limit)
    for key, index in ((slice(3, 20, 4), range(3, 20, 4)), (mask, np.flatnonzero(mask)),
                       ([5, -1, 7], [5, n - 1, 7]), (np.array([], dtype=int), [])):
        part = many[key]
        assert len(part) == len(index)
        assert list(part) == [many[i] for i in index]
    assert many[5:9].unsorted == (2,)  # set 7 is the third of them
    with pytest.raises(IndexError, match="boolean mask of 3 entries"):
        many[np.array([True, False, True])]
    with pytest.raises(IndexError):
        many[[n]]
    with pytest.raises(TypeError):
        many[1.5]


def test_many_results_as_numpy_and_pandas_rows(many):
    rows = many.to_numpy()
    assert rows.shape == (len(many),)
    np.testing.assert_array_equal(rows["limit"], many.limit)
    np.testing.assert_array_equal(rows["events"], [len(r.fractions) for r in many])
    for flag in uplim.LimitFlag:
        np.testing.assert_array_equal(rows[flag.name], [flag in f for f in many.flags])
    assert rows["SearchFailed"].dtype == bool
    frame = many.to_pandas()
    assert list(frame.columns) == list(rows.dtype.names) and len(frame) == len(many)
    assert frame["limit"].tolist() == many.limit.tolist()


def test_curve_and_band_rows(curve, band):
    rows = curve.to_numpy()
    assert rows["model"].tolist() == list(curve.models)
    assert rows["status"].tolist()[-1] == "no sensitivity" and math.isnan(rows["limit"][-1])
    np.testing.assert_array_equal(rows["limit_events"], curve.limit_events)
    frame = band.to_pandas()  # long form: one row per model and quantile
    assert len(frame) == 5 * len(MODELS)
    median = frame[(frame["quantile"] == "median")]
    assert median["value"].tolist()[:3] == band.median.tolist()[:3]
    assert median[["lower", "upper"]].values[:3].tolist() == band.median_interval[:3].tolist()
    assert frame[frame["model"] == "m30"]["probability"].tolist() == [0.025, 0.16, 0.5, 0.84,
                                                                       0.975]
    assert curve.to_pandas()["sensitive"].tolist() == [True, True, True, False]


def _same_arrays(a, b, names):
    for name in names:
        np.testing.assert_array_equal(np.asarray(getattr(a, name)), np.asarray(getattr(b, name)),
                                      err_msg=name)


def test_write_and_read_back_in_the_commands_formats(tmp_path, curve, band, many):
    for suffix in ("json", "csv"):
        uplim.write(curve, tmp_path / f"curve.{suffix}")
        back = uplim.read(tmp_path / f"curve.{suffix}")
        _same_arrays(back, curve, ("mass", "mu_ref", "limit", "limit_events", "iflag",
                                   "interval_energy", "sensitive"))
        assert back.models == curve.models and back.status == curve.status
        uplim.write(band, tmp_path / f"band.{suffix}")
        back = uplim.read(tmp_path / f"band.{suffix}")
        quantiles = [f + k for f in ("lower_2sigma", "median", "upper_2sigma")
                     for k in ("", "_error", "_interval")]
        _same_arrays(back, band, quantiles + ["mu_ref", "failed", "sensitive"])
        _same_arrays(back.in_events(), band.in_events(), quantiles)
        assert back.experiments == band.experiments
        # What was read is written again as it was.
        uplim.write(back, tmp_path / f"again.{suffix}")
        assert (tmp_path / f"again.{suffix}").read_text() == \
            (tmp_path / f"band.{suffix}").read_text()
    back = uplim.read(tmp_path / "curve.json")
    assert (back.cl, back.window, back.reference) == (0.9, (2.0, 40.0), 1e-45)
    np.testing.assert_array_equal(back.events, curve.events)
    levels = uplim.upper_limit([0.1, 0.35, 0.5], cl=[0.9, 0.95])
    for suffix in ("json", "csv"):
        uplim.write(levels, tmp_path / f"limit.{suffix}")
        back = uplim.read(tmp_path / f"limit.{suffix}")
        assert [(b.cl, b.limit, b.iflag, b.interval) for b in back] == \
            [(r.cl, r.limit, r.iflag, r.interval) for r in levels]
    uplim.write(many, tmp_path / "many.csv")
    assert [b.limit for b in uplim.read(tmp_path / "many.csv")] == many.limit.tolist()
    with pytest.raises(uplim.InvalidSettings, match="format"):
        uplim.write(curve, tmp_path / "curve.txt")
    with pytest.raises(TypeError):
        uplim.write({"a": 1}, tmp_path / "x.json")


def test_read_refuses_other_files_naming_them(tmp_path):
    for name, text, message in (("other.csv", "x,y\n1,2\n", "none of the column sets"),
                                ("broken.json", '{"models": [\n', "line 2"),
                                ("odd.json", '{"a": 1}', "without the limits or models")):
        (tmp_path / name).write_text(text)
        with pytest.raises(uplim.FileFormatError, match=message) as error:
            uplim.read(tmp_path / name)
        assert str(tmp_path / name) in str(error.value) and isinstance(error.value, ValueError)


def test_spectra_files_read_as_models(tmp_path):
    (tmp_path / "wide.csv").write_text("# written by hand\nenergy,m=10,50GeV,other\n"
                                       "0,3,1,2\n10,2,1,2\n20,1,1,2\n")
    models = uplim.read_spectra(tmp_path / "wide.csv")
    assert [(m.name, m.mass) for m in models] == [("m=10", 10.0), ("50GeV", 50.0),
                                                  ("other", None)]
    assert models[0].spectrum.integral(0, 20) == 40.0
    for form in ("shared", "own grids"):
        written = MODELS[:3] if form == "shared" else MODELS
        uplim.write_spectra(written, tmp_path / "spectra.csv")
        back = uplim.read_spectra(tmp_path / "spectra.csv")
        assert [m.name for m in back] == [m.name for m in written]
        for a, b in zip(back, written):
            np.testing.assert_array_equal(a.spectrum.rate, b.spectrum.rate)
            assert a.mass == b.mass or form == "shared"
    (tmp_path / "bad.csv").write_text("energy,a\n0,1\n1,x\n")
    with pytest.raises(uplim.FileFormatError, match=r"bad.csv, line 3: a = 'x'"):
        uplim.read_spectra(tmp_path / "bad.csv")
