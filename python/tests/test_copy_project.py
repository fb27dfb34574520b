"""tavrolin.copy_project and tavrolin.restore_project on real project files:
what they return against the commands' JSON, the rows they carry, their
refusals, progress and a stop asked for by an exception."""

import json
import pathlib
import sqlite3
import subprocess

import pytest

import tavrolin
from conftest import write_big_project


def every_row(path):
    """Every row of the three tables with each value's storage type, in rowid order."""
    with sqlite3.connect(path) as db:
        rows = []
        for table in ("TblFieldData", "TblFieldLibrary", "TblUOMSetDetail"):
            columns = [c[1] for c in db.execute(f'PRAGMA table_info("{table}")')]
            typed = ", ".join(f'typeof("{c}"), "{c}"' for c in columns)
            rows += [(table,) + r for r in db.execute(f'SELECT {typed} FROM "{table}" ORDER BY rowid')]
    db.close()
    return rows


def test_copy_returns_the_command_json_and_carries_every_row(cli, demo_project, tmp_path):
    by_module = tmp_path / "module.db"
    summary = tavrolin.copy_project(demo_project, pathlib.Path(by_module))
    by_command = tmp_path / "command.db"
    done = subprocess.run([cli, "copy", str(demo_project), str(by_command), "--json"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    expected["destination"] = str(by_module)
    assert summary == expected
    assert [t["table"] for t in summary["tables"]] == ["TblFieldData", "TblFieldLibrary", "TblUOMSetDetail"]
    assert every_row(by_module) == every_row(demo_project) == every_row(by_command)


def test_restore_after_a_run_gives_the_rows_back(demo_project, tmp_path):
    before = every_row(demo_project)
    backup = tmp_path / "before.db"
    tavrolin.convert_project(demo_project, 3, backup=backup, on_message=lambda text: None)
    assert every_row(demo_project) != before
    summary = tavrolin.restore_project(demo_project, backup)
    assert every_row(demo_project) == before
    assert summary["source"] == str(backup) and summary["destination"] == str(demo_project)
    assert all(t["rowsBefore"] == t["rowsAfter"] > 0 for t in summary["tables"])


def test_refusals_raise_as_convert_project_does(demo_project, tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        tavrolin.copy_project(tmp_path / "missing.db", tmp_path / "x.db")
    assert missing.value.filename == str(tmp_path / "missing.db")
    taken = tmp_path / "taken.db"
    taken.write_bytes(b"")
    with pytest.raises(tavrolin.ProjectError) as refused:
        tavrolin.copy_project(demo_project, taken)
    assert refused.value.status == 2 and "exists already" in refused.value.message
    with pytest.raises(ValueError):
        tavrolin.copy_project(demo_project, demo_project)
    with pytest.raises(tavrolin.ProjectError) as not_a_project:
        other = tmp_path / "other.db"
        sqlite3.connect(other).execute("CREATE TABLE t (x)").connection.close()
        tavrolin.restore_project(demo_project, other)
    assert not_a_project.value.status == 2 and "is not a backup of a project" in not_a_project.value.message
    with pytest.raises(ValueError):
        tavrolin.restore_project(demo_project, " ")
    with pytest.raises(ValueError):
        tavrolin.copy_project(demo_project, tmp_path / "y.db", busy_timeout=-1)
    with pytest.raises(TypeError):
        tavrolin.copy_project(demo_project, tmp_path / "y.db", progress=3)
    assert not list(tmp_path.glob("x.db*")) and not list(tmp_path.glob("y.db*"))


def test_progress_is_told_and_an_exception_in_it_stops_the_copy_writing_nothing(tmp_path):
    source = write_big_project(tmp_path / "big.db", 20000)
    seen = []
    tavrolin.copy_project(source, tmp_path / "copy.db", progress=lambda done, total: seen.append((done, total)))
    assert seen and seen[-1] == (20000 + 1 + 1, 20000 + 1 + 1)

    def stop(done, total):
        if done > 5000:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        tavrolin.copy_project(source, tmp_path / "stopped.db", progress=stop)
    assert not list(tmp_path.glob("stopped.db*"))


def test_compare_projects_gives_the_rows_a_run_changed(tmp_path, demo_project, cli):
    backup = tmp_path / "before.db"
    summary = tavrolin.convert_project(demo_project, 3, backup=backup, on_message=lambda text: None)
    rows = tavrolin.compare_projects(demo_project, backup)
    assert rows and all(isinstance(r, tavrolin.ComparedRow) and r.differs for r in rows)
    # Bit for bit: also the rows whose trip through internal units moved the
    # last digit, which the summary does not count as changed.
    assert summary.rows_changed <= len(rows) <= summary.rows_rewritten
    assert [r.field_id for r in rows] == sorted(r.field_id for r in rows)
    first = rows[0]
    assert first.value.unit != first.other.unit or first.value.double_value != first.other.double_value
    # The command shows the same sides for the same FieldID.
    shown = json.loads(subprocess.run([cli, "show", str(demo_project), "--compare", str(backup), "--json"],
                                      check=True, capture_output=True, text=True).stdout)
    by_id = {r["fieldId"]: r for r in shown}
    assert by_id[first.field_id]["beforeUom"] == first.other.unit and by_id[first.field_id]["uom"] == first.value.unit
    assert sum(r["differs"] for r in shown) == len(rows)
    assert tavrolin.compare_projects(demo_project, demo_project) == []
    with pytest.raises(tavrolin.NotFoundError):
        tavrolin.compare_projects(demo_project, tmp_path / "none.db")
