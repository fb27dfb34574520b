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


def test_help_describes_every_public_name():
    text = pydoc.render_doc(tavrolin, renderer=pydoc.plaintext)
    for name in tavrolin.__all__:
        assert name in text
        assert getattr(tavrolin, name).__doc__, name
    assert "convert(value, from_unit, to_unit, *, ambient_pressure=101325.0" in text


def test_stub_declares_what_the_package_exports():
    stub = ast.parse((SOURCE_DIR / "python" / "tavrolin" / "__init__.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert set(tavrolin.__all__) <= declared
