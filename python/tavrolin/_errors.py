"""The exceptions and the warning category of the tavrolin package."""


class TavrolinError(Exception):
    """Base class of every error that tavrolin raises itself."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message

    def __str__(self):
        return self.message


class UnknownUnitError(TavrolinError, KeyError):
    """A unit name that the catalogue lacks.

    ``message`` is the system's own text, e.g. ``Could not convert user units
    to internal units.  Unit String = "X"``; ``unit`` is the name as given;
    ``suggestions`` lists catalogue names that come close to it.
    """

    def __init__(self, message, *, unit="", suggestions=()):
        super().__init__(message)
        self.unit = unit
        self.suggestions = list(suggestions)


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


class ProjectError(TavrolinError):
    """A project, UOM database or run that the convert command would refuse or
    that ended on a database error.

    ``message`` is the command's one-line text and ``status`` its exit status
    (2 for a refusal, 3 for a database error). ``summary`` is the run's
    summary when the run had begun (rows it wrote stay written), else None.
    """

    def __init__(self, message, *, status=2, summary=None):
        super().__init__(message)
        self.status = status
        self.summary = summary


class UomSetFileError(ProjectError):
    """A UOM set file that an import refuses, and nothing was written.

    ``problems`` lists what the check found, in line order, each a dict:
    ``line`` (0 for the file as a whole), ``kind`` ("malformed",
    "empty_type", "duplicate_type", "empty_unit" or "unit_not_in_catalogue"),
    ``type``, ``unit``, ``first_line`` (of a type given again: the line a run
    would use), ``suggestions`` (catalogue names near a unit it lacks) and
    ``text``.
    """

    def __init__(self, message, *, status=2, problems=()):
        super().__init__(message, status=status)
        self.problems = list(problems)


class TavrolinWarning(UserWarning):
    """A message of the conversion run, issued when no on_message is given, or
    a unit that ``import_uom_set(..., allow_internal=True)`` took as it is."""


# Shown, in tracebacks and help(), under the package that users import.
for _cls in (TavrolinError, UnknownUnitError, IncompatibleUnitsError, UnknownUomSetError, ProjectError,
             UomSetFileError, TavrolinWarning):
    _cls.__module__ = "tavrolin"
del _cls
