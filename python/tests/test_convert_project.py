"""tavrolin.convert_project on real project files: its summary against the
command's, dry runs, refusals, messages, progress, the GIL and Ctrl-C."""

import hashlib
import json
import os
import pathlib
import shutil
import signal
import sqlite3
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import tavrolin
from conftest import read_values, write_big_project, write_project


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def command_summary(cli, *args):
    done = subprocess.run([cli, "convert", *map(str, args), "--json"], capture_output=True, text=True)
    return done.returncode, json.loads(done.stdout) if done.stdout.strip() else None, done.stderr


# 1. The summary is the command's JSON.
def test_summary_equals_the_command_json(cli, demo_project, tmp_path):
    pristine = tmp_path / "pristine.db"
    shutil.copyfile(demo_project, pristine)
    status, expected, _ = command_summary(cli, demo_project, "--set", 3)
    assert status == 0
    converted_by_command = read_values(demo_project)
    shutil.copyfile(pristine, demo_project)
    summary = tavrolin.convert_project(str(demo_project), 3)
    assert isinstance(summary, tavrolin.RunSummary)
    assert summary.to_dict() == expected
    assert summary.status == "ok" and summary.rows_rewritten == expected["rowsRewritten"] > 0
    assert summary.uom_set_id == 3 and summary.check.any() is False
    assert summary == tavrolin.RunSummary.from_dict(expected)
    assert read_values(demo_project) == converted_by_command


def test_dry_run_leaves_the_file_bit_for_bit(cli, demo_project):
    before = digest(demo_project)
    mtime = os.stat(demo_project).st_mtime_ns
    summary = tavrolin.convert_project(demo_project, 1, dry_run=True, ambient_pressure=95000.0)
    assert digest(demo_project) == before and os.stat(demo_project).st_mtime_ns == mtime
    assert summary.dry_run is True and summary.preview and summary.rows_rewritten > 0
    status, expected, _ = command_summary(cli, demo_project, "--set", 1, "--dry-run", "--ambient-pressure", 95000)
    assert status == 0 and summary.to_dict() == expected
    assert summary.preview[0].field_id == expected["preview"][0]["fieldId"]
    assert [t.rows for t in summary.by_type] == [t["rows"] for t in expected["byType"]]
    assert not list(pathlib.Path(demo_project).parent.glob("*-journal"))


def test_run_rewrites_values_and_writes_a_backup(project, tmp_path):
    backup = tmp_path / "before.db"
    original = read_values(project)
    summary = tavrolin.convert_project(pathlib.Path(project), 1, backup=backup, on_message=lambda text: None)
    assert read_values(backup) == original
    rows = {r[0]: r[1:] for r in read_values(project)}
    assert rows[1][0] == pytest.approx(100.0) and rows[1][2] == "C"
    assert rows[2][0] == pytest.approx(1.0135293231) and rows[2][2] == "bar(g)"
    assert rows[3][1:] == (3, "m")
    assert rows[4] == (pytest.approx(22.0 * 0.4535924), None, "kg")
    assert rows[5] == (1e35, None, "C")
    assert rows[6] == (5.0, None, None)
    assert summary.backup == str(backup) and summary.rows_rewritten == 5
    assert summary.rows_left_alone == tavrolin.RowsLeftAlone(null_unit=1)
    assert summary.to_dict()["rowsLeftAlone"] == {"nullUnit": 1}


def test_each_run_reads_its_own_uom_set(tmp_path):
    # One process, two projects whose set 1 differ: the second run must not
    # use the set the first one loaded.
    def temperature_project(name, unit):
        return write_project(tmp_path / name, field_types=[(1, "T", "Temperature")],
                             uom_rows=[(1, "Temperature", unit)], values=[(1, 1, 212.0, None, "F")])

    first, second = temperature_project("a.db", "C"), temperature_project("b.db", "K")
    tavrolin.convert_project(first, 1)
    tavrolin.convert_project(second, 1)
    assert read_values(first)[0][1:] == (pytest.approx(100.0), None, "C")
    assert read_values(second)[0][1:] == (pytest.approx(373.15), None, "K")
    shared = temperature_project("c.db", "R")
    tavrolin.convert_project(first, 1, uom_db=shared)
    assert read_values(first)[0][1:] == (pytest.approx(671.67), None, "R")


# 2. What the command refuses raises ProjectError and writes nothing.
def _refusals(tmp_path, project):
    text = tmp_path / "notes.txt"
    text.write_text("not a database\n" * 100)
    tables = tmp_path / "other.db"
    with sqlite3.connect(tables) as db:
        db.execute("CREATE TABLE t (x)")
    db.close()
    existing = tmp_path / "exists.db"
    existing.write_bytes(b"keep me")
    odd = write_project(tmp_path / "odd.db", field_types=[(1, "Length", "Length")], uom_rows=[(1, "Length", "m")],
                        values=[(1, 1, 5.0, None, "furlong")])
    return [
        (tmp_path / "missing.db", 1, {}, FileNotFoundError, "no such file", None),
        (text, 1, {}, tavrolin.ProjectError, "not a SQLite database|not a database", text),
        (tables, 1, {}, tavrolin.ProjectError, "not a project database", tables),
        (project, 9, {}, tavrolin.UnknownUomSetError, "UOM set 9 is not in", project),
        (project, 1, {"backup": existing}, tavrolin.ProjectError, "exists already", project),
        (project, 1, {"backup": ""}, ValueError, "backup", project),
        (project, 1, {"uom_db": tmp_path / "missing-sets.db"}, FileNotFoundError, "missing-sets", project),
        (project, 1, {"ambient_pressure": 0.0}, ValueError, "ambient", project),
        (odd, 1, {}, tavrolin.ProjectError, "nothing was written", odd),
    ]


def test_refusals_raise_by_kind_and_write_nothing(tmp_path, project, cli):
    for path, set_id, kwargs, error, text, unchanged in _refusals(tmp_path, project):
        before = digest(unchanged) if unchanged else None
        with pytest.raises(error, match=text) as caught:
            tavrolin.convert_project(path, set_id, **kwargs)
        if unchanged:
            assert digest(unchanged) == before, text
        args = [path, "--set", set_id] + [a for k, v in kwargs.items()
                                          for a in ("--" + k.replace("_", "-"), v)]
        status, summary, stderr = command_summary(cli, *args)
        assert status == 2, text
        assert isinstance(caught.value, tavrolin.TavrolinError) and "--" not in str(caught.value), text
        if error is tavrolin.ProjectError:
            # The command's words but for the names of its options.
            assert caught.value.status == 2, text
            assert str(caught.value).replace("allow_internal", "--allow-internal") in stderr, text
            assert (caught.value.summary.to_dict() if caught.value.summary else None) == summary
        if error is tavrolin.UnknownUomSetError:
            assert caught.value.set_id == set_id
            assert str(caught.value).split(" (see ")[0] in stderr
    assert caught.value.summary.status == "refused"
    assert not (tmp_path / "missing.db").exists()


def test_a_database_error_mid_run_raises_with_what_was_written(tmp_path, cli):
    big = write_big_project(tmp_path / "big.db", 3000)
    with sqlite3.connect(big) as db:
        db.execute('CREATE TRIGGER "Refuse" BEFORE UPDATE ON "TblFieldData" WHEN old."FieldID" = 2000 '
                   "BEGIN SELECT RAISE(ABORT, 'row 2000 is frozen'); END")
    db.close()
    pristine = tmp_path / "pristine.db"
    shutil.copyfile(big, pristine)
    with pytest.raises(tavrolin.ProjectError, match="row 2000 is frozen") as caught:
        tavrolin.convert_project(big, 1)
    error = caught.value
    assert error.status == 3 and error.summary.status == "databaseError"
    converted = [r for r in read_values(big) if r[3] == "C"]
    assert len(converted) == error.summary.rows_rewritten == 1999
    converted_here = read_values(big)
    shutil.copyfile(pristine, big)
    status, summary, stderr = command_summary(cli, big, "--set", 1)
    assert status == 3 and summary == error.summary.to_dict() and str(error) in stderr
    assert read_values(big) == converted_here


@pytest.mark.parametrize("lock", ["EXCLUSIVE", "IMMEDIATE"])
def test_a_project_another_program_holds_locked(tmp_path, project, lock):
    before = read_values(project)
    other = sqlite3.connect(project, isolation_level=None)
    other.execute(f"BEGIN {lock}")
    try:
        with pytest.raises(tavrolin.ProjectError, match="lock|busy") as caught:
            tavrolin.convert_project(project, 1, busy_timeout=0.1)
    finally:
        other.execute("ROLLBACK")
        other.close()
    assert caught.value.status == 3
    assert read_values(project) == before
    assert tavrolin.convert_project(project, 1).status == "ok"


def test_allow_internal_runs_where_the_check_refuses(tmp_path):
    odd = write_project(tmp_path / "odd.db", field_types=[(1, "Length", "Length")], uom_rows=[(1, "Length", "m")],
                        values=[(1, 1, 5.0, None, "furlong")])
    messages = []
    summary = tavrolin.convert_project(odd, 1, allow_internal=True, on_message=messages.append)
    assert messages == ['Could not convert user units to internal units.  Unit String = "furlong"']
    assert summary.messages == [tavrolin.MessageCount(text=messages[0], count=1)]
    assert read_values(odd) == [(1, 5.0, None, "m")]


# 3. Messages, progress, and errors raised by the callables.
def test_messages_become_warnings_without_on_message(tmp_path):
    odd = write_project(tmp_path / "odd.db", field_types=[(1, "Length", "Length")], uom_rows=[(1, "Length", "m")],
                        values=[(1, 1, 5.0, None, "furlong"), (2, 1, 6.0, None, "furlong")])
    with pytest.warns(tavrolin.TavrolinWarning, match="furlong") as caught:
        tavrolin.convert_project(odd, 1, allow_internal=True)
    assert len(caught) == 2 and caught[0].filename == __file__


def test_progress_reports_rows_done_and_total(tmp_path):
    big = write_big_project(tmp_path / "big.db", 20000)
    calls = []
    summary = tavrolin.convert_project(big, 1, progress=lambda done, total: calls.append((done, total)))
    assert calls and calls[-1] == (20000, 20000)
    assert [d for d, _ in calls] == sorted(d for d, _ in calls) and all(t == 20000 for _, t in calls)
    assert summary.rows_rewritten == 20000


def test_progress_comes_at_the_interval_asked(tmp_path):
    big = write_big_project(tmp_path / "big.db", 20000)
    # 0 s: at every look the run takes at Python (every 256 rows), and at the end.
    often = []
    tavrolin.convert_project(big, 1, dry_run=True, progress_interval=0,
                             progress=lambda done, total: often.append(done))
    assert often[:3] == [256, 512, 768] and often[-1] == 20000 and len(often) == 20000 // 256 + 1
    # An hour: the first look, then only the end.
    seldom = []
    tavrolin.convert_project(big, 1, dry_run=True, progress_interval=3600,
                             progress=lambda done, total: seldom.append(done))
    assert seldom == [256, 20000]
    with pytest.raises(tavrolin.InvalidArgumentError, match="progress_interval"):
        tavrolin.convert_project(big, 1, progress_interval=-1)


@pytest.mark.parametrize("hook", ["progress", "on_message"])
def test_an_error_in_a_callable_stops_the_run_and_is_raised(tmp_path, hook):
    big = write_big_project(tmp_path / "big.db", 20000)
    with sqlite3.connect(big) as db:
        db.execute('UPDATE "TblFieldData" SET "UOM" = \'furlong\' WHERE "FieldID" = 5000')
    db.close()

    def fail(*args):
        raise ZeroDivisionError("from the callable")

    kwargs = {hook: fail, "allow_internal": True}
    if hook == "progress":
        kwargs["on_message"] = lambda text: None
    with pytest.raises(ZeroDivisionError, match="from the callable"):
        tavrolin.convert_project(big, 1, **kwargs)
    rows = read_values(big)
    converted = sum(1 for r in rows if r[3] == "C")
    assert 0 < converted < len(rows)
    assert all(r[1:] in ((212.0, None, "F"), (pytest.approx(100.0), None, "C")) for r in rows if r[0] != 5000)
    assert sqlite3.connect(big).execute("PRAGMA integrity_check").fetchone() == ("ok",)


def test_callables_are_checked_and_cannot_start_a_second_run(tmp_path, project):
    with pytest.raises(TypeError, match="progress must be callable"):
        tavrolin.convert_project(project, 1, progress=42)
    big = write_big_project(tmp_path / "big.db", 1000)

    def nested(done, total):
        tavrolin.convert_project(project, 1)

    with pytest.raises(RuntimeError, match="cannot start another run"):
        tavrolin.convert_project(big, 1, progress=nested)
    assert tavrolin.convert_project(project, 1).status == "ok"


# 4. The GIL is free while the run goes.
def test_other_threads_run_during_a_run(tmp_path):
    big = write_big_project(tmp_path / "big.db", 200000)
    result = {}
    worker = threading.Thread(target=lambda: result.update(tavrolin.convert_project(big, 1).to_dict()))
    start = last = time.perf_counter()
    longest_wait = 0.0
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest_wait, last = max(longest_wait, now - last), now
    worker.join()
    duration = time.perf_counter() - start
    assert result["rowsRewritten"] == 200000
    # Held through the run, the GIL would stop this thread for about all of it.
    assert longest_wait < duration / 4, (longest_wait, duration)


# 5. Ctrl-C: the run stops cleanly and KeyboardInterrupt is raised after it.
CHILD = textwrap.dedent("""
    import sys, time, tavrolin
    def progress(done, total):
        if done < total and not progress.told:
            progress.told = True
            print("running", flush=True)
            if sys.argv[2] == "in-callback":
                time.sleep(30)
    progress.told = False
    try:
        tavrolin.convert_project(sys.argv[1], 1, progress=progress)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


@pytest.mark.parametrize("where", ["in-run", "in-callback"])
def test_ctrl_c_stops_the_run_leaving_no_half_written_row(tmp_path, where):
    rows = 300000
    big = write_big_project(tmp_path / "big.db", rows)
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(big), where], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    assert child.stdout.readline().strip() == "running"
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=60)
    assert out.strip() == "interrupted" and child.returncode == 0
    with sqlite3.connect(big) as db:
        assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        kinds = db.execute('SELECT "UOM", "DoubleValue", "LongValue", COUNT(*) FROM "TblFieldData" '
                           'GROUP BY 1, 2, 3 ORDER BY 1').fetchall()
    db.close()
    assert [k[0] for k in kinds] == ["C", "F"], kinds
    (c, value_c, long_c, done), (f, value_f, long_f, left) = kinds
    assert value_c == pytest.approx(100.0) and value_f == 212.0 and long_c is long_f is None
    assert done + left == rows and done > 0 and left > 0
    assert not list(tmp_path.glob("big.db-*"))


def test_convert_projects_gives_each_project_its_own_outcome(tmp_path, project):
    odd = write_project(tmp_path / "odd.db", field_types=[(1, "Length", "Length")], uom_rows=[(1, "Length", "m")],
                        values=[(1, 1, 5.0, None, "furlong")])
    missing = tmp_path / "missing.db"
    outcomes = tavrolin.convert_projects([project, odd, missing], 1, on_message=lambda text: None)
    assert [o.project for o in outcomes] == [str(project), str(odd), str(missing)]
    assert outcomes[0].ok and outcomes[0].summary.status == "ok" and outcomes[0].summary.rows_rewritten > 0
    assert isinstance(outcomes[1].error, tavrolin.ProjectError) and outcomes[1].error.kind == "refusedByCheck"
    assert outcomes[1].summary.status == "refused" and "allow_internal" in str(outcomes[1].error)
    assert isinstance(outcomes[2].error, tavrolin.NotFoundError) and outcomes[2].summary is None
    assert read_values(odd)[0][3] == "furlong"
    assert [o.listed for o in outcomes] == [1, 1, 1]
    twice = tavrolin.convert_projects([project, odd, str(project.parent / "." / project.name)], 1,
                                      on_message=lambda text: None)
    assert [(o.project, o.listed) for o in twice] == [(str(project), 2), (str(odd), 1)]
    with pytest.raises(tavrolin.ArgumentTypeError, match="backup"):
        tavrolin.convert_projects([project], 1, backup="b.db")
    with pytest.raises(tavrolin.ArgumentTypeError, match="list"):
        tavrolin.convert_projects(str(project), 1)
