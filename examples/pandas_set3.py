"""Reads a project in UOM set 3 with pandas, without rewriting it: the view
that `tavrolin sql view --create` makes, read through the SQLite extension.

    python3 examples/pandas_set3.py project.db

Makes the view TblFieldData_Set3 first when the project lacks it, with the
tavrolin command on PATH (or named by TAVROLIN_CLI).
"""

import os
import sqlite3
import subprocess
import sys

import pandas

import tavrolin.sqlite


def main(project):
    with sqlite3.connect(project) as db:
        made = db.execute(
            "SELECT count(*) FROM sqlite_master WHERE type = 'view' AND name = 'TblFieldData_Set3'").fetchone()[0]
    db.close()
    if not made:
        command = os.environ.get("TAVROLIN_CLI", "tavrolin")
        subprocess.run([command, "sql", "view", project, "--set", "3", "--create"], check=True)

    db = sqlite3.connect(project)
    tavrolin.sqlite.load(db)
    frame = pandas.read_sql(
        'SELECT v."FieldID", l."FieldName", v."DoubleValue", v."LongValue", v."UOM" '
        'FROM "TblFieldData_Set3" AS v JOIN "TblFieldLibrary" AS l USING ("FieldTypeID") '
        'WHERE v."DoubleValue" IS NOT NULL OR v."LongValue" IS NOT NULL ORDER BY v."FieldID"', db)
    db.close()
    # Mean of each field in its set-3 unit; the no-value mark stays out.
    values = frame[frame["DoubleValue"] != 1e35]
    print(values.groupby(["FieldName", "UOM"])["DoubleValue"].mean().to_string())
    return frame


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: pandas_set3.py PROJECT")
    main(sys.argv[1])
