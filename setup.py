"""Builds the Python package strcalc: the pure-Python parts in python/strcalc
and the module strcalc._strcalc, which CMake builds (with pybind11, linking
the library statically) into build-python/cmake, beside the CMake build's
own build/ and never in it."""

import importlib
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(ROOT, "build-python")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        return re.search(r"project\(strcalc\s+VERSION\s+([0-9.]+)", cmake_lists.read()).group(1)


def usable_cores():
    """The processors this process may run on (what taskset or a container
    allows, as nproc counts), so the build starts no more jobs than that."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return os.cpu_count() or 1


class BuildWithCMake(build_ext):
    """Configures and builds the module's CMake target for the interpreter
    that runs this build, then puts the module where setuptools wants it."""

    def build_extension(self, ext):
        build_dir = os.path.join(BUILD, "cmake")
        subprocess.run([
            "cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}", "-DSTRCALC_PYTHON=ON",
            "-DSTRCALC_TESTS=OFF", "-DSTRCALC_PROGRAM=OFF", "-DSTRCALC_INSTALL=OFF",
        ], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(usable_cores()))
        subprocess.run(["cmake", "--build", build_dir, "--target", "strcalc_python",
                        "--parallel", jobs], check=True)
        built = os.path.join(build_dir, "python", "strcalc", os.path.basename(
            self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


def wheel_command_missing():
    """What to say when this interpreter cannot build a wheel: setuptools
    before 70.1 takes bdist_wheel (which pip runs for the wheel and, through
    dist_info, for its metadata) from the package wheel; without it the build
    would end in "invalid command 'bdist_wheel'", naming nothing to do."""
    if not {"bdist_wheel", "dist_info"} & set(sys.argv[1:]):
        return None
    for module in ("setuptools.command.bdist_wheel", "wheel.bdist_wheel"):
        try:
            importlib.import_module(module)
            return None
        except ImportError:
            pass
    import setuptools
    return f"""\
strcalc's build needs the package 'wheel' for this Python, which lacks it:
  {sys.executable} (setuptools {setuptools.__version__}; setuptools before 70.1
  takes the command bdist_wheel, which pip runs, from 'wheel').
Do one of:
  {sys.executable} -m pip install wheel
      and run the same pip install again;
  pip install .
      without --no-build-isolation: pip then gets setuptools and wheel into a
      build environment of its own;
  /usr/bin/python3 -m venv --system-site-packages V && V/bin/pip install --no-build-isolation .
      with Debian's Python, whose python3-wheel is there (offline)."""


missing = wheel_command_missing()
if missing:
    sys.exit(missing)
os.makedirs(BUILD, exist_ok=True)
setup(
    name="strcalc",
    version=project_version(),
    description="Exact, overflow-checked sums of integer texts, also on a Dask cluster",
    license="MIT",
    python_requires=">=3.8",
    package_dir={"": "python"},
    packages=["strcalc"],
    # The types, for type checkers: stubs beside the modules, and the mark
    # that the package has them.
    package_data={"strcalc": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("strcalc._strcalc", sources=[])],
    extras_require={"dask": ["dask", "distributed", "fsspec"]},
    cmdclass={"build_ext": BuildWithCMake},
    options={"build": {"build_base": os.path.join("build-python", "setuptools")},
             "egg_info": {"egg_base": "build-python"}},
    zip_safe=False,
)
