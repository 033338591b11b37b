"""Shared fixtures of the Python tests. They import the package uplim from
the Python path (scripts/test puts the build tree's package first) and find
the C++ reference program through UPLIM_REFERENCE_PROGRAM or the build tree."""
import os
import shutil
from pathlib import Path

import matplotlib
import pytest

matplotlib.use("Agg")

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def reference_program():
    named = os.environ.get("UPLIM_REFERENCE_PROGRAM")
    path = (Path(named).resolve() if named
            else ROOT / "build" / "python" / "tests" / "uplim_python_reference")
    if not path.is_file():
        pytest.skip(f"the C++ reference program {path} is not built")
    return path


@pytest.fixture(scope="session")
def data_folder():
    return ROOT / "data"


@pytest.fixture
def table_copy(tmp_path, data_folder):
    """A writable copy of the shipped tables without the manifest, to break."""
    folder = tmp_path / "tables"
    folder.mkdir()
    for f in data_folder.glob("*.txt"):
        if f.name != "MANIFEST.txt":
            shutil.copy(f, folder / f.name)
    return folder
