"""The package itself: version, help text and type stub."""

import ast
import pathlib
import pydoc
import re

import tavrolin

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


def test_version_is_the_project_version():
    cmake = (SOURCE_DIR / "CMakeLists.txt").read_text()
    assert tavrolin.__version__ == re.search(r"project\(tavrolin VERSION ([0-9.]+)", cmake).group(1)


def test_version_is_the_commands():
    import os
    import subprocess

    import pytest

    cli = os.environ.get("TAVROLIN_CLI")
    if not cli:
        pytest.skip("TAVROLIN_CLI does not name the command")
    out = subprocess.run([cli, "-V"], check=True, capture_output=True, text=True).stdout
    assert out == f"tavrolin {tavrolin.__version__}\n"


def test_help_describes_every_public_name():
    text = pydoc.render_doc(tavrolin, renderer=pydoc.plaintext)
    for name in tavrolin.__all__:
        assert name in text
        assert getattr(tavrolin, name).__doc__, name
    assert "convert(value, from_unit, to_unit, *, ambient_pressure=101325.0" in text


def test_examples_in_the_help_run():
    import doctest

    failures, tried = doctest.testmod(tavrolin)
    assert tried >= 2 and failures == 0


def test_stub_declares_what_the_package_exports():
    stub = ast.parse((SOURCE_DIR / "python" / "tavrolin" / "__init__.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert set(tavrolin.__all__) <= declared


def test_installs_under_a_prefix_and_runs_from_there(tmp_path):
    import os
    import subprocess
    import sys

    import pytest

    build = os.environ.get("TAVROLIN_BUILD_DIR")
    if not build:
        pytest.skip("TAVROLIN_BUILD_DIR does not name the build")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix), "--component", "python"],
                   check=True, capture_output=True)
    packages = [p.parent.parent for p in prefix.rglob("tavrolin/__init__.py")]
    assert len(packages) == 1 and (packages[0] / "tavrolin" / "__init__.pyi").exists()
    script = ("import tavrolin\n"
              "print(tavrolin.__file__)\n"
              "print(tavrolin.convert(100.0, 'F', 'C'))\n"
              "print(''.join(line for line in open('/proc/self/maps') if 'libtavrolin' in line))\n")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PYTHONPATH": str(packages[0]),
           "PYTHONDONTWRITEBYTECODE": "1"}
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True,
                         env=env, cwd=tmp_path).stdout.splitlines()
    assert out[0].startswith(str(prefix)) and out[1] == "37.77777777777783"
    loaded = [line.split()[-1] for line in out[2:] if line.strip()]
    assert loaded and all(path.startswith(str(prefix)) for path in loaded)


def test_the_python_example_host_runs(tmp_path, demo_project):
    import shutil
    import subprocess
    import sys

    other = tmp_path / "other.db"
    shutil.copyfile(demo_project, other)
    run = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "python_host.py"), "3", str(demo_project),
                          str(other), str(tmp_path / "missing.db")], capture_output=True, text=True)
    assert run.returncode == 1, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].endswith("rows rewritten") and "rows differ from" in lines[1]
    assert any(line.startswith(f"{other}: ") and line.endswith("rows rewritten") for line in lines)
    assert lines[-1].startswith(f"{tmp_path / 'missing.db'}: NotFoundError")
