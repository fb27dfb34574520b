"""tavrolin.uom_sets and tavrolin.uom_set on real database files."""

import hashlib
import pathlib

import pytest

import tavrolin
from conftest import write_project


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def test_sets_map_types_to_units(project):
    before = digest(project)
    assert tavrolin.uom_sets(project) == {
        1: {"Temperature": "C", "Pressure": "bar(g)", "Length": "m", "Mass": "kg"},
        2: {"Temperature": "K", "Pressure": "pa"},
    }
    assert tavrolin.uom_set(str(project), 2) == {"Temperature": "K", "Pressure": "pa"}
    assert tavrolin.uom_set(bytes(project), 1)["Pressure"] == "bar(g)"
    assert digest(project) == before


def test_first_of_types_equal_without_regard_to_case_wins(tmp_path):
    db = write_project(tmp_path / "sets.db", uom_rows=[
        (5, "Mass", "lb"), (5, "MASS", "kg"), (5, "Length", "ft"), (6, "mass", "g"), (None, "Mass", "mg"),
        (5, "Pressure", None),
    ])
    assert tavrolin.uom_set(db, 5) == {"Mass": "lb", "Length": "ft", "Pressure": ""}
    assert tavrolin.uom_sets(db) == {5: {"Mass": "lb", "Length": "ft", "Pressure": ""}, 6: {"mass": "g"}}


def test_a_set_the_database_lacks_raises(project):
    with pytest.raises(tavrolin.UnknownUomSetError) as caught:
        tavrolin.uom_set(project, 9)
    assert isinstance(caught.value, KeyError) and caught.value.set_id == 9
    assert "UOM set 9 is not in" in str(caught.value)


def test_files_that_hold_no_sets(tmp_path):
    with pytest.raises(FileNotFoundError):
        tavrolin.uom_sets(tmp_path / "missing.db")
    assert not (tmp_path / "missing.db").exists()
    text = tmp_path / "notes.txt"
    text.write_text("not a database\n" * 100)
    with pytest.raises(tavrolin.ProjectError, match="not a SQLite database|not a database|no readable UOM sets"):
        tavrolin.uom_sets(text)
    empty = write_project(tmp_path / "empty.db")
    assert tavrolin.uom_sets(empty) == {}
    import sqlite3
    with sqlite3.connect(tmp_path / "other.db") as other:
        other.execute("CREATE TABLE t (x)")
    with pytest.raises(tavrolin.ProjectError, match="no readable UOM sets"):
        tavrolin.uom_set(tmp_path / "other.db", 1)
