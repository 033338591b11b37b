"""From event energies and signal spectra to an exclusion curve with its
expected band (the example of docs/python.md).

    PYTHONPATH=build/python /usr/bin/python3 docs/python-example.py docs/python-exclusion.png
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import uplim  # noqa: E402
import uplim.plot  # noqa: E402

# What was measured: the energies of the observed events (keV), and the
# analysis window. The event at 61.2 keV lies outside it and is not used.
energies = [3.7, 5.2, 11.8, 19.4, 33.0, 61.2]
window = (2.0, 50.0)
reference = 1e-45  # cm²: the cross section at which the spectra are given


def recoil_spectrum(mass):
    """A toy nuclear-recoil spectrum for a particle of `mass` GeV on xenon at
    the reference cross section, exposure included: exponential in energy
    with the mean recoil energy 2 mu² v0² / m_N, tabulated every 0.25 keV."""
    m_target, v0 = 122.0, 220e3 / 2.998e8
    mu = mass * m_target / (mass + m_target)
    e0 = 2 * mu**2 * v0**2 / m_target * 1e6  # keV
    mu_100 = 100 * m_target / (100 + m_target)
    total = 40.0 * (mu / mu_100) ** 2 * (100 / mass)  # events over all energies
    energy = np.arange(0.0, 100.25, 0.25)
    return uplim.Spectrum(energy, total / e0 * np.exp(-energy / e0))


masses = np.geomspace(10, 1000, 13)
models = [uplim.Model(f"{m:.3g} GeV", recoil_spectrum(m), mass=m) for m in masses]
# The detection efficiency, multiplied into every signal spectrum.
efficiency = uplim.Spectrum([0, 2, 5, 10, 100], [0, 0.3, 0.7, 0.8, 0.8])

# The observed limits, and the expected band under the background-only
# hypothesis: a flat background of 4 expected events in the window.
curve = uplim.exclusion_curve(energies, models, window, reference=reference,
                              efficiency=efficiency, cl=0.9)
band = uplim.expected_band(models, window, uplim.Spectrum(window, [1.0, 1.0]), 4.0,
                           reference=reference, efficiency=efficiency, cl=0.9,
                           experiments=2000, seed=1)

print(f"{'mass':>8} {'mu_ref':>8} {'UL events':>10} {'UL [cm²]':>10} {'expected':>10}  status")
for i, name in enumerate(curve.models):
    print(f"{curve.mass[i]:8.3g} {curve.mu_ref[i]:8.3g} {curve.limit_events[i]:10.4g} "
          f"{curve.limit[i]:10.3e} {band.median[i]:10.3e}  {curve.status[i]}")

fig, (left, right) = plt.subplots(1, 2, figsize=(12, 4.8))
uplim.plot.exclusion(curve, band=band, ylabel="WIMP-nucleon cross section", yunit="cm²",
                     xunit="GeV", ax=left)
# The events and the deciding interval of the 100 GeV model, in energy.
i = int(np.argmin(abs(masses - 100)))
uplim.plot.events(curve, model=curve.models[i], unit="keV", ax=right)
fig.tight_layout()
fig.savefig(sys.argv[1] if len(sys.argv) > 1 else "python-exclusion.png", dpi=100)
