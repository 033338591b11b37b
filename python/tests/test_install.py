"""pip installs the source tree offline, as a wheel and editable, into
scratch virtual environments that see the system's numpy and matplotlib.

Compiling the library takes about half a minute, so these run only when
UPLIM_TEST_INSTALL=1 (scripts/test sets it), and the two installs share one
CMake build folder: the second finds the extension built."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

pytestmark = pytest.mark.skipif(os.environ.get("UPLIM_TEST_INSTALL") != "1",
                                reason="set UPLIM_TEST_INSTALL=1 to test pip installs")

# The limits of a few cases as exact hexadecimal floats: the installed
# extension, built by setup.py through CMake, must give the bits of the build
# tree's (which the C++ reference program checks).
BITS = ("import numpy as np, uplim; rng = np.random.default_rng(5); "
        "sets = [np.sort(rng.random(n)) for n in (1, 4, 9, 30, 80)]; "
        "print(' '.join(uplim.upper_limit(s, cl=cl).limit.hex() "
        "for s in sets for cl in (0.8, 0.9, 0.99)))")

CHECK = ("import uplim, uplim.plot; r = uplim.upper_limit([0.1, 0.35, 0.5, 0.8, 0.95]); "
         "print(uplim.__file__); print(uplim.default_tables().folder); print(r); "
         "import importlib.metadata as m; print(uplim.__version__, m.version('uplim'))")


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    """The project's files as a fresh clone has them (tracked and new files,
    no build trees)."""
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT,
                            capture_output=True, check=True).stdout.split(b"\0")
    target = tmp_path_factory.mktemp("clone") / "uplim"
    for name in filter(None, listed):
        source = ROOT / os.fsdecode(name)
        if not source.exists() and not source.is_symlink():
            continue  # deleted in the working tree
        destination = target / os.fsdecode(name)
        destination.parent.mkdir(parents=True, exist_ok=True)
        if source.is_symlink():
            destination.symlink_to(os.readlink(source))
        else:
            shutil.copy2(source, destination)
    return target


def venv(path):
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(path)],
                   check=True)
    return path / "bin" / "python"


@pytest.fixture(scope="module")
def cmake_build(tmp_path_factory):
    """The CMake build folder of both installs."""
    return tmp_path_factory.mktemp("cmake-build")


def pip_install(python, build, *arguments):
    env = dict(os.environ, UPLIM_BUILD_JOBS=str(os.cpu_count() or 1),
               UPLIM_CMAKE_BUILD_DIR=str(build))
    env.pop("PYTHONPATH", None)
    subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                    "--no-deps", "-q", *arguments], check=True, env=env, capture_output=True)


def run_elsewhere(python, tmp_path, *arguments):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "UPLIM_TABLES")}
    return subprocess.run([str(python), *arguments], cwd=tmp_path, env=env, capture_output=True,
                          text=True, check=True).stdout


def test_pip_install_from_a_fresh_clone(clone, cmake_build, tmp_path):
    python = venv(tmp_path / "venv")
    pip_install(python, cmake_build, str(clone))
    out = run_elsewhere(python, tmp_path, "-c", CHECK).splitlines()
    site = tmp_path / "venv"
    assert Path(out[0]).is_relative_to(site)  # the installed package, not the clone
    assert Path(out[1]).is_relative_to(site) and out[1].endswith("uplim/data")
    assert out[2].startswith("LimitResult(limit=")
    version = (ROOT / "VERSION").read_text().strip()
    assert out[3] == f"{version} {version}"  # the package's and its metadata's
    assert "usage" in run_elsewhere(tmp_path / "venv" / "bin" / "uplim-plot", tmp_path, "--help")
    here = subprocess.run([sys.executable, "-c", BITS], capture_output=True, text=True,
                          check=True).stdout
    assert run_elsewhere(python, tmp_path, "-c", BITS) == here


def test_editable_install(clone, cmake_build, tmp_path):
    python = venv(tmp_path / "venv")
    pip_install(python, cmake_build, "-e", str(clone))
    out = run_elsewhere(python, tmp_path, "-c", CHECK).splitlines()
    assert Path(out[0]).is_relative_to(clone)
    assert out[2].startswith("LimitResult(limit=")
    # What the installs left in the source tree is ignored by git.
    subprocess.run(["git", "init", "-q"], cwd=clone, check=True)
    untracked = subprocess.run(["git", "ls-files", "-o", "--exclude-standard"], cwd=clone,
                               capture_output=True, text=True, check=True).stdout.split()
    sources = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT,
                             capture_output=True, text=True, check=True).stdout.split()
    assert set(untracked) - set(sources) == set()
