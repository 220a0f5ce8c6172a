"""Builds norix._norix with CMake from the norix source tree, the folder
above this one, and installs it with the package's Python files. From the
top of the tree, with the Python the package is for (on Debian its own
/usr/bin/python3, which has setuptools, wheel and pybind11 from Debian's
packages; a pyenv python3 that comes first on PATH may lack wheel):

    /usr/bin/python3 -m venv --system-site-packages --without-pip env
    env/bin/python -m pip install --no-index --no-build-isolation ./python
"""

import os
import re
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    """Configures the whole tree without its tests, builds the module's
    target alone and copies the module to where setuptools wants it."""

    def build_extension(self, extension):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir),
                     "-DCMAKE_BUILD_TYPE=Release", "-DNORIX_BUILD_TESTS=OFF",
                     "-DNORIX_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
        try:
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks in the system's places
        build = ["cmake", "--build", str(build_dir), "--target", "_norix"]
        if self.parallel or "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build.append(f"--parallel={self.parallel or usable_processors()}")
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)
        built = build_dir / "python" / "norix" / (
            "_norix" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


def usable_processors():
    """The processors this process may run on (taskset and cpusets count)."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def project_version():
    cmake_lists = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(norix VERSION (\S+)", cmake_lists).group(1)


setup(
    version=project_version(),
    ext_modules=[Extension("norix._norix", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
