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


def curve_json(path, scale, cl=0.9, unit=None):
    models = [{"model": f"m{m}", "mass": m, "mu_ref": 10.0, "status": "ok",
               "limit_events": 4.0 * scale, "limit_reference": 4e-46 * scale * m / 30}
              for m in (10, 30, 100)]
    models.append({"model": "m300", "mass": 300, "mu_ref": 0.0, "status": "no sensitivity"})
    data = {"cl": cl, "reference": 1e-45, "models": models}
    if unit:
        data["reference_unit"] = unit
    path.write_text(json.dumps(data))


def test_several_curves_and_a_published_limit_with_their_labels(files):
    curve_json(files / "a.json", 1.0)
    curve_json(files / "b.json", 1.5, cl=0.95)
    (files / "published.csv").write_text("mass,cross_section\n10,1e-45\n100,2e-45\n1000,9e-45\n")
    inputs = [str(files / n) for n in ("expected.csv", "a.json", "b.json", "published.csv")]
    args = _plot_cli._parser().parse_args(inputs + ["--label", "run A", "--label", "run B",
                                                    "--label", "earlier", "--yunit", "cm²",
                                                    "--xunit", "GeV"])
    fig = _plot_cli.figure(args)
    ax = fig.axes[0]
    texts = [t.get_text() for t in ax.get_legend().get_texts()]
    assert texts == ["run A (90 % CL)", "run B (95 % CL)", "expected (median)", "expected ± 1σ",
                     "expected ± 2σ", "earlier", "no limit (1 model)"]
    assert ax.get_ylabel() == "upper limit on the cross section [cm²]"
    assert ax.get_xlabel() == "mass [GeV]"
    lines = {line.get_label(): line for line in ax.get_lines()}
    assert list(lines["run B (95 % CL)"].get_ydata()[:3]) == \
        [4e-46 * 1.5 * m / 30 for m in (10, 30, 100)]
    assert list(lines["earlier"].get_xdata()) == [10, 100, 1000]
    # Everything drawn lies inside the saved image.
    output = files / "all.png"
    fig.savefig(output, bbox_inches="tight")
    renderer = fig.canvas.get_renderer()
    box = fig.get_tightbbox(renderer)
    for text in [ax.xaxis.label, ax.yaxis.label, *ax.get_legend().get_texts()]:
        extent = text.get_window_extent(renderer).transformed(fig.dpi_scale_trans.inverted())
        assert box.x0 <= extent.x0 and extent.x1 <= box.x1 and extent.y1 <= box.y1


def test_units_come_from_the_files_else_events(files, capsys):
    curve_json(files / "unit.json", 1.0, unit="cm²")
    fig = _plot_cli.figure(_plot_cli._parser().parse_args([str(files / "unit.json")]))
    assert fig.axes[0].get_ylabel() == "upper limit on the cross section [cm²]"
    assert fig.axes[0].get_legend().get_texts()[0].get_text() == "observed limit (90 % CL)"
    fig = _plot_cli.figure(_plot_cli._parser().parse_args([str(files / "curve.csv")]))
    assert fig.axes[0].get_ylabel() == "upper limit on the expected signal [events]"
    assert list(fig.axes[0].get_lines()[0].get_ydata()[:3]) == [4.1, 5.2, 6.0]
    (files / "published.csv").write_text("mass,cross_section\n10,1e-45\n")
    assert _plot_cli.main([str(files / "curve.csv"), str(files / "published.csv"),
                           "-o", str(files / "x.png")]) == 1
    assert "give it with --yunit" in capsys.readouterr().err
    (files / "bad.csv").write_text("mass,cross_section\n10,big\n")
    assert _plot_cli.main([str(files / "curve.csv"), str(files / "bad.csv"), "--yunit", "cm²",
                           "-o", str(files / "x.png")]) == 1
    assert "bad.csv, line 2" in capsys.readouterr().err


def test_a_band_of_one_model_is_a_point_with_bars(files):
    (files / "one.csv").write_text("\n".join(expected_csv().splitlines()[:2]) + "\n")
    fig = _plot_cli.figure(_plot_cli._parser().parse_args([str(files / "one.csv")]))
    ax = fig.axes[0]
    assert {c.get_label() for c in ax.containers} == {"expected ± 1σ", "expected ± 2σ"}
    assert ax.get_legend().get_texts()[0].get_text() == "expected (median)"
