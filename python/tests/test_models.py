"""uplim.models and Spectrum.from_callable: the isotope table against an
independent one (python3-periodictable), model spectra in curves and bands
with their stated accuracy, rate functions from Python callables."""
import datetime
import math
import pickle

import numpy as np
import pytest

import uplim


def _raises(e):
    raise RuntimeError("boom")


def test_isotopes_agree_with_periodictable():
    periodictable = pytest.importorskip("periodictable")
    for symbol, _name, z, isotopes in uplim.models.tabulated_elements():
        element = getattr(periodictable, symbol)
        assert element.number == z
        natural = {i.isotope for i in element if i.abundance > 0}
        assert {a for a, _, _ in isotopes} == natural, symbol
        for a, mass, abundance in isotopes:
            assert mass == pytest.approx(element[a].mass, abs=1e-9), (symbol, a)
            # The package carries the IUPAC compositions of 1997; ours are
            # later ones, at most 0.003 apart (germanium).
            assert abundance == pytest.approx(element[a].abundance / 100, abs=3e-3), (symbol, a)
        assert sum(ab for _, _, ab in isotopes) == pytest.approx(1, abs=1e-4), symbol


def test_compound_mass_fractions_follow_the_standard_atomic_weights():
    periodictable = pytest.importorskip("periodictable")
    for formula in ("NaI", "CaWO4", "CF3I", "C3F8"):
        name, isotopes = uplim.models.target_isotopes(formula)
        compound = periodictable.formula(formula)
        for element, count in compound.atoms.items():
            share = count * element.mass / compound.mass
            ours = sum(f for iso, _, _, _, f in isotopes if iso.split("-")[0] == element.symbol)
            assert ours == pytest.approx(share, rel=2e-4), (formula, element.symbol)


def test_a_model_spectrum_serves_a_curve_in_cross_section():
    spectrum = uplim.models.recoil_spectrum("xenon", 50, exposure="1 t*yr", lab_speed=250,
                                            resolution=(0.3, 0.01), threshold=1)
    per_kg_day = uplim.models.recoil_spectrum("xenon", 50, exposure=1, lab_speed=250,
                                              resolution=(0.3, 0.01), threshold=1)
    window = (3, 40)
    assert spectrum.mu(window) == pytest.approx(365250 * per_kg_day.mu(window), rel=1e-9)
    assert "xenon, WIMP mass 50 GeV" in spectrum.description
    assert spectrum.accuracy == 1e-6
    # A model pickles as its settings (for executors in other processes).
    assert pickle.loads(pickle.dumps(spectrum)).mu(window) == spectrum.mu(window)
    # The window's integral of the model against a plain Simpson sum of its
    # observed rate (the rate is smooth on the window).
    e = np.linspace(3, 40, 2001)
    r = spectrum.rate_at(e)
    simpson = (e[1] - e[0]) / 3 * (r[0] + r[-1] + 4 * r[1:-1:2].sum() + 2 * r[2:-1:2].sum())
    assert spectrum.mu(window) == pytest.approx(simpson, rel=1e-7)
    events = [4.2, 8.8, 15.0, 31.0]
    curve = uplim.exclusion_curve(events, [uplim.Model("50 GeV", spectrum, mass=50)], window,
                                  reference=uplim.models.REFERENCE_CROSS_SECTION)
    assert curve.limit[0] == pytest.approx(1e-45 * curve.limit_events[0] / curve.mu_ref[0])
    assert 0 < curve.integration_error[0] <= 1e-6
    band = uplim.expected_band([uplim.Model("50 GeV", spectrum, mass=50)], window,
                               uplim.Spectrum(window, [1.0, 1.0]), 2.0, experiments=30, seed=5)
    assert band.median[0] > 0


def test_recoil_spectrum_refuses_bad_settings():
    for kwargs, says in [({"exposure": "1 lb*day"}, "unknown mass unit"),
                         ({"v0": -1}, "v0"),
                         ({"lab_speed": 250, "date": "2024-01-01"}, "exclude each other"),
                         ({"date": "2024-02-30"}, "date"),
                         ({"resolution": -0.1}, "resolution")]:
        with pytest.raises(ValueError, match=says):
            uplim.models.recoil_spectrum("xenon", 50, **kwargs)
    with pytest.raises(ValueError, match="target"):
        uplim.models.recoil_spectrum("unobtainium", 50)
    efficiency = uplim.Spectrum([5, 30], [0.5, 0.5])
    s = uplim.models.recoil_spectrum("argon", 100, efficiency=efficiency)
    with pytest.raises(ValueError, match="defined from 5 to 30 only"):
        s.mu((3, 40))


def test_from_callable_integrates_a_rate_function_to_its_accuracy():
    calls = []

    def rate(e):
        calls.append(len(e))
        return np.exp(-e / 10.0)

    s = uplim.Spectrum.from_callable(rate, (0, 100), accuracy=1e-10)
    assert s.mu((0, 100)) == pytest.approx(10 * (1 - math.exp(-10)), rel=1e-10)
    assert s.fractions([10.0], window=(0, 100))[0] == pytest.approx(
        (1 - math.exp(-1)) / (1 - math.exp(-10)), rel=1e-9)
    assert all(n > 1 for n in calls), "the callable gets arrays of energies"
    # The same limits as a fine exact table of the same rate.
    e = np.linspace(0, 100, 200001)
    table = uplim.Spectrum(e, np.exp(-e / 10.0))
    events = [1.0, 7.5, 22.0]
    a = uplim.exclusion_curve(events, [uplim.Model("f", s)], (0, 100))
    b = uplim.exclusion_curve(events, [uplim.Model("t", table)], (0, 100))
    assert a.limit_events[0] == pytest.approx(b.limit_events[0], rel=1e-6)

    with pytest.raises(ValueError, match="one rate per energy"):
        uplim.Spectrum.from_callable(lambda e: 1.0, (0, 1)).mu((0, 1))
    with pytest.raises(ValueError, match="boom"):
        uplim.Spectrum.from_callable(_raises, (0, 1)).mu((0, 1))
    with pytest.raises(ValueError, match="rates must be finite numbers >= 0"):
        uplim.Spectrum.from_callable(lambda e: -e, (0, 1)).mu((0, 1))


def test_a_background_given_as_a_model_is_analysed_and_drawn_from_its_own_distribution():
    # A known exponential background exp(-E / 8) as a rate function: each
    # event's background fraction is the closed form
    # G = (1 - exp(-(E - 2) / 8)) / (1 - exp(-38 / 8)), with a flat signal
    # F = (E - 2) / 38.
    window = (2.0, 40.0)
    background = uplim.Spectrum.from_callable(lambda e: np.exp(-e / 8.0), window)
    flat = uplim.Spectrum([0, 50], [1, 1])
    events = np.array([2.7, 4.4, 9.1, 16.0, 31.5])
    curve = uplim.exclusion_curve(events, [uplim.Model("flat", flat)], window,
                                  background=background, background_mean=2.0)
    g = np.expm1(-(events - 2) / 8.0) / math.expm1(-38 / 8.0)
    direct = uplim.upper_limit((events - 2) / 38, background_mean=2.0, background_fractions=g)
    assert curve.limit_events[0] == pytest.approx(direct.limit, rel=1e-7)
    assert 0 < curve.background_integration_error <= 1e-6
    assert curve.background_integration_converged

    # The band draws its experiments from the function as from the exact
    # exponential (two points joined log-linearly): the same limits, within
    # the function's accuracy.
    exact = uplim.Spectrum(list(window), [1.0, math.exp(-38 / 8.0)], interpolation="log-linear")
    bands = [uplim.expected_band([uplim.Model("flat", flat)], window, b, 4.0,
                                 known_background=True, experiments=200, seed=7)
             for b in (background, exact)]
    assert np.allclose(bands[0].limits[0], bands[1].limits[0], rtol=1e-6, atol=1e-9)
    assert 0 < bands[0].background_integration_error <= 1e-6
    assert bands[1].background_integration_error == 0
    assert bands[1].integration_error[0] == 0 and bands[1].integration_converged[0]


def test_a_recoil_spectrum_as_background_and_the_band_states_its_integration_error():
    # A 6 GeV WIMP's spectrum, like a solar-neutrino floor in xenon, as the
    # known background of heavier models; every figure states its error.
    window = (3.0, 40.0)
    settings = dict(exposure="1 t*yr", lab_speed=250, resolution=0.3)
    floor = uplim.models.recoil_spectrum("xenon", 6, **settings)
    models = [uplim.Model(f"{m} GeV", uplim.models.recoil_spectrum("xenon", m, **settings), mass=m)
              for m in (20, 100)]
    curve = uplim.exclusion_curve([3.4, 4.0, 7.9], models, window, background=floor,
                                  background_mean=2.0, reference=1e-45)
    assert 0 < curve.background_integration_error <= 1e-6
    band = uplim.expected_band(models, window, floor, 2.0, known_background=True,
                               experiments=40, reference=1e-45, threads=2)
    assert np.all((band.integration_error > 0) & (band.integration_error <= 1e-6))
    assert band.integration_converged.all()
    assert 0 < band.background_integration_error <= 1e-6
    events = band.in_events()
    assert np.array_equal(events.integration_error, band.integration_error)


def test_annual_mean_inverse_speed_is_the_mean_over_the_year():
    # The annual average (tabulated) against a plain mean of the closed form
    # at the Earth's velocity every 6 hours over one (Julian) year.
    start = datetime.datetime(2023, 1, 1, 3)
    days = [(start + datetime.timedelta(hours=6 * k)).strftime("%Y-%m-%dT%H:%M")
            for k in range(1461)]
    v = np.array([0.0, 150.0, 290.0, 520.0, 790.0])
    plain = np.mean([uplim.models.mean_inverse_speed(v, date=day) for day in days], axis=0)
    table = uplim.models.mean_inverse_speed(v)
    assert np.allclose(table, plain, rtol=1e-7, atol=1e-14)
    direct = uplim.models.mean_inverse_speed(v, tabulated=False)
    assert np.allclose(table, direct, rtol=1e-10, atol=1e-14 * direct[0])
    assert uplim.models.mean_inverse_speed(300.0, lab_speed=250) == pytest.approx(
        uplim.models.mean_inverse_speed(300.0, lab_speed=250.0))
    with pytest.raises(ValueError, match="exclude each other"):
        uplim.models.mean_inverse_speed(300.0, lab_speed=250, date="2024-06-02")
