"""Exclusion curves and expected bands from energies and spectra."""
import itertools
import math
import warnings
from fractions import Fraction

import numpy as np
import pytest

import uplim

ENERGY = np.linspace(0.0, 60.0, 61)
WINDOW = (2.0, 40.0)
EVENTS = [3.1, 4.2, 7.7, 15.0, 22.0]


def falling(slope):
    return uplim.Spectrum(ENERGY, 100.0 * np.exp(-ENERGY / slope))


MODELS = [uplim.Model(f"m{m}", falling(m / 5), mass=m) for m in (10, 30, 100)]


def trapezoid_fraction(spectrum, e, window):
    """F(e) by exact trapezoids of the linear interpolation, written out here."""
    def integral(a, b):
        x = np.concatenate(([a], ENERGY[(ENERGY > a) & (ENERGY < b)], [b]))
        r = np.interp(x, ENERGY, spectrum.rate)
        return float(np.sum((x[1:] - x[:-1]) * (r[1:] + r[:-1]) / 2))
    return integral(window[0], e) / integral(*window), integral(*window)


def test_curve_limits_are_the_limits_of_the_event_fractions():
    curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=1e-45)
    assert curve.models == ("m10", "m30", "m100") and curve.status == ("ok",) * 3
    for i, model in enumerate(MODELS):
        r = curve.results[i]
        expected = [trapezoid_fraction(model.spectrum, e, WINDOW)[0] for e in EVENTS]
        np.testing.assert_allclose(r.fractions, expected, rtol=1e-12)
        mu_ref = trapezoid_fraction(model.spectrum, WINDOW[1], WINDOW)[1]
        assert curve.mu_ref[i] == pytest.approx(mu_ref, rel=1e-12)
        assert uplim.upper_limit(r.fractions) == r
        assert curve.limit_events[i] == r.limit
        assert curve.limit[i] == 1e-45 * r.limit / curve.mu_ref[i]
        # The deciding interval in energy ends on events or the window's ends.
        ends = np.concatenate(([WINDOW[0]], EVENTS, [WINDOW[1]]))
        assert tuple(curve.interval_energy[i]) == (ends[r.interval.begin], ends[r.interval.end])


def test_events_outside_the_window_are_dropped_with_a_warning():
    inside = uplim.exclusion_curve(EVENTS, MODELS, WINDOW)
    with pytest.warns(uplim.EventsOutsideWindowWarning, match="2 of 7 events"):
        mixed = uplim.exclusion_curve([45.0] + EVENTS[::-1] + [1.0], MODELS, WINDOW)
    np.testing.assert_array_equal(mixed.limit, inside.limit)
    assert (mixed.dropped_below, mixed.dropped_above) == (1, 1)
    assert np.all(mixed.limit_events > math.log(10) - 1e-12)  # never a zero limit


def test_a_model_without_signal_in_the_window_has_no_limit():
    # Tabulated beyond the window only: zero in it when that is asked for.
    late = uplim.Model("late", uplim.Spectrum([45.0, 50.0], [1.0, 1.0]), mass=500)
    curve = uplim.exclusion_curve(EVENTS, MODELS[:1] + [late], WINDOW, zero_outside_tables=True)
    assert curve.status[1] == "no sensitivity" and not curve.sensitive[1]
    assert math.isnan(curve.limit[1]) and curve.results[1] is None
    assert list(curve.zero_outside_table) == [False, True]
    assert tuple(curve.tabulated[0]) == WINDOW and np.isnan(curve.tabulated[1]).all()
    band = uplim.expected_band([late], WINDOW, uplim.Spectrum(WINDOW, [1, 1]), 3.0,
                               experiments=20, zero_outside_tables=True)
    assert math.isnan(band.median[0]) and not band.sensitive[0]


def test_a_window_beyond_a_table_is_an_error_unless_zero_is_asked_for():
    short = uplim.Spectrum([0.0, 10.0, 30.0], [2.0, 2.0, 1.0])
    efficiency = uplim.Spectrum([0.0, 30.0], [0.5, 1.0])
    calls = [
        lambda **kw: short.mu(WINDOW, **kw),
        lambda **kw: short.fractions([5.0, 35.0], WINDOW, **kw),
        lambda **kw: uplim.exclusion_curve(EVENTS, [uplim.Model("short", short)], WINDOW, **kw),
        lambda **kw: uplim.exclusion_curve(EVENTS, MODELS, WINDOW, efficiency=efficiency, **kw),
        lambda **kw: uplim.expected_band(MODELS, WINDOW, short, 2.0, experiments=5, **kw),
    ]
    for call in calls:
        with pytest.raises(ValueError, match=r"tabulated from 0 to 30 only, but the window "
                                             r"\[2, 40\].*zero_outside_tables=True"):
            call()
        call(zero_outside_tables=True)
    assert short.mu(WINDOW, zero_outside_tables=True) == short.integral(2, 30)
    curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, efficiency=efficiency,
                                  zero_outside_tables=True)
    assert curve.zero_outside_table.all() and (curve.tabulated == (2, 30)).all()


def test_expected_band_is_reproducible_and_follows_the_order_statistics():
    flat = uplim.Spectrum(WINDOW, [1.0, 1.0])
    one = uplim.expected_band(MODELS, WINDOW, flat, 5.0, reference=1e-45, experiments=300,
                              seed=3, threads=1)
    four = uplim.expected_band(MODELS, WINDOW, flat, 5.0, reference=1e-45, experiments=300,
                               seed=3, threads=4)
    for a, b in zip(one.limits, four.limits):
        np.testing.assert_array_equal(a, b)
    assert all(l.size == 300 for l in one.limits)
    events = one.in_events()
    for i in range(len(MODELS)):
        ordered = np.sort(one.limits[i])
        for name, p in (("lower_2sigma", 0.025), ("lower_1sigma", 0.16), ("median", 0.5),
                        ("upper_1sigma", 0.84), ("upper_2sigma", 0.975)):
            value = ordered[max(1, math.ceil(300 * p)) - 1]
            assert getattr(events, name)[i] == value
            assert getattr(one, name)[i] == pytest.approx(value * 1e-45 / one.mu_ref[i],
                                                          rel=1e-14)
        assert one.lower_2sigma[i] <= one.lower_1sigma[i] <= one.median[i] <= one.upper_1sigma[i]
        # The median's interval: the order statistics at the ranks of the
        # exact binomial tails (rational arithmetic, B ~ Binomial(300, 1/2)).
        tail = (1 - Fraction(one.interval_level)) / 2
        cdf = list(itertools.accumulate(Fraction(math.comb(300, k), 2**300) for k in range(301)))
        lower = max(r for r in range(1, 301) if cdf[r - 1] <= tail)
        upper = min(r for r in range(1, 301) if 1 - cdf[r - 1] <= tail)
        assert tuple(events.median_interval[i]) == (ordered[lower - 1], ordered[upper - 1])
    other_seed = uplim.expected_band(MODELS, WINDOW, flat, 5.0, experiments=300, seed=4)
    assert not np.array_equal(other_seed.limits[0], one.limits[0])


RISING = uplim.Spectrum([0.0, 60.0], [0.0, 60.0])  # G(E) = (E^2 - 4) / 1596 on the window


def test_known_background_curve_uses_the_background_fractions_of_its_spectrum():
    curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, background=RISING, background_mean=2.0)
    unknown = uplim.exclusion_curve(EVENTS, MODELS, WINDOW)
    g = (np.array(EVENTS) ** 2 - 4) / 1596
    for i in range(len(MODELS)):
        r = curve.results[i]
        np.testing.assert_allclose(r.background_fractions, g, rtol=1e-13)
        assert r.background_mean == 2.0
        assert uplim.upper_limit(r.fractions, background_mean=2.0,
                                 background_fractions=r.background_fractions) == r
        assert curve.limit_events[i] == r.limit != unknown.limit_events[i]
    with pytest.raises(ValueError, match="background_mean = 2.0 needs the background"):
        uplim.exclusion_curve(EVENTS, MODELS, WINDOW, background_mean=2.0)
    with pytest.raises(ValueError, match="background_mean = -1"):
        uplim.exclusion_curve(EVENTS, MODELS, WINDOW, background=RISING, background_mean=-1)


def test_known_background_band_and_the_power_constrained_limit():
    curve = uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=1e-45, background=RISING,
                                  background_mean=4.0)
    band = uplim.expected_band(MODELS, WINDOW, RISING, 4.0, reference=1e-45, experiments=200,
                               seed=8, known_background=True)
    unknown = uplim.expected_band(MODELS, WINDOW, RISING, 4.0, reference=1e-45, experiments=200,
                                  seed=8)
    assert not np.array_equal(band.limits[0], unknown.limits[0])
    assert (band.failed == 0).all() and min(l.min() for l in band.limits) >= 0
    for p in (0.16, 0.5):
        pcl = uplim.power_constrained_limit(curve, band.in_events(), p)
        pcl_reference = uplim.power_constrained_limit(curve, band, p)
        for i in range(len(MODELS)):
            q = np.sort(band.limits[i])[math.ceil(200 * p) - 1]
            observed = curve.limit_events[i]
            assert pcl.observed[i] == observed and pcl.constraint[i] == q
            assert pcl.limit[i] == max(observed, q) and pcl.constrained[i] == (observed < q)
            line = {0.16: "lower_1sigma", 0.5: "median"}[p]  # the same quantile, interval
            assert pcl.constraint_interval[i].tolist() == \
                getattr(band.in_events(), line + "_interval")[i].tolist()
            assert np.isfinite(pcl.constraint_interval[i]).all()
            assert pcl_reference.limit[i] == pytest.approx(
                max(observed, q) * 1e-45 / band.mu_ref[i], rel=1e-14)
    assert uplim.power_constrained_limit(curve, band).probability == 0.16
    with pytest.raises(ValueError, match="probability = 1"):
        uplim.power_constrained_limit(curve, band, 1)
    with pytest.raises(ValueError, match="different models"):
        uplim.power_constrained_limit(uplim.exclusion_curve(EVENTS, MODELS[:1], WINDOW), band)


@pytest.mark.parametrize("call, message", [
    (lambda: uplim.Spectrum([0, 10, 5], [1, 1, 1]), "energy 5"),
    (lambda: uplim.Spectrum([0, 10], [1, -1]), "-1"),
    (lambda: uplim.Spectrum([0, 10], [1, 1], interpolation="cubic"), "cubic"),
    (lambda: uplim.exclusion_curve(EVENTS, MODELS, (40, 2)), "window"),
    (lambda: uplim.exclusion_curve(EVENTS, MODELS, WINDOW, cl=0.5), "cl = 0.5"),
    (lambda: uplim.exclusion_curve([3.0, float("nan")], MODELS, WINDOW), "nan"),
    (lambda: uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=0), "reference = 0"),
    (lambda: uplim.expected_band(MODELS, WINDOW, falling(2), -1.0), "background_mean = -1"),
    (lambda: falling(2).fractions([50.0], WINDOW), "energies[0] = 50.0"),
    (lambda: uplim.exclusion_curve(EVENTS, [uplim.Model("huge", uplim.Spectrum(
        ENERGY, np.full(ENERGY.size, 1e307)))], WINDOW), "not a finite number"),
    (lambda: uplim.exclusion_curve(EVENTS, MODELS, WINDOW, reference=5e-324),
     "model 'm10': reference / mu_ref"),
])
def test_bad_input_is_a_value_error_naming_it(call, message):
    with pytest.raises(ValueError) as error:
        call()
    assert message in str(error.value)


def test_spectrum_fractions_and_efficiency():
    s = uplim.Spectrum([0, 10, 20], [3, 2, 1])
    assert s.integral(0, 20) == 40.0
    f = s.fractions([0.0, 10.0, 20.0], (0, 20))
    np.testing.assert_allclose(f, [0.0, 25 / 40, 1.0], rtol=1e-15)
    half = s.with_efficiency(uplim.Spectrum([0, 20], [0.5, 0.5]))
    assert half.integral(0, 20) == pytest.approx(20.0, rel=1e-15)
    assert uplim.poisson_upper_limit(0, 0.9) == pytest.approx(math.log(10), rel=1e-12)
    assert uplim.empty_interval_limit(1.0, 0.9) == pytest.approx(math.log(10), rel=1e-9)
