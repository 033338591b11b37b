"""upper_limit, upper_limits and the objective against the C++ core."""
import os
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import uplim


def _cases():
    """(fractions, cl, min_width, background_mean, background_fractions)."""
    rng = np.random.default_rng(20261221)
    cases = [
        ([], 0.9, 0.0, 0.0, None),
        ([0.5], 0.9, 0.0, 0.0, None),
        ([0.0, 1.0], 0.9, 0.0, 0.0, None),
        ([0.1, 0.35, 0.5, 0.8, 0.95], 0.9, 0.0, 0.0, None),
        ([0.3, 0.3, 0.3, 0.7], 0.95, 0.0, 0.0, None),
        (0.4 + 0.02 * np.sort(rng.random(20)), 0.9, 0.0, 0.0, None),
        (np.sort(rng.random(80)), 0.9, 0.0, 0.0, None),
        (np.sort(rng.random(300)), 0.8, 0.05, 0.0, None),
    ]
    for cl, width in [(0.8, 0.01), (0.95, 0.05), (0.995, 0.5), (0.9, 0.1), (0.85, 0.2),
                      (0.99, 0.02), (0.9, 0.0)]:
        cases.append((np.sort(rng.random(8)), cl, width, 0.0, None))
    for mean in (0.5, 3.0, 30.0):
        cases.append((np.sort(rng.random(12)), 0.9, 0.0, mean, np.sort(rng.random(12))))
    return cases


CASES = _cases()


def _reference(program, data_folder, cases):
    lines = []
    for f, cl, width, mean, b in cases:
        numbers = [cl, width, mean, len(f), *f] + ([*b] if mean else [])
        lines.append(" ".join(repr(float(v)) if i != 3 else str(v) for i, v in enumerate(numbers)))
    out = subprocess.run([str(program), str(data_folder)], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(cases)
    parsed = []
    for line in out:
        assert not line.startswith("error"), line
        t = line.split()
        parsed.append({
            "limit": float.fromhex(t[0]), "total_mean": float.fromhex(t[1]), "iflag": int(t[2]),
            "interval": (int(t[3]), int(t[4]), int(t[5]), float.fromhex(t[6]),
                         float.fromhex(t[7]), float.fromhex(t[8])),
            "cmax": float.fromhex(t[9]), "threshold": float.fromhex(t[10]),
            "evaluations": int(t[11]), "first_estimate": t[12] == "1",
            "further_roots": tuple(float.fromhex(v) for v in t[14:14 + int(t[13])]),
        })
    return parsed


def _fields(r):
    return {"limit": r.limit, "total_mean": r.total_mean, "iflag": r.iflag,
            "interval": tuple(r.interval), "cmax": r.cmax, "threshold": r.threshold,
            "evaluations": r.evaluations, "first_estimate": r.first_estimate,
            "further_roots": tuple(r.further_roots)}


def test_results_equal_the_core_bit_for_bit(reference_program, data_folder):
    expected = _reference(reference_program, data_folder, CASES)
    seen_flags = set()
    for (f, cl, width, mean, b), want in zip(CASES, expected):
        got = uplim.upper_limit(f, cl=cl, min_width=width, background_mean=mean,
                                background_fractions=b)
        assert _fields(got) == want, (f, cl, width, mean)
        assert got.flags == uplim.LimitFlag(want["iflag"])
        seen_flags.add(want["iflag"])
    # The table covers more than the untroubled case.
    assert len(seen_flags) > 1


@pytest.mark.parametrize("cl", [0.8, 0.9, 0.95, 0.995])
def test_no_events_give_the_zero_event_limit(cl):
    # With no event the only interval is the whole range, empty: the limit is
    # the mean at which P(no event) = 1 - cl.
    r = uplim.upper_limit([], cl=cl)
    assert r.limit == pytest.approx(np.log(1 / (1 - cl)), rel=1e-12)
    assert r.flags == uplim.LimitFlag(0) and r.m == 0


def test_upper_limits_on_threads_equal_one_by_one():
    rng = np.random.default_rng(7)
    sets = [rng.random(rng.integers(0, 15)) for _ in range(150)]  # ragged, mostly unsorted
    with pytest.warns(uplim.UnsortedEventsWarning):
        single = [uplim.upper_limit(s, cl=0.95, min_width=0.02) for s in sets]
    for threads in (1, 3, 8):
        with pytest.warns(uplim.UnsortedEventsWarning, match="event sets"):
            many = uplim.upper_limits(sets, cl=0.95, min_width=0.02, threads=threads)
        assert len(many) == len(sets)
        assert list(many) == single
        np.testing.assert_array_equal(many.limit, [r.limit for r in single])
        assert set(many.unsorted) == {i for i, s in enumerate(sets) if np.any(np.diff(s) < 0)}


def test_python_threads_share_the_tables_and_objectives():
    from concurrent.futures import ThreadPoolExecutor
    rng = np.random.default_rng(9)
    sets = [np.sort(rng.random(12)) for _ in range(64)]
    background = np.sort(rng.random(12))
    objective = uplim.Objective(sets[0], background_mean=1.0, background_fractions=background)
    means = np.linspace(2, 20, 64)
    want_limits = [uplim.upper_limit(s) for s in sets]
    want_values = [objective(m).value for m in means]
    with ThreadPoolExecutor(max_workers=6) as pool:
        limits = list(pool.map(uplim.upper_limit, sets))
        values = list(pool.map(lambda m: objective(m).value, means))
    assert limits == want_limits and values == want_values


def test_upper_limits_reports_progress_and_can_be_stopped():
    sets = np.sort(np.random.default_rng(10).random((20000, 10)), axis=1)
    calls = []
    results = uplim.upper_limits(sets[:3000], threads=2,
                                 progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (3000, 3000) and len(results) == 3000
    assert [d for d, _ in calls] == sorted(d for d, _ in calls)

    class Stop(Exception):
        pass

    def stop(done, total):
        raise Stop(done)

    # 20000 limits take well over 0.1 s on one thread: progress is called, and stops it.
    with pytest.raises(Stop) as stopped:
        uplim.upper_limits(sets, threads=1, progress=stop)
    assert stopped.value.args[0] < 20000


def test_upper_limits_with_background_and_a_2d_array():
    rng = np.random.default_rng(8)
    f = np.sort(rng.random((40, 6)), axis=1)
    b = np.sort(rng.random((40, 6)), axis=1)
    means = rng.uniform(0, 8, 40)
    many = uplim.upper_limits(f, background_mean=means, background_fractions=b, threads=4)
    for i in range(40):
        one = uplim.upper_limit(f[i], background_mean=means[i], background_fractions=b[i])
        assert many[i] == one
    assert many.unsorted == ()
    one_mean = uplim.upper_limits(f, background_mean=2.0, background_fractions=b)
    assert one_mean[5] == uplim.upper_limit(f[5], background_mean=2.0, background_fractions=b[5])


def test_array_likes_give_the_same_result():
    base = np.array([0.0625, 0.125, 0.25, 0.5, 0.625, 0.875])  # exact in float32
    want = uplim.upper_limit(base)
    wide = np.zeros((6, 3))
    wide[:, 1] = base
    big_endian = base.astype(">f8")
    read_only = base.copy()
    read_only.flags.writeable = False
    for like in (base.tolist(), tuple(base), base.astype(np.float32), np.repeat(base, 2)[::2],
                 wide[:, 1], np.asfortranarray(wide)[:, 1], big_endian, read_only,
                 base[::-1][::-1], memoryview(base)):
        got = uplim.upper_limit(like)
        assert got == want, type(like)
    # The result keeps its own copy of the events.
    events = base.copy()
    r = uplim.upper_limit(events)
    events[0] = 0.9
    assert r.fractions[0] == base[0] and not r.fractions.flags.writeable


BAD = [
    (dict(fractions=[0.1, float("nan")]), "fractions[1] = nan"),
    (dict(fractions=[0.1, 1.5]), "fractions[1] = 1.5"),
    (dict(fractions=[-0.25, 0.5]), "fractions[0] = -0.25"),
    (dict(fractions=[0.5, float("inf")]), "fractions[1] = inf"),
    (dict(fractions=[[0.1, 0.2]]), "one-dimensional"),
    (dict(fractions=0.5), "one-dimensional"),
    (dict(fractions=["a", "b"]), "fractions"),
    (dict(fractions=[0.5], cl=0.5), "cl = 0.5"),
    (dict(fractions=[0.5], cl=1.0), "cl = 1.0"),
    (dict(fractions=[0.5], cl=float("nan")), "cl = nan"),
    (dict(fractions=[0.5], cl="high"), "cl = 'high'"),
    (dict(fractions=[0.5], min_width=0.03), "min_width = 0.03"),
    (dict(fractions=[0.5], background_mean=-1.0, background_fractions=[0.5]),
     "background_mean = -1.0"),
    (dict(fractions=[0.5], background_mean=2.0), "background_fractions"),
    (dict(fractions=[0.5, 0.6], background_mean=2.0, background_fractions=[0.5]),
     "background_fractions holds 1"),
    (dict(fractions=[0.5], background_mean=2.0, background_fractions=[float("nan")]),
     "background_fractions[0] = nan"),
]


@pytest.mark.parametrize("arguments, message", BAD, ids=[m for _, m in BAD])
def test_bad_input_raises_value_error_naming_the_value(arguments, message):
    with pytest.raises(ValueError) as error:
        uplim.upper_limit(**arguments)
    assert message in str(error.value)
    arguments = dict(arguments)
    fractions = arguments.pop("fractions")
    with pytest.raises(ValueError) as error:
        uplim.Objective(fractions, **arguments)
    assert message in str(error.value)


def test_bad_event_set_names_the_set():
    sets = [[0.1, 0.2], [0.3], [0.4, float("nan")]]
    with pytest.raises(ValueError, match=r"event_sets\[2\]: fractions\[1\] = nan"):
        uplim.upper_limits(sets)
    with pytest.raises(ValueError, match=r"event_sets\[0\]: fractions must be one-dimensional"):
        uplim.upper_limits([0.1, 0.2])  # one set of two events needs brackets: [[0.1, 0.2]]
    with pytest.raises(ValueError, match=r"cl = 0.7"):
        uplim.upper_limits(sets[:2], cl=0.7)
    with pytest.raises(ValueError, match=r"event_sets\[1\]: background_fractions\[1\] = 0.2"):
        uplim.upper_limits([[0.1, 0.2], [0.1, 0.5]], background_mean=1.0,
                           background_fractions=[[0.1, 0.2], [0.6, 0.2]])
    with pytest.raises(ValueError, match=r"background_mean\[1\] = -2"):
        uplim.upper_limits(sets[:2], background_mean=[0.0, -2.0],
                           background_fractions=[[0.1, 0.2], [0.3]])


def test_unsorted_events_are_sorted_with_a_warning():
    with pytest.warns(uplim.UnsortedEventsWarning, match="sorted"):
        r = uplim.upper_limit([0.8, 0.1, 0.5])
    assert r == uplim.upper_limit([0.1, 0.5, 0.8])
    # Background fractions travel with their events.
    with pytest.warns(uplim.UnsortedEventsWarning):
        rb = uplim.upper_limit([0.8, 0.1, 0.5], background_mean=1.5,
                               background_fractions=[0.9, 0.2, 0.4])
    assert rb == uplim.upper_limit([0.1, 0.5, 0.8], background_mean=1.5,
                                   background_fractions=[0.2, 0.4, 0.9])
    # Sorted by signal, the background fractions of a 1-D observable stay in
    # order; if they do not, the message names the events as given.
    with pytest.raises(ValueError, match=r"background_fractions\[0\] = 0.3 is below "
                                         r"background_fractions\[1\] = 0.6"):
        uplim.upper_limit([0.8, 0.5, 0.9], background_mean=1.5,
                          background_fractions=[0.3, 0.6, 0.9])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        uplim.upper_limit([0.1, 0.1, 0.5])  # ties are in order


def test_objective_matches_the_limit():
    events = [0.1, 0.35, 0.5, 0.8, 0.95]
    r = uplim.upper_limit(events)
    objective = uplim.Objective(events)
    at = objective(r.total_mean)
    assert (at.cmax, at.threshold) == (r.cmax, r.threshold)
    mus = np.linspace(1, 15, 57).reshape(3, 19)
    values = objective(mus)
    assert values.cmax.shape == (3, 19)
    assert values.value[1, 4] == objective(mus[1, 4]).value
    np.testing.assert_array_equal(values.value, values.cmax - values.threshold)


def test_missing_and_broken_tables_raise_table_error(tmp_path, table_copy, data_folder):
    with pytest.raises(uplim.TableError) as error:
        uplim.TableSet(tmp_path / "nowhere")
    assert "nowhere" in error.value.file and error.value.line == 0

    with pytest.raises(uplim.TableError):
        uplim.upper_limit([0.5], tables=tmp_path / "nowhere")

    original = (table_copy / "CMaxf.txt").read_text()
    lines = original.splitlines(keepends=True)
    for text, line, rule in (("".join(lines[: len(lines) // 2]), len(lines) // 2 + 1, "ends early"),
                             ("99999\n" + "".join(lines[1:]), 1, "outside")):
        (table_copy / "CMaxf.txt").write_text(text)
        with pytest.raises(uplim.TableError) as error:
            uplim.TableSet(table_copy)
        assert error.value.file.endswith("CMaxf.txt")
        assert error.value.line == line and rule in error.value.rule
        assert f"CMaxf.txt, line {line}: " in str(error.value)
    (table_copy / "CMaxf.txt").write_text(original)
    uplim.TableSet(table_copy)  # the repaired copy loads


def test_tables_of_a_quick_run_load_only_when_allowed(table_copy, data_folder):
    manifest = (data_folder / "MANIFEST.txt").read_text()
    assert "profile: production" in manifest
    (table_copy / "MANIFEST.txt").write_text(manifest.replace("profile: production",
                                                              "profile: quick"))
    with pytest.raises(uplim.TableError) as error:
        uplim.TableSet(table_copy)
    assert error.value.file.endswith("MANIFEST.txt")
    assert "preliminary" in str(error.value) and "allow_preliminary" in str(error.value)
    with pytest.raises(uplim.TableError):
        uplim.upper_limit([0.5], tables=table_copy)
    quick = uplim.TableSet(table_copy, allow_preliminary=True)
    assert quick.manifest.preliminary and quick.manifest.profile == "quick"
    assert uplim.upper_limit([0.5], tables=quick) == uplim.upper_limit([0.5])


def test_a_table_that_is_no_regular_file_raises_at_once(table_copy):
    (table_copy / "CLtable.txt").unlink()
    os.mkfifo(table_copy / "CLtable.txt")  # no writer: an open would wait forever
    with pytest.raises(uplim.TableError) as error:
        uplim.TableSet(table_copy)
    assert error.value.file.endswith("CLtable.txt") and error.value.line == 0
    assert "it is a FIFO, not a regular file" in str(error.value)


def test_default_tables_come_with_the_package():
    tables = uplim.default_tables()
    assert (tables.folder / "CMaxf.txt").is_file()
    assert tables.manifest.present and tables.manifest.profile == "production"
    assert uplim.upper_limit([0.5], tables=tables) == uplim.upper_limit([0.5])
    # The level of an empty interval from the tables against its closed form
    # 1 - 3 exp(-2) at x = 2, mu = 4 (within the tables' interpolation error).
    level, status = tables.conf_lev_new(0, 2.0, 4.0)
    assert status == 0 and level == pytest.approx(1 - 3 * np.exp(-2), abs=2e-3)
    assert level == pytest.approx(uplim.empty_interval_level(2.0, 4.0), abs=2e-3)


def test_the_interpreter_survives_every_error_and_nothing_prints():
    script = textwrap.dedent("""
        import warnings
        import uplim
        warnings.simplefilter("ignore")
        calls = [
            lambda: uplim.upper_limit([float("nan")]),
            lambda: uplim.upper_limit([2.0]),
            lambda: uplim.upper_limit([0.5], cl=0.1),
            lambda: uplim.upper_limit([0.5], min_width=0.3),
            lambda: uplim.upper_limit([0.5], background_mean=-1, background_fractions=[0.5]),
            lambda: uplim.upper_limits([[0.5], [3.0]]),
            lambda: uplim.TableSet("/nonexistent/tables"),
            lambda: uplim.Objective([0.5], cl=2),
        ]
        caught = 0
        for call in calls:
            try:
                call()
            except (ValueError, uplim.TableError):
                caught += 1
        uplim.upper_limit([0.9, 0.1])
        print("alive", caught)
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "alive 8\n" and run.stderr == ""


def test_a_threshold_beyond_the_simulated_blocks_is_a_flag_outside_iflag(table_copy):
    # CMaxf.txt cut after its eighth block (mean 103.117), without its
    # large-mean block: 150 events give a limit above it, one event not.
    lines = (table_copy / "CMaxf.txt").read_text().splitlines(keepends=True)
    assert lines[2 + 7 * 29].strip() == "103.117"
    (table_copy / "CMaxf.txt").write_text("".join(lines[: 2 + 8 * 29]))
    tables = uplim.TableSet(table_copy)
    many = np.arange(1, 151) / 151.0
    high = uplim.upper_limit(many, tables=tables)
    low = uplim.upper_limit([0.5], tables=tables)
    assert high.total_mean > 103.117 > low.total_mean
    assert uplim.LimitFlag.ThresholdExtrapolated in high.flags
    assert uplim.LimitFlag.ThresholdExtrapolated not in low.flags
    assert high.iflag & uplim.LimitFlag.ThresholdExtrapolated.value == 0
    assert "ThresholdExtrapolated" in high.flags.names()
    batch = uplim.upper_limits([many, [0.5]], tables=tables)
    assert [uplim.LimitFlag.ThresholdExtrapolated in f for f in batch.flags] == [True, False]
    assert batch[0] == high and list(batch.iflag) == [high.iflag, low.iflag]
