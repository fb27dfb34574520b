"""The exceptions and the warning category of the tavrolin package.

Every error that tavrolin raises derives from ``TavrolinError``, and also
from the built-in kind that fits it: ``ValueError`` for a bad value,
``TypeError`` for a wrong type, ``KeyError`` for a name the catalogue or a
database lacks, ``FileNotFoundError`` and ``FileExistsError`` for files.
Messages name parameters as Python writes them (``allow_internal``).
"""

import errno as _errno


class TavrolinError(Exception):
    """Base class of every error that tavrolin raises itself."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message

    def __str__(self):
        return self.message


class InvalidArgumentError(TavrolinError, ValueError):
    """An argument whose value the call cannot take.

    ``parameter`` is the keyword (``"ambient_pressure"``), ``value`` the
    value given, as text (``""`` when it does not matter).
    """

    def __init__(self, message, *, parameter="", value=""):
        super().__init__(message)
        self.parameter = parameter
        self.value = value


class ArgumentTypeError(TavrolinError, TypeError):
    """An argument of a type the call does not take, or a keyword it lacks.

    ``parameter`` is the keyword; ``suggestions`` the call's keywords near a
    misspelt one.
    """

    def __init__(self, message, *, parameter="", suggestions=()):
        super().__init__(message)
        self.parameter = parameter
        self.suggestions = list(suggestions)


class UnknownUnitError(TavrolinError, KeyError):
    """A unit name that the catalogue lacks.

    ``message`` reads as in every host, e.g. ``"degF" is not in the
    catalogue; did you mean "F" or "kgf"?``; ``unit`` is the name as given;
    ``suggestions`` lists catalogue names that come close to it;
    ``system_message`` is the library's own text for the direction that met
    it (``Could not convert user units to internal units.  Unit String =
    "X"``), or ``""``.
    """

    def __init__(self, message, *, unit="", suggestions=(), system_message=""):
        super().__init__(message)
        self.unit = unit
        self.suggestions = list(suggestions)
        self.system_message = system_message


class UnknownQuantityError(InvalidArgumentError):
    """A quantity name that the catalogue lacks; ``suggestions`` lists the
    quantities near it (``tavrolin.quantities()`` lists them all)."""

    def __init__(self, message, *, value="", suggestions=()):
        super().__init__(message, parameter="quantity", value=value)
        self.suggestions = list(suggestions)


class ResultNotFiniteError(TavrolinError, ValueError):
    """A finite number whose conversion is not a finite number."""


class IncompatibleUnitsError(TavrolinError, ValueError):
    """Two units of different quantities, which no conversion joins.

    ``from_unit`` and ``to_unit`` are the names as given, ``from_quantity``
    and ``to_quantity`` the quantities they measure.
    """

    def __init__(self, message, *, from_unit="", to_unit="", from_quantity="", to_quantity=""):
        super().__init__(message)
        self.from_unit = from_unit
        self.to_unit = to_unit
        self.from_quantity = from_quantity
        self.to_quantity = to_quantity


class UnknownUomSetError(TavrolinError, KeyError):
    """A UOM set id that the database does not hold (``set_id``)."""

    def __init__(self, message, *, set_id=0):
        super().__init__(message)
        self.set_id = set_id


# The exit status of the tavrolin command for each kind, for scripts that
# act as a shell would on the command's status.
_STATUS_OF_KIND = {"locked": 3, "databaseError": 3, "stopped": 1, "failed": 1}


class ProjectError(TavrolinError):
    """A project, UOM database or run that the library refuses, or that ended
    on a database error.

    ``kind`` names the failure as the C++ API does (``"refusedByCheck"``,
    ``"notAProject"``, ``"locked"``, ``"databaseError"``, ...); ``status`` is
    the exit status the ``tavrolin`` command gives it (2 for a refusal, 3 for
    a database error). ``summary`` is the run's ``RunSummary`` when the
    run had begun (rows it wrote stay written), else None.
    """

    def __init__(self, message, *, kind="failed", summary=None):
        super().__init__(message)
        self.kind = kind
        self.status = _STATUS_OF_KIND.get(kind, 2)
        self.summary = summary


class NotFoundError(TavrolinError, FileNotFoundError):
    """A database or file that does not exist (``filename``)."""

    def __init__(self, message, *, filename=None):
        FileNotFoundError.__init__(self, _errno.ENOENT, message, filename)
        self.message = message

    def __str__(self):
        return self.message


class ExistsError(ProjectError, FileExistsError):
    """What is to be written is there already: a backup file or schema, a
    copy's destination, a UOM set id that holds rows, an export file;
    ``existing`` names it."""

    def __init__(self, message, *, existing=""):
        FileExistsError.__init__(self, _errno.EEXIST, message, existing or None)
        ProjectError.__init__(self, message, kind="exists")
        self.existing = existing

    def __str__(self):
        return self.message


class UomSetFileError(ProjectError):
    """A UOM set file that an import refuses, and nothing was written.

    ``problems`` lists what the check found, in line order, each a dict:
    ``line`` (0 for the file as a whole), ``kind`` ("malformed",
    "empty_type", "duplicate_type", "empty_unit" or "unit_not_in_catalogue"),
    ``type``, ``unit``, ``first_line`` (of a type given again: the line a run
    would use), ``suggestions`` (catalogue names near a unit it lacks) and
    ``text``.
    """

    def __init__(self, message, *, problems=()):
        super().__init__(message, kind="refusedByCheck")
        self.problems = list(problems)


class TavrolinWarning(UserWarning):
    """A message of the conversion run, issued when no on_message is given, or
    a unit that ``import_uom_set(..., allow_internal=True)`` took as it is."""


# Shown, in tracebacks and help(), under the package that users import.
for _cls in (TavrolinError, InvalidArgumentError, ArgumentTypeError, UnknownUnitError, UnknownQuantityError,
             ResultNotFiniteError, IncompatibleUnitsError, UnknownUomSetError, ProjectError, NotFoundError,
             ExistsError, UomSetFileError, TavrolinWarning):
    _cls.__module__ = "tavrolin"
del _cls
