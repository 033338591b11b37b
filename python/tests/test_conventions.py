"""The conventions of the Python interface: typed exceptions with 0-based
indices, what input is refused and how, several confidence levels, seeds,
threads, the objective's domain, and an API that introspects."""
import inspect
import math
import pydoc
from pathlib import Path

import numpy as np
import pytest

import uplim

FLAT = uplim.Spectrum([2, 40], [1, 1])
MODELS = [uplim.Model(f"m{m}", uplim.Spectrum(np.linspace(0, 60, 61),
                                              100 * np.exp(-np.linspace(0, 60, 61) * 5 / m)),
                      mass=m) for m in (10, 100)]


@pytest.mark.parametrize("call, kind, attributes", [
    (lambda: uplim.upper_limit([0.1, 1.5]), uplim.InvalidEvents,
     dict(name="fractions", index=1, value=1.5, event_set=None)),
    (lambda: uplim.upper_limit([0.1, None, 0.3]), uplim.InvalidEvents,
     dict(name="fractions", index=1, value=None)),
    (lambda: uplim.upper_limit([0.2, 0.5], background_mean=1.0,
                               background_fractions=[0.3, float("nan")]), uplim.InvalidEvents,
     dict(name="background_fractions", index=1)),
    # The index is the position in the input as given, before any sorting.
    (lambda: uplim.upper_limit([0.8, 0.5, 0.9], background_mean=1.5,
                               background_fractions=[0.3, 0.6, 0.9]), uplim.InvalidEvents,
     dict(name="background_fractions", index=0, value=0.3)),
    (lambda: uplim.upper_limits([[0.1], [0.2, 0.3], [0.4, -1.0]]), uplim.InvalidEvents,
     dict(name="fractions", index=1, value=-1.0, event_set=2)),
    (lambda: uplim.upper_limits([[0.1], [0.2, None]]), uplim.InvalidEvents,
     dict(index=1, value=None, event_set=1)),
    (lambda: uplim.exclusion_curve([3.0, float("inf")], MODELS, (2, 40)), ValueError, {}),
    (lambda: uplim.upper_limit([0.5], cl=0.5), uplim.InvalidSettings,
     dict(name="cl", value=0.5)),
    (lambda: uplim.upper_limit([0.5], min_width=0.03), uplim.InvalidSettings,
     dict(name="min_width", value=0.03)),
    (lambda: uplim.upper_limit([0.5], background_mean=-1, background_fractions=[0.5]),
     uplim.InvalidSettings, dict(name="background_mean", value=-1.0)),
    (lambda: uplim.upper_limits([[0.5]], threads=0), uplim.InvalidSettings,
     dict(name="threads", value=0)),
    (lambda: uplim.expected_band(MODELS, (2, 40), FLAT, 2.0, experiments=0),
     uplim.InvalidSettings, dict(name="experiments", value=0)),
    (lambda: uplim.expected_band(MODELS, (2, 40), FLAT, 2.0, seed=-1), uplim.InvalidSettings,
     dict(name="seed", value=-1)),
    (lambda: uplim.exclusion_curve([3.0], MODELS, (40, 2)), uplim.InvalidSettings,
     dict(name="window")),
])
def test_errors_are_typed_value_errors_with_their_attributes(call, kind, attributes):
    with pytest.raises(kind) as error:
        call()
    assert isinstance(error.value, ValueError)
    for name, value in attributes.items():
        assert getattr(error.value, name) == value, name


def test_table_error_is_an_os_error_with_file_line_and_rule(tmp_path, table_copy):
    with pytest.raises(OSError) as error:
        uplim.TableSet(tmp_path / "nowhere")
    assert isinstance(error.value, uplim.TableError) and isinstance(error.value, RuntimeError)
    assert error.value.file.endswith("CMaxf.txt") and error.value.line == 0
    (table_copy / "CMaxf.txt").write_text("99999\n")
    with pytest.raises(uplim.TableError) as error:
        uplim.TableSet(table_copy)
    assert (error.value.line, "outside" in error.value.rule) == (1, True)
    assert str(error.value).startswith(str(table_copy / "CMaxf.txt") + ", line 1: ") or \
        "CMaxf.txt, line 1: " in str(error.value)


@pytest.mark.parametrize("fractions, message", [
    (None, "fractions is None"),
    ([0.1, None], r"fractions\[1\] is None"),
    ([0.1, 0.2 + 0j], "complex"),
    (np.array([0.1, 0.2], dtype=complex), "complex"),
    ([0.1, "0.3"], r"fractions\[1\] = '0.3' is not a number"),
    ("0.1 0.3", "not a string"),
    ([True, False], "booleans"),
    (np.ma.masked_array([0.1, 0.2, 0.3], mask=[False, True, True]),
     r"fractions\[1\] is masked \(2 masked in all\)"),
])
def test_input_that_is_not_real_numbers_is_refused_by_name(fractions, message):
    with pytest.raises(uplim.InvalidEvents, match=message):
        uplim.upper_limit(fractions)


def test_a_masked_array_with_nothing_masked_is_its_data():
    events = [0.1, 0.35, 0.5]
    assert uplim.upper_limit(np.ma.masked_array(events)) == uplim.upper_limit(events)


@pytest.mark.parametrize("call", [
    lambda v: uplim.upper_limit([0.5], cl=v),
    lambda v: uplim.upper_limit([0.5], min_width=v),
    lambda v: uplim.upper_limits([[0.5]], background_mean=v),
    lambda v: uplim.expected_band(MODELS, (2, 40), FLAT, v, experiments=5),
])
@pytest.mark.parametrize("value, message", [(None, "is None"), (1j, "not a real number"),
                                            ("0.9", "string"), (True, "not a real")])
def test_settings_that_are_not_real_numbers_are_refused_by_name(call, value, message):
    with pytest.raises(uplim.InvalidSettings, match=message):
        call(value)


def test_min_width_is_matched_within_the_stated_tolerance():
    events = [0.1, 0.35, 0.5, 0.8]
    assert 0.3 - 0.2 != 0.1
    r = uplim.upper_limit(events, min_width=0.3 - 0.2)
    assert r.min_width == 0.1 and r == uplim.upper_limit(events, min_width=0.1)
    uplim.upper_limit(events, min_width=0.05 + 0.9 * uplim.MIN_WIDTH_TOLERANCE)
    with pytest.raises(uplim.InvalidSettings) as error:
        uplim.upper_limit(events, min_width=0.05 + 2 * uplim.MIN_WIDTH_TOLERANCE)
    assert "0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5" in str(error.value)


def test_a_sequence_of_levels_gives_one_result_per_level():
    events = [0.1, 0.35, 0.5, 0.8, 0.95]
    levels = (0.8, 0.9, 0.95)
    results = uplim.upper_limit(events, cl=levels)
    assert results == [uplim.upper_limit(events, cl=c) for c in levels]
    many = uplim.upper_limits([events, events[:2]], cl=np.array(levels))
    assert [m.limit.tolist() for m in many] == [
        [uplim.upper_limit(events, cl=c).limit, uplim.upper_limit(events[:2], cl=c).limit]
        for c in levels]
    curves = uplim.exclusion_curve([3.0, 8.0], MODELS, (2, 40), cl=[0.9, 0.95])
    assert [c.cl for c in curves] == [0.9, 0.95]
    assert curves[1].limit.tolist() == uplim.exclusion_curve([3.0, 8.0], MODELS, (2, 40),
                                                             cl=0.95).limit.tolist()
    bands = uplim.expected_band(MODELS, (2, 40), FLAT, 3.0, cl=[0.9, 0.95], experiments=30,
                                seed=None)
    assert bands[0].seed == bands[1].seed  # the same experiments at every level
    # Every other setting holds at each level: a known background too.
    known = dict(background=FLAT, background_mean=2.0)
    curves = uplim.exclusion_curve([3.0, 8.0], MODELS, (2, 40), cl=[0.9, 0.95], **known)
    assert curves[1].limit.tolist() == uplim.exclusion_curve(
        [3.0, 8.0], MODELS, (2, 40), cl=0.95, **known).limit.tolist()
    bands = uplim.expected_band(MODELS, (2, 40), FLAT, 3.0, cl=[0.9, 0.95], experiments=30,
                                known_background=True)
    assert [l.tolist() for l in bands[1].limits] == [l.tolist() for l in uplim.expected_band(
        MODELS, (2, 40), FLAT, 3.0, cl=0.95, experiments=30, known_background=True).limits]
    with pytest.raises(uplim.InvalidSettings, match="cl = 0.7"):
        uplim.upper_limit(events, cl=[0.9, 0.7])
    with pytest.raises(uplim.InvalidSettings, match="empty"):
        uplim.upper_limit(events, cl=[])


def test_seeds_of_every_kind_and_the_recorded_fresh_seed():
    def band(seed):
        return uplim.expected_band(MODELS[:1], (2, 40), FLAT, 3.0, experiments=40, seed=seed)

    fresh = band(None)
    assert isinstance(fresh.seed, int) and 0 <= fresh.seed < 2**64
    np.testing.assert_array_equal(band(fresh.seed).limits[0], fresh.limits[0])
    assert band(None).seed != fresh.seed
    for make in (lambda: np.random.default_rng(5), lambda: np.random.SeedSequence(5)):
        a, b = band(make()), band(make())
        assert a.seed == b.seed
        np.testing.assert_array_equal(a.limits[0], b.limits[0])
    for bad in ("7", 1.5, True, [1, 2]):
        with pytest.raises(TypeError, match=r"^seed must be an int, None \(fresh entropy\)"):
            band(bad)


def test_threads():
    sets = [[0.1, 0.5], [0.3]]
    assert uplim.upper_limits(sets, threads=200).limit.tolist() == \
        uplim.upper_limits(sets, threads=None).limit.tolist()
    for bad in (1.5, "4", True):
        with pytest.raises(TypeError, match="threads must be an int or None"):
            uplim.upper_limits(sets, threads=bad)
    with pytest.raises(uplim.InvalidSettings, match="at least 1"):
        uplim.expected_band(MODELS, (2, 40), FLAT, 3.0, threads=-2)


@pytest.mark.parametrize("mean", [0.0, -1.0, math.nan, math.inf])
def test_the_objective_refuses_total_means_that_are_not_above_0(mean):
    objective = uplim.Objective([0.1, 0.35, 0.5])
    with pytest.raises(uplim.InvalidSettings, match="total_mean = "):
        objective(mean)
    with pytest.raises(uplim.InvalidSettings, match=r"total_mean\[2\] = ") as error:
        objective(np.array([1.0, 2.0, mean, 3.0]))
    assert error.value.name == "total_mean[2]"


def test_the_api_introspects():
    page = pydoc.render_doc(uplim, renderer=pydoc.plaintext)
    for name in uplim.__all__:
        assert name in page, name
        obj = getattr(uplim, name)
        if callable(obj) and not isinstance(obj, type):
            signature = inspect.signature(obj)
            assert obj.__doc__ and ">>>" in obj.__doc__, name
            assert all(p.name for p in signature.parameters.values())
    assert list(inspect.signature(uplim.poisson_upper_limit).parameters) == ["n", "cl"]
    assert inspect.signature(uplim.upper_limit).parameters["cl"].default == 0.9
    assert (Path(uplim.__file__).parent / "py.typed").is_file()
