"""Builds the extension uplim._core with the project's own CMake build.

The compile flags are the project's (CMakeLists.txt: -ffp-contract=off, no
fast-math), so the extension computes the same bits as the C++ library.
Everything else is declared in pyproject.toml. Environment:

    UPLIM_BUILD_JOBS        parallel compile jobs (default: up to 6)
    UPLIM_CMAKE_ARGS        extra arguments for the CMake configure step
    UPLIM_CMAKE_BUILD_DIR   the CMake build folder, kept and reused by later
                            installs (default: one in setuptools' temporary
                            build folder)
"""
import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = (Path(os.environ["UPLIM_CMAKE_BUILD_DIR"]).resolve()
                     if os.environ.get("UPLIM_CMAKE_BUILD_DIR")
                     else Path(self.build_temp).resolve() / "cmake")
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DUPLIM_BUILD_PYTHON=ON",
            "-DUPLIM_BUILD_TESTS=OFF",
            "-DUPLIM_BUILD_BENCHMARKS=OFF",
            "-DUPLIM_BUILD_TOOLS=OFF",
            "-DUPLIM_BUILD_CLI=OFF",
            "-DPython_EXECUTABLE=" + sys.executable,
            # Debug information stays in the C++ build; the installed module is stripped.
            "-DCMAKE_MODULE_LINKER_FLAGS=-s",
        ] + shlex.split(os.environ.get("UPLIM_CMAKE_ARGS", ""))
        jobs = os.environ.get("UPLIM_BUILD_JOBS") or str(min(6, os.cpu_count() or 1))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "uplim_python_core",
                        "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "uplim").glob("_core*" + _suffix()))
        if not built:
            raise RuntimeError("the CMake build made no uplim._core extension in "
                               + str(build_dir / "python" / "uplim"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


def _suffix():
    import sysconfig
    return sysconfig.get_config_var("EXT_SUFFIX")


setup(ext_modules=[CMakeExtension("uplim._core")], cmdclass={"build_ext": CMakeBuild},
      # Not build/: that is where the project's own CMake build lives.
      options={"build": {"build_base": "build-python"}})
