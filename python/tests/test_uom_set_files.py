"""tavrolin.export_uom_set and tavrolin.import_uom_set on real database files."""

import hashlib
import json
import pathlib
import subprocess
import warnings

import pytest

import tavrolin


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def test_an_exported_set_imported_into_a_new_id_converts_as_the_original(tmp_path, demo_project, cli):
    other = tmp_path / "other.db"
    other.write_bytes(demo_project.read_bytes())
    text = tavrolin.export_uom_set(demo_project, 3, tmp_path / "metric.csv")
    assert text.splitlines()[0] == "type,unit"
    assert (tmp_path / "metric.csv").read_text() == text
    entries = json.loads(tavrolin.export_uom_set(demo_project, 3, format="json"))["entries"]
    assert [e["type"] + "=" + e["unit"] for e in entries] == [
        line.replace(",", "=", 1) for line in text.splitlines()[1:]]

    assert tavrolin.import_uom_set(other, 7, tmp_path / "metric.csv") == 18
    assert tavrolin.uom_set(other, 7) == tavrolin.uom_set(demo_project, 3)
    a = tavrolin.convert_project(demo_project, 3)
    b = tavrolin.convert_project(other, 7)
    assert a.rows_rewritten == b.rows_rewritten > 0
    shown = [subprocess.run([cli, "show", str(p), "--csv"], check=True, capture_output=True, text=True).stdout
             for p in (demo_project, other)]
    assert shown[0] == shown[1]

    with pytest.raises(FileExistsError):
        tavrolin.export_uom_set(demo_project, 1, tmp_path / "metric.csv")
    with pytest.raises(tavrolin.UnknownUomSetError):
        tavrolin.export_uom_set(demo_project, 9)


def test_a_file_the_check_refuses_raises_with_its_lines_and_writes_nothing(tmp_path, demo_project):
    bad = tmp_path / "bad.csv"
    bad.write_text("type,unit\nTemperature,C\nMassFlowRate,kgg/h\nLength,\ntemperature,K\n")
    before = digest(demo_project)
    with pytest.raises(tavrolin.UomSetFileError) as caught:
        tavrolin.import_uom_set(demo_project, 7, bad)
    error = caught.value
    assert isinstance(error, tavrolin.ProjectError) and error.status == 2
    assert [(p["line"], p["kind"]) for p in error.problems] == [
        (3, "unit_not_in_catalogue"), (4, "empty_unit"), (5, "duplicate_type")]
    assert error.problems[0]["suggestions"][0] == "kg/h"
    assert error.problems[2]["first_line"] == 2
    assert digest(demo_project) == before

    # Units taken as they are are told as warnings; a type twice never is taken.
    with pytest.raises(tavrolin.UomSetFileError):
        tavrolin.import_uom_set(demo_project, 7, bad, allow_internal=True)
    bad.write_text("type,unit\nTemperature,C\nMassFlowRate,kgg/h\n")
    with warnings.catch_warnings(record=True) as caught_warnings:
        warnings.simplefilter("always")
        assert tavrolin.import_uom_set(demo_project, 7, bad, format="csv", allow_internal=True) == 2
    assert [w.category for w in caught_warnings] == [tavrolin.TavrolinWarning]
    assert ":3: " in str(caught_warnings[0].message)

    # A set id that holds rows, a missing file, a bad format.
    before = digest(demo_project)
    with pytest.raises(tavrolin.ProjectError, match="is in .* already"):
        tavrolin.import_uom_set(demo_project, 7, bad, allow_internal=True)
    with pytest.raises(FileNotFoundError):
        tavrolin.import_uom_set(demo_project, 8, tmp_path / "none.csv")
    with pytest.raises(ValueError):
        tavrolin.import_uom_set(demo_project, 8, bad, format="xml")
    with pytest.raises(TypeError):
        tavrolin.import_uom_set(demo_project, "8", bad)
    assert digest(demo_project) == before


def test_text_that_is_not_utf8_is_kept_as_its_bytes_and_never_raises_after_a_write(tmp_path, demo_project):
    latin = tmp_path / "latin.csv"
    latin.write_bytes(b"type,unit\nOther,\xb5m\n")
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        assert tavrolin.import_uom_set(demo_project, 60, latin, allow_internal=True) == 1
    assert "\\xb5m" in str(told[0].message)
    # Read back as os.fsdecode reads a name: each stray byte a surrogate.
    unit = tavrolin.uom_set(demo_project, 60)["Other"]
    assert unit == "\udcb5m" and unit.encode("utf-8", "surrogateescape") == b"\xb5m"
    assert tavrolin.uom_sets(demo_project)[60] == {"Other": unit}
    exported = tavrolin.export_uom_set(demo_project, 60)
    assert exported.encode("utf-8", "surrogateescape") == b"type,unit\nOther,\xb5m\n"
    with pytest.raises(ValueError, match="not UTF-8"):
        tavrolin.export_uom_set(demo_project, 60, format="json")
    # A file refused for what it holds names the byte escaped.
    nul = tmp_path / "nul.csv"
    nul.write_bytes(b"type,unit\nOther,\xb5\x00m\n")
    with pytest.raises(tavrolin.UomSetFileError) as caught:
        tavrolin.import_uom_set(demo_project, 61, nul, allow_internal=True)
    assert caught.value.problems[0]["kind"] == "malformed"
    assert caught.value.problems[0]["unit"].encode("utf-8", "surrogateescape") == b"\xb5\x00m"


def test_a_warning_made_an_error_leaves_the_database_as_it_was(tmp_path, demo_project):
    odd = tmp_path / "odd.csv"
    odd.write_text("type,unit\nMassFlowRate,kgg/h\n")
    before = digest(demo_project)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(tavrolin.TavrolinWarning):
            tavrolin.import_uom_set(demo_project, 62, odd, allow_internal=True)
    assert digest(demo_project) == before
    with pytest.raises(tavrolin.UnknownUomSetError):
        tavrolin.uom_set(demo_project, 62)
