"""Errors in Python's own words: every error is a TavrolinError and the
built-in kind that fits it, names parameters as Python writes them and never
an option of the command; misspelt keywords and quantities are named with
the ones near them."""

import re

import pytest

import tavrolin

from conftest import write_project

# An option of the command ("--allow-internal") or a command line to run.
_COMMAND_WORDS = re.compile(r"(^|[^A-Za-z0-9])--[a-z]|tavrolin (units|sets|convert|copy|restore|value)\b")


def _error_table(tmp_path, project):
    taken = tmp_path / "taken.db"
    taken.write_bytes(b"keep me")
    odd = write_project(tmp_path / "odd.db", field_types=[(1, "Length", "Length")], uom_rows=[(1, "Length", "m")],
                        values=[(1, 1, 5.0, None, "furlong")])
    bad_set = tmp_path / "bad.csv"
    bad_set.write_text("type,unit\nLength,furlong\n")
    good_set = tmp_path / "good.csv"
    good_set.write_text("type,unit\nLength,m\n")
    return [
        # (call, the exception's classes, the words the message holds)
        (lambda: tavrolin.convert(1.0, "kg/h", "kmole/h"), (tavrolin.InvalidArgumentError, ValueError), "molar_mass"),
        (lambda: tavrolin.convert(1.0, "Cubic m/h", "kmole/h"), (tavrolin.InvalidArgumentError, ValueError),
         "molar_density"),
        (lambda: tavrolin.convert(1.0, "psig", "bar", ambient_pressure=0.0), (tavrolin.InvalidArgumentError, ValueError),
         "ambient_pressure"),
        (lambda: tavrolin.convert(1.0, "zzqqxx", "m"), (tavrolin.UnknownUnitError, KeyError), "tavrolin.units()"),
        (lambda: tavrolin.convert(1.0, "bar", "kg"), (tavrolin.IncompatibleUnitsError, ValueError), "quantities"),
        (lambda: tavrolin.convert(1e308, "m", "mm"), (tavrolin.ResultNotFiniteError, ValueError), "finite"),
        (lambda: tavrolin.convert("1", "m", "mm"), (tavrolin.ArgumentTypeError, TypeError), "value"),
        (lambda: tavrolin.convert(1.0, 5, "mm"), (tavrolin.ArgumentTypeError, TypeError), "from_unit"),
        (lambda: tavrolin.units("Presure"), (tavrolin.UnknownQuantityError, ValueError), '"Pressure"'),
        (lambda: tavrolin.units(3), (tavrolin.ArgumentTypeError, TypeError), "quantity"),
        (lambda: tavrolin.unit("psig "), (tavrolin.UnknownUnitError, KeyError), '"psig"'),
        (lambda: tavrolin.convert_project(tmp_path / "none.db", 1), (tavrolin.NotFoundError, FileNotFoundError),
         "no such file"),
        (lambda: tavrolin.convert_project(project, 1, busy_timeout=-1), (tavrolin.InvalidArgumentError, ValueError),
         "busy_timeout"),
        (lambda: tavrolin.convert_project(project, 1, backup=""), (tavrolin.InvalidArgumentError, ValueError),
         "backup"),
        (lambda: tavrolin.convert_project(project, 1, backup=taken), (tavrolin.ExistsError, FileExistsError),
         "exists already"),
        (lambda: tavrolin.convert_project(project, "1"), (tavrolin.ArgumentTypeError, TypeError), "uom_set"),
        (lambda: tavrolin.convert_project(project, 9), (tavrolin.UnknownUomSetError, KeyError), "tavrolin.uom_sets()"),
        (lambda: tavrolin.convert_project(odd, 1), (tavrolin.ProjectError,), "allow_internal"),
        (lambda: tavrolin.convert_project(project, 1, progress=3), (tavrolin.ArgumentTypeError, TypeError),
         "progress"),
        (lambda: tavrolin.copy_project(project, taken), (tavrolin.ExistsError, tavrolin.ProjectError), "exists"),
        (lambda: tavrolin.restore_project(project, ""), (tavrolin.InvalidArgumentError, ValueError), "backup"),
        (lambda: tavrolin.import_uom_set(project, 7, bad_set), (tavrolin.UomSetFileError,), "allow_internal"),
        (lambda: tavrolin.import_uom_set(project, 1, good_set), (tavrolin.ExistsError,), "delete it first"),
        (lambda: tavrolin.export_uom_set(project, 1, taken), (tavrolin.ExistsError, FileExistsError), "exists"),
        (lambda: tavrolin.export_uom_set(project, 1, format="xml"), (tavrolin.InvalidArgumentError, ValueError),
         "format"),
        (lambda: tavrolin.uom_set(tmp_path / "none.db", 1), (tavrolin.NotFoundError, FileNotFoundError), "none.db"),
        (lambda: tavrolin.uom_set(project, "1"), (tavrolin.ArgumentTypeError, TypeError), "id"),
        (lambda: tavrolin.uom_sets(42), (tavrolin.ArgumentTypeError, TypeError), "os.PathLike"),
        (lambda: tavrolin.copy_project(project, None), (tavrolin.ArgumentTypeError, TypeError), "NoneType"),
    ]


def test_no_message_names_an_option_of_the_command(tmp_path, project):
    for call, kinds, words in _error_table(tmp_path, project):
        with pytest.raises(tavrolin.TavrolinError) as caught:
            call()
        message = str(caught.value)
        for kind in kinds:
            assert isinstance(caught.value, kind), (message, kind)
        assert words in message, (words, message)
        assert not _COMMAND_WORDS.search(message), message


def test_a_misspelt_keyword_is_named_with_the_ones_near_it(project):
    cases = [
        (lambda: tavrolin.convert(1.0, "m", "mm", ambient_presure=1e5), "ambient_pressure"),
        (lambda: tavrolin.convert(1.0, "kg", "kmole", molar_mas=18.0), "molar_mass"),
        (lambda: tavrolin.convert_project(project, 1, alow_internal=True), "allow_internal"),
        (lambda: tavrolin.copy_project(project, "x.db", busytimeout=1), "busy_timeout"),
        (lambda: tavrolin.units(quantiy="Pressure"), "quantity"),
    ]
    for call, meant in cases:
        with pytest.raises(tavrolin.ArgumentTypeError) as caught:
            call()
        assert isinstance(caught.value, TypeError)
        assert meant in caught.value.suggestions and f"did you mean '{meant}'" in str(caught.value)
    with pytest.raises(tavrolin.ArgumentTypeError, match="multiple values"):
        tavrolin.convert(1.0, "m", "mm", value=2.0)
    with pytest.raises(tavrolin.ArgumentTypeError, match="missing required argument 'to_unit'"):
        tavrolin.convert(1.0, "m")


def test_help_shows_the_real_signatures():
    import inspect
    import pydoc

    text = pydoc.render_doc(tavrolin.convert, renderer=pydoc.plaintext)
    assert "PyCapsule" not in text
    assert str(inspect.signature(tavrolin.convert)) == \
        "(value, from_unit, to_unit, *, ambient_pressure=101325.0, molar_mass=None, molar_density=None)"
    assert str(inspect.signature(tavrolin.convert_project)).startswith("(project, uom_set, *, uom_db=None")
    assert "allow_internal" in (tavrolin.convert_project.__doc__ or "")
