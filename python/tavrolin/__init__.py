"""Tavrolin's unit catalogue, unit conversions, conversion run and project
copies, for scripts.

The same C++ engine as the ``tavrolin`` command: 590 units with their
factors and offsets, conversions through internal units (temperatures with
their offsets, gauge pressures against an ambient pressure, mass and volume
bases put on a molar footing), and the run that rewrites every stored value
of a project database into the units of a UOM set.

    >>> import tavrolin
    >>> tavrolin.convert(100.0, "F", "C")
    37.77777777777783
    >>> [u.name for u in tavrolin.units("Pressure")][:3]
    ['atm', 'bar', 'pa']
    >>> summary = tavrolin.convert_project("project.db", 3, dry_run=True)  # doctest: +SKIP
    >>> tavrolin.copy_project("project.db", "postgresql://host/plant")  # doctest: +SKIP

``convert`` takes a float or a NumPy array (converted in one call). Unit
names are matched without regard to letter case, as the catalogue does.
Every error derives from ``TavrolinError`` and from the built-in kind that
fits it: ``UnknownUnitError`` and ``UnknownUomSetError`` (``KeyError``),
``IncompatibleUnitsError``, ``InvalidArgumentError``,
``UnknownQuantityError`` and ``ResultNotFiniteError`` (``ValueError``),
``ArgumentTypeError`` (``TypeError``, also for a misspelt keyword, named
with the ones near it), ``NotFoundError`` (``FileNotFoundError``),
``ProjectError``, with ``UomSetFileError`` and ``ExistsError`` (also a
``FileExistsError``). Messages name parameters as Python writes them.
"""

import difflib as _difflib
import enum as _enum
import functools as _functools
import inspect as _inspect
import warnings as _warnings
from typing import NamedTuple as _NamedTuple

from ._errors import (
    ArgumentTypeError,
    ExistsError,
    IncompatibleUnitsError,
    InvalidArgumentError,
    NotFoundError,
    ResultNotFiniteError,
    UnknownQuantityError,
    ProjectError,
    TavrolinError,
    TavrolinWarning,
    UnknownUnitError,
    UnknownUomSetError,
    UomSetFileError,
)
from ._summary import (
    Check,
    CheckFinding,
    CurrencyKept,
    FractionsLost,
    MessageCount,
    PreviewRow,
    RowsLeftAlone,
    ComparedRow,
    ProjectOutcome,
    RunSummary,
    StoredValue,
    TypeChange,
)
from . import _core

__version__ = _core.__version__

__all__ = [
    "convert",
    "units",
    "unit",
    "quantities",
    "uom_sets",
    "uom_set",
    "export_uom_set",
    "import_uom_set",
    "convert_project",
    "copy_project",
    "restore_project",
    "Unit",
    "UnitBasis",
    "RunSummary",
    "Check",
    "CheckFinding",
    "RowsLeftAlone",
    "MessageCount",
    "PreviewRow",
    "TypeChange",
    "FractionsLost",
    "CurrencyKept",
    "compare_projects",
    "convert_projects",
    "ProjectOutcome",
    "ComparedRow",
    "StoredValue",
    "NO_VALUE",
    "TavrolinError",
    "InvalidArgumentError",
    "ArgumentTypeError",
    "NotFoundError",
    "ExistsError",
    "ResultNotFiniteError",
    "UnknownQuantityError",
    "UnknownUnitError",
    "IncompatibleUnitsError",
    "UnknownUomSetError",
    "ProjectError",
    "UomSetFileError",
    "TavrolinWarning",
]

def _keywords_named(function):
    """A keyword the function lacks raises ArgumentTypeError naming the ones
    near it, rather than Python's bare TypeError."""
    parameters = _inspect.signature(function).parameters
    known = [name for name, p in parameters.items() if p.kind is not p.POSITIONAL_ONLY]

    @_functools.wraps(function)
    def checked(*args, **kwargs):
        for name in kwargs:
            if name not in parameters:
                near = _difflib.get_close_matches(name, known, n=3, cutoff=0.6)
                message = f"{function.__name__}() has no parameter {name!r}"
                if near:
                    message += "; did you mean " + " or ".join(repr(n) for n in near) + "?"
                raise ArgumentTypeError(message, parameter=name, suggestions=near)
        return function(*args, **kwargs)

    return checked


NO_VALUE = 1e35
"""The marker of an unset number: never converted, handed back as it is."""


class UnitBasis(_enum.IntEnum):
    """How a unit's quantity relates to an amount of material."""

    NONE = 0  #: no unit: an empty name, or one the catalogue lacks
    MASS = 1  #: amounts and flows by mass
    MOLE = 2  #: amounts by moles and per-mole quantities; also the code of every unit without a basis
    VOLUME = 3  #: amounts and flows by volume
    PER_MASS = 4  #: quantities per unit mass
    PER_VOLUME = 5  #: quantities per unit volume of material


class Unit(_NamedTuple):
    """One row of the unit catalogue.

    A value v in this unit is ``v * factor + offset`` in the reference unit
    of its quantity (the unit of factor 1 and offset 0). Gauge pressures
    (``gauge`` true) hold the offset 101325; conversions use the ambient
    pressure in its place. ``basis`` is the code as the catalogue stores it.
    """

    name: str
    quantity: str
    basis: UnitBasis
    factor: float
    offset: float
    gauge: bool = False


def _unit(row):
    name, quantity, basis, factor, offset, gauge = row
    return Unit(name, quantity, UnitBasis(basis), factor, offset, gauge)


# The compiled function itself (its documentation is its own): a scalar call
# costs one call into the core.
convert = _core.convert


@_keywords_named
def units(quantity=None):
    """The unit catalogue as a list of ``Unit`` rows, in catalogue order.

    With ``quantity`` (a name from ``quantities()``, in any letter case),
    only the units of that quantity. A name that ``quantities()`` lacks
    raises ``UnknownQuantityError`` (a ``ValueError``) with the names near it.
    """
    if quantity is not None and not isinstance(quantity, str):
        raise ArgumentTypeError(f"quantity must be a str, not {type(quantity).__name__}", parameter="quantity")
    return [_unit(row) for row in _core.units(quantity)]


@_keywords_named
def unit(name):
    """The ``Unit`` row named ``name``, matched without regard to letter case
    (nothing trimmed). Raises ``UnknownUnitError`` when the catalogue lacks it.
    Of the names that occur twice ("1/m", "1/cm", "1/in", "1/ft") the earlier
    row is the one found."""
    if not isinstance(name, str):
        raise ArgumentTypeError(f"name must be a str, not {type(name).__name__}", parameter="name")
    return _unit(_core.unit(name))


@_keywords_named
def quantities():
    """The names of the quantities that the catalogue's units measure."""
    return list(_core.quantities())


@_keywords_named
def uom_sets(db):
    """Every UOM set of the database file ``db``: ``{set id: {UOM type: unit}}``.

    Types keep their stored letter case; of two rows whose types differ only
    in letter case the first, which a run finds, is the one kept. Raises
    ``FileNotFoundError`` for a missing file and ``ProjectError`` for a file
    without a readable TblUOMSetDetail. The file is only read.
    """
    return _core.uom_sets(db)


@_keywords_named
def uom_set(db, id):
    """UOM set ``id`` of the database file ``db``: ``{UOM type: unit}``.

    Raises ``UnknownUomSetError`` when the database holds no row of that set;
    otherwise as ``uom_sets``.
    """
    return _core.uom_set(db, id)


@_keywords_named
def export_uom_set(db, id, file=None, *, format=None, busy_timeout=5.0):
    """UOM set ``id`` of the database ``db`` (a file or a postgresql:// URI)
    as the text of a CSV file (``format="csv"``, the default: a header line
    ``type,unit``, then one line a row in the set's order) or a JSON one
    (``format="json"``: ``{"uomSetId": id, "entries": [{"type": ..., "unit":
    ...}, ...]}``), as ``tavrolin sets DB export`` writes them.

    With ``file`` the text is also written there, as a new file that appears
    whole or not at all; ``FileExistsError`` when something is there.
    ``UnknownUomSetError`` when the database holds no such set.
    """
    return _core.export_uom_set(db, id, file, format=format, busy_timeout=busy_timeout)


@_keywords_named
def import_uom_set(db, id, file, *, format=None, allow_internal=False, busy_timeout=5.0):
    """Write the set that ``file`` holds (as ``export_uom_set`` writes it; the
    format told by ``format``, else by the file's name or first character) as
    UOM set ``id`` of ``db``, in one transaction, and return the number of
    rows written. ``id`` must hold no rows (else ``ProjectError``).

    The file is checked as ``tavrolin sets DB import`` checks it: units the
    catalogue lacks, empty units, types given twice (letter case aside), empty
    types and lines that are not entries raise ``UomSetFileError``, whose
    ``problems`` give each with its line, and nothing is written.
    ``allow_internal`` writes units the catalogue lacks and empty units as
    they are (each told as a ``TavrolinWarning``; a run then writes values of
    those types in internal units).
    """
    return _core.import_uom_set(db, id, file, format=format, allow_internal=allow_internal,
                                busy_timeout=busy_timeout)


@_keywords_named
def convert_project(project, uom_set, *, uom_db=None, ambient_pressure=101325.0, dry_run=False, backup=None,
                    allow_internal=False, busy_timeout=5.0, on_message=None, progress=None, progress_interval=0.1):
    """Convert every stored value of the project file ``project`` into the
    units of UOM set ``uom_set``, as ``tavrolin convert`` does, and return the
    run's summary, a ``RunSummary`` (``summary.rows_rewritten``,
    ``summary.status``, ...), whose ``to_dict()`` is the JSON object that
    ``tavrolin convert --json`` prints.

    ``uom_db`` names the database holding the UOM sets (default: the project).
    ``dry_run`` runs on a private copy and leaves the file as it was;
    ``backup`` writes a consistent copy of the project to that new file first;
    ``allow_internal`` lets the run go on where it would store values in
    internal units (the command's --allow-internal). ``busy_timeout`` is how
    many seconds to wait for another program's lock on a database.

    The library's messages go to ``on_message(text)``, or else to Python's
    warnings as ``TavrolinWarning``. ``progress(done, total)`` is called now
    and then (at most once every ``progress_interval`` seconds, 0.1 by
    default, and at the end) with rows done and rows in all; a ``tqdm`` bar
    fits::

        with tqdm.tqdm(unit="rows") as bar:
            def progress(done, total):
                bar.total = total
                bar.update(done - bar.n)
            tavrolin.convert_project("project.db", 3, progress=progress)

    The GIL is released while the run goes.

    A project, UOM set or backup that the command refuses raises
    ``ProjectError`` with the command's text, and nothing is written. A run
    ended by a database error raises ``ProjectError`` too, its ``summary``
    saying what was written. Ctrl-C stops a run cleanly: the rows written
    stay written, the file is consistent, and ``KeyboardInterrupt`` is raised
    once the run has closed. An exception raised by ``on_message`` or
    ``progress`` stops the run in the same way and is raised again.
    """
    for name, hook in (("on_message", on_message), ("progress", progress)):
        if hook is not None and not callable(hook):
            raise ArgumentTypeError(f"{name} must be callable, not {type(hook).__name__}", parameter=name)
    if on_message is None:
        def on_message(text):
            _warnings.warn(text, TavrolinWarning, stacklevel=4)
    return _core.convert_project(
        project, uom_set, uom_db=uom_db, ambient_pressure=ambient_pressure, dry_run=dry_run, backup=backup,
        allow_internal=allow_internal, busy_timeout=busy_timeout, on_message=on_message, progress=progress,
        progress_interval=progress_interval,
    )


def _checked_progress(progress):
    if progress is not None and not callable(progress):
        raise ArgumentTypeError(f"progress must be callable, not {type(progress).__name__}", parameter="progress")


@_keywords_named
def copy_project(source, destination, *, busy_timeout=5.0, progress=None, progress_interval=0.1):
    """Copy the project ``source`` (its tables TblFieldData, TblFieldLibrary
    and TblUOMSetDetail) into ``destination``, as ``tavrolin copy`` does, and
    return what was written: the dict that ``tavrolin copy --json`` prints.

    Either may be a SQLite file or a ``postgresql://`` URI. ``destination``
    is a new file, or a server database without project tables. Values are
    copied exactly (doubles bit for bit, NULLs kept), rows in their order, in
    one transaction: a copy that fails leaves no destination. ``progress``
    (with ``progress_interval``) and Ctrl-C are as for ``convert_project``; a
    stopped copy writes nothing.

    A missing source raises ``FileNotFoundError``, a bad argument
    ``ValueError``, and the rest of what the command refuses (a destination
    that is taken, a source that is not a project, a value its destination
    column would not keep) ``ProjectError`` with the command's text.
    """
    _checked_progress(progress)
    return _core.copy_project(source, destination, busy_timeout=busy_timeout, progress=progress,
                              progress_interval=progress_interval)


@_keywords_named
def restore_project(project, backup, *, busy_timeout=5.0, progress=None, progress_interval=0.1):
    """Give ``project`` back the rows of ``backup``, as ``tavrolin restore
    --from`` does, and return what was replaced: the dict that ``tavrolin
    restore --json`` prints, each table with its rows before and after.

    ``backup`` is the file that ``convert_project(..., backup=...)`` wrote;
    for a project on a server, the schema that a backup there made (or a
    ``postgresql://`` URI). The rows are replaced in one transaction, under
    the project's run lock. Errors as for ``copy_project``; a backup that is
    not a project raises ``ProjectError`` and leaves the project as it was.
    """
    _checked_progress(progress)
    return _core.restore_project(project, backup, busy_timeout=busy_timeout, progress=progress,
                                 progress_interval=progress_interval)


@_keywords_named
def compare_projects(project, other, *, busy_timeout=5.0):
    """The rows in which two copies of a project differ (a project and the
    backup a run wrote, say), by FieldID: a list of ``ComparedRow``, each
    with ``value`` (in ``project``) and ``other`` (in ``other``) as
    ``StoredValue`` (``double_value``, ``long_value``, ``unit``), None where
    that copy has no row of the FieldID. A value or unit that differs bit for
    bit, or a row one copy lacks, is a difference; both are only read.
    ``tavrolin show PROJECT --compare OTHER`` lists the same rows among the
    others. Raises as ``copy_project`` does."""
    return _core.compare_projects(project, other, busy_timeout=busy_timeout)


@_keywords_named
def convert_projects(projects, uom_set, *, uom_db=None, ambient_pressure=101325.0, dry_run=False,
                     allow_internal=False, busy_timeout=5.0, on_message=None, progress=None, progress_interval=0.1):
    """Convert each of ``projects`` into the units of UOM set ``uom_set``, one
    checked job each, one after the other, as ``tavrolin convert P1 P2 ...``
    does; a project refused or failing stops none of the others. Returns a
    ``ProjectOutcome`` for each project, in order: its ``summary`` (a
    ``RunSummary`` once its run had begun) and its ``error``, the exception
    ``convert_project`` would raise for it (not raised), or None when done.

    The options are ``convert_project``'s, but ``backup`` (one name cannot
    serve many projects); ``on_message`` and ``progress`` are called for
    each project's job in turn. Ctrl-C, or an exception raised by a callable,
    stops the job under way cleanly, leaves the projects after it as they
    were, and is raised once the jobs have closed."""
    for name, hook in (("on_message", on_message), ("progress", progress)):
        if hook is not None and not callable(hook):
            raise ArgumentTypeError(f"{name} must be callable, not {type(hook).__name__}", parameter=name)
    if isinstance(projects, (str, bytes)):
        raise ArgumentTypeError("projects must be a list of project names, not one name", parameter="projects")
    if on_message is None:
        def on_message(text):
            _warnings.warn(text, TavrolinWarning, stacklevel=4)
    return _core.convert_projects(
        list(projects), uom_set, uom_db=uom_db, ambient_pressure=ambient_pressure, dry_run=dry_run,
        allow_internal=allow_internal, busy_timeout=busy_timeout, on_message=on_message, progress=progress,
        progress_interval=progress_interval,
    )
