"""Shared fixtures of the module's tests: small project files built with
Python's sqlite3 from the project schema, and the built command."""

import os
import pathlib
import sqlite3
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
SCHEMA = (SOURCE_DIR / "schema" / "project.sql").read_text()


def write_project(path, field_types=(), uom_rows=(), values=(), indexes=True):
    """Writes a project file. ``field_types``: (FieldTypeID, FieldName,
    UOMBasis); ``uom_rows``: (UOMSetID, UOMType, Unit); ``values``:
    (FieldID, FieldTypeID, DoubleValue, LongValue, UOM)."""
    schema = SCHEMA if indexes else "\n".join(
        line for line in SCHEMA.splitlines() if not line.startswith("CREATE INDEX"))
    with sqlite3.connect(path) as db:
        db.executescript(schema)
        db.executemany('INSERT INTO "TblFieldLibrary" VALUES (?, ?, ?, NULL)', field_types)
        db.executemany('INSERT INTO "TblUOMSetDetail" VALUES (?, ?, ?)', uom_rows)
        db.executemany(
            'INSERT INTO "TblFieldData" VALUES (?, 1, 0, ?, ?, ?, ?, NULL, NULL)', values)
    db.close()
    return path


def read_values(path):
    """(FieldID, DoubleValue, LongValue, UOM) of every stored row, in stored order."""
    with sqlite3.connect(path) as db:
        rows = db.execute(
            'SELECT "FieldID", "DoubleValue", "LongValue", "UOM" FROM "TblFieldData" ORDER BY rowid').fetchall()
    db.close()
    return rows


@pytest.fixture
def project(tmp_path):
    """A small project: temperatures, pressures, lengths and amounts, with
    UOM sets 1 (metric) and 2 (one that leaves "Length" out)."""
    return write_project(
        tmp_path / "project.db",
        field_types=[(1, "Temperature", "Temperature"), (2, "Pressure", "Pressure"),
                     (3, "Length", "Length"), (4, "Feed", "Amount")],
        uom_rows=[(1, "Temperature", "C"), (1, "Pressure", "bar(g)"), (1, "Length", "m"),
                  (1, "Mass", "kg"), (2, "Temperature", "K"), (2, "Pressure", "pa")],
        values=[(1, 1, 212.0, None, "F"), (2, 2, 14.7, None, "psig"), (3, 3, None, 10, "ft"),
                (4, 4, 22.0, None, "lb"), (5, 1, 1e35, None, "F"), (6, 3, 5.0, None, None)],
    )


@pytest.fixture(scope="session")
def cli():
    """The tavrolin command of this build."""
    path = os.environ.get("TAVROLIN_CLI")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("TAVROLIN_CLI does not name the built tavrolin command")
    return path


@pytest.fixture
def demo_project(tmp_path, cli):
    """The command's example project, a few hundred stored values and three UOM sets."""
    path = tmp_path / "demo.db"
    subprocess.run([cli, "demo", str(path)], check=True, capture_output=True)
    return path


def write_big_project(path, rows):
    """A project of ``rows`` stored temperatures, 212 "F" each, whose UOM set
    1 converts them into "C" (100)."""
    write_project(path, field_types=[(1, "Temperature", "Temperature")], uom_rows=[(1, "Temperature", "C")])
    with sqlite3.connect(path) as db:
        db.execute(
            'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) '
            'INSERT INTO "TblFieldData" SELECT i, 1, 0, 1, 212.0, NULL, \'F\', NULL, NULL FROM n', (rows,))
    db.close()
    return path
