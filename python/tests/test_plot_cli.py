"""uplim-plot on each kind of file the uplim command and the coverage tool
write."""
import json
import struct
from pathlib import Path

import pytest

from uplim import _plot_cli

DOCS = Path(__file__).resolve().parents[2] / "docs"

CURVE_CSV = """model,mass,mu_ref,limit_events,limit_reference,interval_lower_energy,interval_upper_energy,m,iflag,flags,status
m10,10,12.5,4.1,3.28e-45,2,9.5,0,0,,ok
m30,30,40,5.2,1.3e-45,3.1,25,1,0,,ok
m100,100,80,6.0,7.5e-46,3.1,40,2,256,FurtherRoots,flagged
m300,300,0,,,,,,,,no sensitivity
"""


def expected_csv():
    names = ("minus2", "minus1", "median", "plus1", "plus2")
    header = "model,mass,mu_ref,status,experiments,failed_searches" + "".join(
        f",{n}_{u},{n}_{u}_error" for u in ("events", "reference") for n in names)
    rows = []
    for model, mass, mu in (("m10", 10, 12.5), ("m30", 30, 40), ("m100", 100, 80),
                            ("m300", 300, 0)):
        if mu == 0:
            rows.append(f"{model},{mass},0,no sensitivity,1000,0" + ",," * 10)
            continue
        events = [2.3, 3.1, 4.0, 5.2, 6.4]
        ref = [e * 1e-45 / mu for e in events]
        rows.append(f"{model},{mass},{mu},ok,1000,0" + "".join(f",{v},0.1" for v in events)
                    + "".join(f",{v},{v / 40}" for v in ref))
    return header + "\n" + "\n".join(rows) + "\n"


LIMIT_JSON = {
    "tables": {"folder": "data", "profile": "production", "generator_version": "1.0"},
    "source": "events.txt", "events": 5, "sorted_for_user": False, "min_width": 0,
    "background_mean": 0, "largest_empty_fraction": 0.3,
    "limits": [
        {"cl": cl, "limit": lim, "total_mean": lim, "iflag": 0, "flags": [], "m": 1,
         "interval_begin": 1, "interval_end": 3, "lower_fraction": 0.1, "upper_fraction": 0.5,
         "width": 0.4, "cmax": cl, "threshold": cl, "further_roots": [], "evaluations": 9,
         "first_estimate": True, "poisson_limit": p, "empty_interval_limit": e}
        for cl, lim, p, e in ((0.9, 6.1, 9.27, 6.6), (0.95, 7.2, 10.5, 7.9))],
}


def png_size(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


@pytest.fixture
def files(tmp_path):
    (tmp_path / "curve.csv").write_text(CURVE_CSV)
    (tmp_path / "expected.csv").write_text(expected_csv())
    (tmp_path / "limit.json").write_text(json.dumps(LIMIT_JSON))
    return tmp_path


@pytest.mark.parametrize("inputs", [
    ["curve.csv"], ["expected.csv"], ["expected.csv", "curve.csv"], ["limit.json"],
    [str(DOCS / "coverage-signal.csv"), str(DOCS / "coverage-unknown-2.csv")],
])
def test_draws_each_kind_of_file(files, inputs, capsys):
    output = files / "out.png"
    assert _plot_cli.main([str(files / i) for i in inputs] + ["-o", str(output)]) == 0
    width, height = png_size(output)
    assert width > 300 and height > 300
    assert "wrote" in capsys.readouterr().out


def test_refuses_unknown_files_with_a_message(files, capsys):
    (files / "other.csv").write_text("x,y\n1,2\n")
    (files / "broken.json").write_text('{"models": [\n')
    for name, message in (("other.csv", "none of the column sets"), ("broken.json", "line 2"),
                          ("missing.csv", "No such file")):
        assert _plot_cli.main([str(files / name), "-o", str(files / "x.png")]) == 1
        err = capsys.readouterr().err
        assert err.startswith("uplim-plot: ") and message in err, err
    assert _plot_cli.main([str(files / "limit.json"), str(files / "curve.csv"),
                           "-o", str(files / "x.png")]) == 1
    assert not (files / "x.png").exists()
