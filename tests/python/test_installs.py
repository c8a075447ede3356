"""Two of the package's install ways, each from the sources as they are: pip
in a virtual environment of Debian's Python (setup.py drives CMake), and
CMake's own install of the build under test. (The Debian package
python3-strcalc is checked by tests/package/check.)"""

import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.environ.get("STRCALC_SOURCE_DIR")
BUILD = os.environ.get("STRCALC_BUILD_DIR")
# What each install must do: sum, raise with the position, read a file.
USE = """
import strcalc, sys
assert strcalc.add("1,2\\n3") == 6
try:
    strcalc.add("1\\n2x")
except strcalc.InvalidInteger as e:
    assert (e.line, e.column) == (2, 1)
assert strcalc.sum_file(sys.argv[1]) == 3
print(strcalc.__file__)
"""


def clean_env():
    env = dict(os.environ)
    for name in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV"):
        env.pop(name, None)
    return env


def use(python, tmp_path, env):
    numbers = tmp_path / "numbers.txt"
    numbers.write_bytes(b"1\n2\n")
    out = subprocess.run([python, "-c", USE, str(numbers)], env=env, cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout
    return out.strip()


def source_copy(tmp_path):
    """The sources as git sees them (tracked and new, not ignored), copied."""
    copy = tmp_path / "source"
    names = subprocess.run(["git", "-C", SOURCE, "ls-files", "-co", "--exclude-standard", "-z"],
                           check=True, capture_output=True).stdout.split(b"\0")
    for name in filter(None, names):
        source = os.path.join(os.fsencode(SOURCE), name)
        if not os.path.isfile(source):
            continue
        target = os.path.join(os.fsencode(copy), name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(source, "rb") as src, open(target, "wb") as dst:
            dst.write(src.read())
    return copy


@pytest.mark.skipif(not SOURCE or not os.path.isdir(os.path.join(SOURCE or "", ".git"))
                    and not os.path.isfile(os.path.join(SOURCE or "", ".git")),
                    reason="not a git checkout: its files are not known")
@pytest.mark.skipif(os.environ.get("STRCALC_OUTSIDE_BUILDS", "all") != "all",
                    reason="this suite builds no outside project from the sources "
                           "(STRCALC_OUTSIDE_BUILDS)")
def test_pip_in_a_virtual_environment(tmp_path):
    copy = source_copy(tmp_path)
    venv = tmp_path / "venv"
    env = clean_env()
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], env=env,
                   check=True)
    subprocess.run([str(venv / "bin" / "pip"), "install", "--no-index", "--no-build-isolation",
                    "--quiet", str(copy)], env=env, cwd=copy, check=True)
    where = use(str(venv / "bin" / "python"), tmp_path, env)
    assert where.startswith(str(venv)), where
    # The build stayed out of build/, the CMake build's own directory.
    assert not (copy / "build").exists()
    assert (copy / "build-python" / "cmake").is_dir()


def test_cmake_install_into_a_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)],
                   check=True, capture_output=True)
    cache = open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8").read()
    relative = next(line.split("=", 1)[1] for line in cache.splitlines()
                    if line.startswith("STRCALC_PYTHON_INSTALL_DIR:"))
    assert not os.path.isabs(relative)
    env = clean_env()
    env["PYTHONPATH"] = str(prefix / relative)
    where = use(sys.executable, tmp_path, env)
    assert where == str(prefix / relative / "strcalc" / "__init__.py")


def test_the_version_is_the_projects():
    import strcalc
    cmake_lists = open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8").read()
    assert f"VERSION {strcalc.__version__}\n" in cmake_lists


def python_without_wheel():
    """An interpreter on PATH other than this one whose setuptools takes
    bdist_wheel from a package wheel that it lacks; None when there is none."""
    probe = ("import importlib.util as u, setuptools, sys;"
             "sys.exit(u.find_spec('wheel') is not None or "
             "u.find_spec('setuptools.command.bdist_wheel') is not None)")
    for name in ("python3", "python"):
        found = shutil.which(name)
        if not found or os.path.realpath(found) == os.path.realpath(sys.executable):
            continue
        if subprocess.run([found, "-c", probe], capture_output=True,
                          env=clean_env()).returncode == 0:
            return found
    return None


def test_a_python_without_wheel_is_told_what_to_do(tmp_path):
    python = python_without_wheel()
    if python is None:
        pytest.skip("no interpreter on PATH lacks the package wheel")
    # What pip runs first for --no-build-isolation: the metadata, through
    # setuptools' dist_info, which needs bdist_wheel.
    for name in ("setup.py", "CMakeLists.txt"):
        shutil.copyfile(os.path.join(SOURCE, name), tmp_path / name)
    shutil.copytree(os.path.join(SOURCE, "python"), tmp_path / "python")
    (tmp_path / "out").mkdir()
    run = subprocess.run([python, "setup.py", "dist_info", "--output-dir", str(tmp_path / "out")],
                         cwd=tmp_path, capture_output=True, text=True, env=clean_env())
    assert run.returncode != 0
    assert "invalid command" not in run.stderr
    assert "needs the package 'wheel'" in run.stderr, run.stderr
    assert " -m pip install wheel\n" in run.stderr
    assert "/usr/bin/python3 -m venv --system-site-packages V" in run.stderr
