"""Type hints of the tavrolin package: the unit catalogue, unit conversions
and the conversion run, on the same engine as the tavrolin command."""

import enum
import os
from typing import Any, Callable, Literal, NamedTuple, Optional, TypedDict, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

NO_VALUE: float
"""The marker of an unset number (1e35): never converted."""

_Path = Union[str, bytes, os.PathLike]

class UnitBasis(enum.IntEnum):
    """How a unit's quantity relates to an amount of material."""

    NONE = 0
    MASS = 1
    MOLE = 2
    VOLUME = 3
    PER_MASS = 4
    PER_VOLUME = 5

class Unit(NamedTuple):
    """One catalogue row: v in this unit is v * factor + offset in the
    reference unit of its quantity."""

    name: str
    quantity: str
    basis: UnitBasis
    factor: float
    offset: float
    gauge: bool

class CheckFinding:
    """One finding of the check before writing."""

    type: str
    unit: str
    rows: int
    suggestions: list[str]

class Check:
    """What the check before writing found."""

    stored_units_not_in_catalogue: list[CheckFinding]
    types_not_in_set: list[CheckFinding]
    set_units_not_in_catalogue: list[CheckFinding]
    def any(self) -> bool: ...

class RowsLeftAlone:
    """Rows the run walked and left as they were, by reason."""

    null_unit: int
    percent: int
    no_value: int
    unknown_field_type: int
    empty_uom_type: int
    out_of_range: int

class MessageCount:
    """A distinct message of the run and how often it was shown."""

    text: str
    count: int

class PreviewRow:
    """A row the dry run would change."""

    field_id: int
    uom_type: str
    before: float
    from_unit: str
    after: float
    to_unit: str
    integer: bool

class TypeChange:
    """Dry run: the rows of one UOM type rewritten from one unit into another."""

    uom_type: str
    from_unit: str
    to_unit: str
    rows: int

class FractionsLost:
    """Integer values whose conversion has a fraction, with the largest."""

    rows: int
    fraction: float
    field_id: int
    from_unit: str
    to_unit: str
    before: float
    converted: float

class CurrencyKept:
    """Values whose unit changes currency, their number kept."""

    from_unit: str
    to_unit: str
    rows: int

class RunSummary:
    """What a conversion run found and did."""

    project: str
    uom_database: str
    uom_set_id: int
    ambient_pressure_pa: float
    dry_run: bool
    allow_internal: bool
    backup: Optional[str]
    stored_values: int
    field_types: int
    check: Check
    rows_read: int
    rows_rewritten: int
    rows_lost: int
    rows_changed: int
    rows_left_alone: RowsLeftAlone
    messages: list[MessageCount]
    preview: list[PreviewRow]
    by_type: list[TypeChange]
    integer_fractions_lost: FractionsLost
    currency_kept: list[CurrencyKept]
    status: Literal["ok", "refused", "databaseError", "cancelled"]
    error: Optional[str]
    commit_error: Optional[str]
    @classmethod
    def from_dict(cls, values: dict[str, Any]) -> RunSummary: ...
    def to_dict(self) -> dict[str, Any]:
        """The JSON form, as ``tavrolin convert --json`` prints it."""

class StoredValue:
    """One row's value as the database holds it; None for NULL."""

    double_value: Optional[float]
    long_value: Optional[int]
    unit: Optional[str]

class ComparedRow:
    """A row in which two copies of a project differ."""

    field_id: int
    field_type_id: int
    field_name: str
    uom_type: str
    value: Optional[StoredValue]
    other: Optional[StoredValue]
    differs: bool

class ProjectOutcome:
    """What became of one project of a conversion of many."""

    project: str
    summary: Optional[RunSummary]
    error: Optional[Exception]
    listed: int
    @property
    def ok(self) -> bool: ...

class TavrolinError(Exception):
    """Base class of every error that tavrolin raises itself."""

    message: str

class InvalidArgumentError(TavrolinError, ValueError):
    """An argument whose value the call cannot take."""

    parameter: str
    value: str

class ArgumentTypeError(TavrolinError, TypeError):
    """An argument of a type the call does not take, or a keyword it lacks."""

    parameter: str
    suggestions: list[str]

class UnknownUnitError(TavrolinError, KeyError):
    """A unit name that the catalogue lacks, with the names near it."""

    unit: str
    suggestions: list[str]
    system_message: str

class UnknownQuantityError(InvalidArgumentError):
    """A quantity name that the catalogue lacks, with the names near it."""

    suggestions: list[str]

class ResultNotFiniteError(TavrolinError, ValueError):
    """A finite number whose conversion is not a finite number."""

class IncompatibleUnitsError(TavrolinError, ValueError):
    """Two units of different quantities."""

    from_unit: str
    to_unit: str
    from_quantity: str
    to_quantity: str

class UnknownUomSetError(TavrolinError, KeyError):
    """A UOM set id that the database does not hold."""

    set_id: int

class ProjectError(TavrolinError):
    """What the library refuses, or a run ended by a database error."""

    kind: str
    status: int
    summary: Optional[RunSummary]

class NotFoundError(TavrolinError, FileNotFoundError):
    """A database or file that does not exist."""

class ExistsError(ProjectError, FileExistsError):
    """What is to be written is there already; ``existing`` names it."""

    existing: str

class UomSetProblem(TypedDict):
    """One problem that the check of a UOM set file found."""

    line: int
    kind: Literal["malformed", "empty_type", "duplicate_type", "empty_unit", "unit_not_in_catalogue"]
    type: str
    unit: str
    first_line: int
    suggestions: list[str]
    text: str

class UomSetFileError(ProjectError):
    """A UOM set file that an import refuses, with what its check found."""

    problems: list[UomSetProblem]

class TavrolinWarning(UserWarning):
    """A message of the conversion run, when no on_message is given, or a unit
    an import took as it is."""

@overload
def convert(
    value: float,
    from_unit: str,
    to_unit: str,
    *,
    ambient_pressure: float = 101325.0,
    molar_mass: Optional[float] = None,
    molar_density: Optional[float] = None,
) -> float:
    """Convert a number from ``from_unit`` into ``to_unit``."""

@overload
def convert(
    value: npt.ArrayLike,
    from_unit: str,
    to_unit: str,
    *,
    ambient_pressure: float = 101325.0,
    molar_mass: Optional[float] = None,
    molar_density: Optional[float] = None,
) -> npt.NDArray[np.float64]:
    """Convert an array of numbers, in one call, into a float64 array of the same shape."""

def units(quantity: Optional[str] = None) -> list[Unit]:
    """The catalogue in its order, or only the units of ``quantity``."""

def unit(name: str) -> Unit:
    """The row named ``name`` without regard to letter case; UnknownUnitError when none."""

def quantities() -> list[str]:
    """The names of the quantities that the catalogue's units measure."""

def uom_sets(db: _Path) -> dict[int, dict[str, str]]:
    """Every UOM set of a database file: {set id: {UOM type: unit}}."""

def uom_set(db: _Path, id: int) -> dict[str, str]:
    """One UOM set of a database file: {UOM type: unit}."""

def export_uom_set(
    db: _Path,
    id: int,
    file: Optional[_Path] = None,
    *,
    format: Optional[Literal["csv", "json"]] = None,
    busy_timeout: float = 5.0,
) -> str:
    """A UOM set as the text of a CSV or JSON file, written to ``file`` too when given."""

def import_uom_set(
    db: _Path,
    id: int,
    file: _Path,
    *,
    format: Optional[Literal["csv", "json"]] = None,
    allow_internal: bool = False,
    busy_timeout: float = 5.0,
) -> int:
    """Check a CSV or JSON file and write it as a new UOM set; the rows written."""

def convert_project(
    project: _Path,
    uom_set: int,
    *,
    uom_db: Optional[_Path] = None,
    ambient_pressure: float = 101325.0,
    dry_run: bool = False,
    backup: Optional[_Path] = None,
    allow_internal: bool = False,
    busy_timeout: float = 5.0,
    on_message: Optional[Callable[[str], object]] = None,
    progress: Optional[Callable[[int, int], object]] = None,
    progress_interval: float = 0.1,
) -> RunSummary:
    """Convert a project into the units of a UOM set; the run's summary
    (``to_dict()``: what ``tavrolin convert --json`` prints)."""

def copy_project(
    source: _Path,
    destination: _Path,
    *,
    busy_timeout: float = 5.0,
    progress: Optional[Callable[[int, int], object]] = None,
    progress_interval: float = 0.1,
) -> dict[str, Any]:
    """Copy a project into a new file or a server database without project
    tables; what ``tavrolin copy --json`` prints, as a dict."""

def restore_project(
    project: _Path,
    backup: _Path,
    *,
    busy_timeout: float = 5.0,
    progress: Optional[Callable[[int, int], object]] = None,
    progress_interval: float = 0.1,
) -> dict[str, Any]:
    """Give a project back the rows of its backup; what ``tavrolin restore
    --json`` prints, as a dict."""

def compare_projects(project: _Path, other: _Path, *, busy_timeout: float = 5.0) -> list[ComparedRow]:
    """The rows in which two copies of a project differ, by FieldID."""

def convert_projects(
    projects: list[_Path],
    uom_set: int,
    *,
    uom_db: Optional[_Path] = None,
    ambient_pressure: float = 101325.0,
    dry_run: bool = False,
    allow_internal: bool = False,
    busy_timeout: float = 5.0,
    on_message: Optional[Callable[[str], object]] = None,
    progress: Optional[Callable[[int, int], object]] = None,
    progress_interval: float = 0.1,
) -> list[ProjectOutcome]:
    """Convert many projects, one checked job each; each project's outcome,
    a project the list names more than once converted once."""
