"""One version number: the file VERSION, read by CMake (and so by the
extension and the uplim command) and by the package's metadata."""
import os
import subprocess
from pathlib import Path

import pytest

import uplim

ROOT = Path(__file__).resolve().parents[2]


def test_the_package_and_the_command_give_the_version_of_the_file():
    version = (ROOT / "VERSION").read_text().strip()
    assert uplim.__version__ == version
    named = os.environ.get("UPLIM_COMMAND")
    command = Path(named).resolve() if named else ROOT / "build" / "cli" / "uplim"
    if not command.is_file():
        pytest.skip(f"the uplim command {command} is not built")
    out = subprocess.run([command, "--version"], capture_output=True, text=True, check=True)
    assert out.stdout == f"uplim {version}\n"
