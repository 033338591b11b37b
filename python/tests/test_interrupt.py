"""Ctrl-C stops the long calls within about a second: each runs in a
subprocess on work that would take minutes, gets SIGINT and must end with a
KeyboardInterrupt within a few seconds."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

SETUP = textwrap.dedent("""
    import signal, sys, time
    import numpy as np
    import uplim

    # As in a terminal or a notebook, even where the test runs in the
    # background (which starts the process with SIGINT ignored).
    signal.signal(signal.SIGINT, signal.default_int_handler)

    energy = np.linspace(0.0, 60.0, 61)
    spectrum = uplim.Spectrum(energy, 100.0 * np.exp(-energy / 10))
    rng = np.random.default_rng(1)
    calls = {
        "upper_limits": lambda: uplim.upper_limits(
            np.sort(rng.random((500_000, 10)), axis=1), threads=1),
        "expected_band": lambda: uplim.expected_band(
            [uplim.Model(f"m{i}", spectrum) for i in range(5)], (2, 40),
            uplim.Spectrum([2, 40], [1, 1]), 20.0, experiments=2_000_000, threads=2),
        "exclusion_curve": lambda: uplim.exclusion_curve(
            rng.uniform(2, 40, 300), [uplim.Model(f"m{i}", spectrum) for i in range(100_000)],
            (2, 40)),
        "objective": lambda: uplim.Objective(np.sort(rng.random(300)))(
            np.linspace(1, 400, 1_000_000)),
    }
    call = calls[sys.argv[1]]
    print("started", flush=True)
    try:
        call()
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
        sys.exit(0)
    print("finished", flush=True)
""")


@pytest.mark.parametrize("call", ["upper_limits", "expected_band", "exclusion_curve",
                                  "objective"])
def test_ctrl_c_stops_the_call_with_keyboard_interrupt(call):
    process = subprocess.Popen([sys.executable, "-c", SETUP, call], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=dict(os.environ))
    try:
        assert process.stdout.readline() == "started\n"
        time.sleep(0.7)  # well inside the C++ work
        assert process.poll() is None, process.stderr.read()
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=20)
        latency = time.monotonic() - sent
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert out == "KeyboardInterrupt\n", err
    assert latency < 3.0, f"{call} took {latency:.2f} s to stop"


def _small_calls():
    import numpy as np
    import uplim
    energy = np.linspace(0.0, 60.0, 61)
    spectrum = uplim.Spectrum(energy, 100.0 * np.exp(-energy / 10))
    models = [uplim.Model(f"m{i}", spectrum) for i in range(3)]
    rng = np.random.default_rng(2)
    return {
        "upper_limits": (lambda progress: uplim.upper_limits(
            np.sort(rng.random((4000, 10)), axis=1), threads=1, progress=progress), 4000),
        "expected_band": (lambda progress: uplim.expected_band(
            models, (2, 40), uplim.Spectrum([2, 40], [1, 1]), 5.0, experiments=3000,
            threads=1, progress=progress), 3000),
        "exclusion_curve": (lambda progress: uplim.exclusion_curve(
            [3.0, 9.0, 20.0], models * 200, (2, 40), progress=progress), 600),
        "objective": (lambda progress: uplim.Objective(np.sort(rng.random(50)))(
            np.linspace(1, 60, 20000), progress=progress), 20000),
    }


@pytest.mark.parametrize("name", ["upper_limits", "expected_band", "exclusion_curve",
                                  "objective"])
def test_progress_is_reported_and_an_exception_of_it_stops_the_call(name, capsys):
    call, total = _small_calls()[name]
    seen = []
    call(lambda done, all_: seen.append((done, all_)))
    assert seen[-1] == (total, total)
    assert [d for d, _ in seen] == sorted(d for d, _ in seen)

    class Stop(Exception):
        pass

    def stop(done, all_):
        raise Stop

    with pytest.raises(Stop):
        call(stop)
    call(True)  # a bar on standard error (tqdm's where it is installed)
    assert "100%" in capsys.readouterr().err.replace(" %", "%")
    with pytest.raises(TypeError, match="progress must be"):
        call("yes")
