"""The example of docs/python.md: the page shows the script as it is, and the
script runs and draws its figure."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from test_plot import png_size

DOCS = Path(__file__).resolve().parents[2] / "docs"


def test_the_page_shows_the_example_script():
    page = (DOCS / "python.md").read_text()
    script = (DOCS / "python-example.py").read_text()
    assert "```python\n" + script.rstrip("\n") + "\n```" in page


def test_the_example_runs_and_draws_its_figure(tmp_path):
    out = tmp_path / "figure.png"
    run = subprocess.run([sys.executable, str(DOCS / "python-example.py"), str(out)],
                         capture_output=True, text=True, env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    assert "1 of 6 events lie outside the window" in run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].split() == ["mass", "mu_ref", "UL", "events", "UL", "[cm²]", "expected",
                                "status"]
    assert len(lines) == 14 and all(line.endswith(" ok") for line in lines[1:])
    width, height = png_size(out)
    assert (width, height) == (1200, 480)


def test_the_page_shows_the_result_as_it_prints():
    import uplim
    page = (DOCS / "python.md").read_text()
    shown = repr(uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95], cl=0.9))
    start = page.index("# LimitResult(")
    lines = page[start:].splitlines()[:2]
    assert lines[0][2:] + " " + lines[1][2:].strip() == shown


@pytest.mark.filterwarnings("ignore::DeprecationWarning:tornado")  # Dask's event loop
def test_every_python_block_of_the_page_runs(tmp_path, monkeypatch):
    """The blocks in order, in one namespace, in a scratch folder (the
    example script has its own test)."""
    import re
    page = (DOCS / "python.md").read_text()
    script = (DOCS / "python-example.py").read_text().rstrip("\n")
    blocks = [b for b in re.findall(r"```python\n(.*?)\n```", page, re.S) if b != script]
    assert len(blocks) > 5
    monkeypatch.chdir(tmp_path)
    namespace = {}
    for i, block in enumerate(blocks):
        try:
            exec(compile(block, f"docs/python.md block {i + 1}", "exec"), namespace)
        except Exception as error:
            raise AssertionError(f"block {i + 1} of docs/python.md fails:\n{block}") from error
