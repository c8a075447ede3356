"""The package as typed and documented: `mypy --strict` passes on a small
typed user program that calls every public function (with the package's own
stubs and py.typed), and every public function, class and method has its
docstring."""

import inspect
import os
import shutil
import subprocess
import sys

import pytest

import strcalc

HERE = os.path.dirname(os.path.abspath(__file__))


def test_mypy_strict_on_a_typed_user_program(tmp_path):
    if subprocess.run([sys.executable, "-m", "mypy", "--version"],
                      capture_output=True).returncode != 0:
        pytest.skip(f"{sys.executable} has no mypy (Debian: python3-mypy)")
    # Dask's own code is not checked here: it is long to check, and its types
    # are its own; the program's calls into strcalc.dask still are.
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\n[mypy-dask.*]\nfollow_imports = skip\n")
    program = tmp_path / "user_program.py"
    shutil.copyfile(os.path.join(HERE, "typed", "user_program.py"), program)
    env = dict(os.environ, MYPY_FORCE_COLOR="0")
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                          "--config-file", str(config), "--cache-dir", str(tmp_path / "cache"),
                          str(program)], capture_output=True, text=True, cwd=tmp_path, env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    # And the stubs are what is checked: a wrong use is caught.
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import strcalc\n"
                     "a: str = strcalc.add('1')\n"
                     "strcalc.sum_file('a', threads='2')\n"
                     "strcalc.StreamSum().feed(1)\n"
                     "b: int = strcalc.add('1').offset\n")
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                          "--config-file", str(config), "--cache-dir", str(tmp_path / "cache"),
                          str(wrong)], capture_output=True, text=True, cwd=tmp_path, env=env)
    assert [line.split(":")[1] for line in run.stdout.splitlines() if ": error:" in line] == \
        ["2", "3", "4", "5"], run.stdout


def test_the_stubs_and_the_mark_lie_beside_the_modules():
    package = os.path.dirname(strcalc.__file__)
    for name in ("py.typed", "__init__.pyi", "dask.pyi"):
        assert os.path.isfile(os.path.join(package, name)), name


def public_members(cls):
    for name, member in vars(cls).items():
        if not name.startswith("_") or name in ("__init__", "__str__"):
            yield name, member


def documented(thing):
    doc = inspect.getdoc(thing) or ""
    # A docstring of its own: more than the signature pybind11 writes.
    return len(doc.split("\n\n")[-1].strip()) > 10


def test_every_public_function_class_and_method_has_a_docstring():
    pytest.importorskip("dask")
    import strcalc.dask
    missing = []
    for module in (strcalc, strcalc.dask):
        assert documented(module), module.__name__
        for name in module.__all__:
            thing = getattr(module, name)
            if not documented(thing):
                missing.append(f"{module.__name__}.{name}")
            if inspect.isclass(thing):
                for member_name, member in public_members(thing):
                    if not (callable(member) or isinstance(member, property)):
                        continue  # a value, such as Error.kind
                    if not documented(member):
                        missing.append(f"{module.__name__}.{name}.{member_name}")
    assert not missing
    # help() shows what each method does, not only its signature.
    assert "False once the text is known to fail" in inspect.getdoc(strcalc.StreamSum.feed)
