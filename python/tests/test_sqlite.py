"""The SQLite extension through Python's sqlite3: loaded with
tavrolin.sqlite.load, its conversions are the module's own, bad calls are
sqlite3 errors, and a view made by the command reads as the run writes."""

import os
import shutil
import sqlite3
import subprocess

import pytest

import tavrolin
import tavrolin.sqlite


@pytest.fixture
def db():
    connection = sqlite3.connect(":memory:")
    tavrolin.sqlite.load(connection)
    yield connection
    connection.close()


def test_the_extension_lies_beside_the_libraries():
    path = tavrolin.sqlite.extension_path()
    assert os.path.basename(path) == "libtavrolin_sqlite.so"
    assert os.path.exists(path)


def test_conversions_are_the_modules_own(db):
    for value, source, target in [(212.0, "F", "C"), (14.7, "psig", "bar(g)"), (3.0, "ft", "m"), (1e35, "F", "C")]:
        (got,) = db.execute("SELECT tavrolin_convert(?, ?, ?)", (value, source, target)).fetchone()
        assert got == tavrolin.convert(value, source, target)
    assert db.execute("SELECT tavrolin_convert(NULL, 'F', 'C')").fetchone() == (None,)
    assert db.execute("SELECT count(*) FROM tavrolin_units").fetchone() == (len(tavrolin.units()),)


def test_loading_is_turned_off_again(db):
    with pytest.raises(sqlite3.OperationalError):
        db.execute("SELECT load_extension(?)", (tavrolin.sqlite.extension_path(),)).fetchone()


@pytest.mark.parametrize("sql, message", [
    ("SELECT tavrolin_convert(1, 'degF', 'C')", '"degF" is not in the catalogue'),
    ("SELECT tavrolin_convert('1', 'F', 'C')", "must be a number, not text"),
    ("SELECT tavrolin_convert(1, 'F')", "takes 3 to 6 arguments"),
    ("SELECT tavrolin_convert(1, 'kg', 'kmole')", "needs molar_mass"),
])
def test_bad_calls_are_sqlite_errors(db, sql, message):
    with pytest.raises(sqlite3.OperationalError, match=message.replace("(", r"\(")):
        db.execute(sql).fetchone()


def test_a_view_reads_as_the_run_writes(tmp_path, cli):
    project = str(tmp_path / "p.db")
    converted = str(tmp_path / "c.db")
    subprocess.run([cli, "demo", project], check=True, capture_output=True)
    shutil.copyfile(project, converted)
    subprocess.run([cli, "sql", "view", project, "--set", "3", "--create"], check=True, capture_output=True)
    tavrolin.convert_project(converted, 3, allow_internal=True)
    with sqlite3.connect(project) as db:
        tavrolin.sqlite.load(db)
        seen = db.execute('SELECT * FROM "TblFieldData_Set3"').fetchall()
    with sqlite3.connect(converted) as db:
        written = db.execute('SELECT * FROM "TblFieldData" ORDER BY rowid').fetchall()
    assert seen == written


def test_the_pandas_example_reads_a_project_in_set_3(demo_project, cli, monkeypatch):
    pandas = pytest.importorskip("pandas")
    import importlib.util
    import pathlib

    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "pandas_set3.py"
    found = importlib.util.spec_from_file_location("pandas_set3", example)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    monkeypatch.setenv("TAVROLIN_CLI", cli)
    frame = module.main(str(demo_project))
    assert isinstance(frame, pandas.DataFrame)
    assert set(frame.loc[frame["FieldName"] == "Temperature", "UOM"]) == {"C"}
    assert len(frame) > 200
