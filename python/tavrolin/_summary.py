"""The typed results of the package: the summary of a conversion run, with
snake_case attributes (``RunSummary.to_dict()`` gives the JSON form that
``tavrolin convert --json`` prints), the rows of a comparison of two copies
of a project, and each project's outcome of a conversion of many."""

import copy as _copy
from dataclasses import dataclass, field
from typing import Any, Optional


@dataclass(frozen=True)
class CheckFinding:
    """One finding of the check before writing: the UOM type looked up, the
    unit, the rows, and catalogue names near the unit."""

    type: str = ""
    unit: str = ""
    rows: int = 0
    suggestions: list[str] = field(default_factory=list)


@dataclass(frozen=True)
class Check:
    """What the check before writing found."""

    stored_units_not_in_catalogue: list[CheckFinding] = field(default_factory=list)
    types_not_in_set: list[CheckFinding] = field(default_factory=list)
    set_units_not_in_catalogue: list[CheckFinding] = field(default_factory=list)

    def any(self) -> bool:
        return bool(self.stored_units_not_in_catalogue or self.types_not_in_set or self.set_units_not_in_catalogue)


@dataclass(frozen=True)
class RowsLeftAlone:
    """Rows the run walked and left as they were, by reason."""

    null_unit: int = 0
    percent: int = 0
    no_value: int = 0
    unknown_field_type: int = 0
    empty_uom_type: int = 0
    out_of_range: int = 0


@dataclass(frozen=True)
class MessageCount:
    """A distinct message of the run and how often it was shown."""

    text: str
    count: int


@dataclass(frozen=True)
class PreviewRow:
    """A row the dry run would change."""

    field_id: int
    uom_type: str
    before: float
    from_unit: str
    after: float
    to_unit: str
    integer: bool


@dataclass(frozen=True)
class TypeChange:
    """Dry run: the rows of one UOM type rewritten from one unit into another."""

    uom_type: str
    from_unit: str
    to_unit: str
    rows: int


@dataclass(frozen=True)
class FractionsLost:
    """Integer values whose conversion has a fraction, cut toward zero; the
    largest such fraction with its row."""

    rows: int = 0
    fraction: float = 0.0
    field_id: int = 0
    from_unit: str = ""
    to_unit: str = ""
    before: float = 0.0
    converted: float = 0.0


@dataclass(frozen=True)
class CurrencyKept:
    """Values whose unit changes currency, their number kept."""

    from_unit: str
    to_unit: str
    rows: int


def _snake(name):
    return "".join("_" + c.lower() if c.isupper() else c for c in name)


def _record(cls, values):
    return cls(**{_snake(key): value for key, value in values.items()})


def _findings(values):
    return [_record(CheckFinding, v) for v in values]


@dataclass(frozen=True)
class RunSummary:
    """What a conversion run found and did; names of databases are shown
    without passwords. ``status`` is "ok", "refused", "databaseError" or
    "cancelled"."""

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
    status: str
    error: Optional[str] = None
    commit_error: Optional[str] = None
    _json: dict[str, Any] = field(default_factory=dict, compare=False, repr=False)

    @classmethod
    def from_dict(cls, values: dict[str, Any]) -> "RunSummary":
        """The summary of the JSON form (``tavrolin convert --json``)."""
        check = values["check"]
        fractions = values["warnings"]["integerFractionsLost"]
        return cls(
            project=values["project"],
            uom_database=values["uomDatabase"],
            uom_set_id=values["uomSetId"],
            ambient_pressure_pa=values["ambientPressurePa"],
            dry_run=values["dryRun"],
            allow_internal=values["allowInternal"],
            backup=values.get("backup"),
            stored_values=values["storedValues"],
            field_types=values["fieldTypes"],
            check=Check(_findings(check["storedUnitsNotInCatalogue"]), _findings(check["typesNotInSet"]),
                        _findings(check["setUnitsNotInCatalogue"])),
            rows_read=values["rowsRead"],
            rows_rewritten=values["rowsRewritten"],
            rows_lost=values["rowsLost"],
            rows_changed=values["rowsChanged"],
            rows_left_alone=_record(RowsLeftAlone, values["rowsLeftAlone"]),
            messages=[_record(MessageCount, m) for m in values["messages"]],
            preview=[_record(PreviewRow, r) for r in values.get("preview", [])],
            by_type=[_record(TypeChange, t) for t in values.get("byType", [])],
            integer_fractions_lost=FractionsLost(rows=fractions["rows"],
                                                 **{_snake(k): v for k, v in fractions.get("largest", {}).items()}),
            currency_kept=[_record(CurrencyKept, c) for c in values["warnings"]["currencyKept"]],
            status=values["status"],
            error=values.get("error"),
            commit_error=values.get("commitError"),
            _json=_copy.deepcopy(values),
        )

    def to_dict(self) -> dict[str, Any]:
        """The JSON form, as ``tavrolin convert --json`` prints it."""
        return _copy.deepcopy(self._json)


@dataclass(frozen=True)
class StoredValue:
    """One row's value as the database holds it; None for NULL."""

    double_value: Optional[float]
    long_value: Optional[int]
    unit: Optional[str]


@dataclass(frozen=True)
class ComparedRow:
    """A row of a comparison of two copies of a project: ``value`` in the
    project and ``other`` in the other copy, each None where that copy has no
    row of the FieldID."""

    field_id: int
    field_type_id: int
    field_name: str
    uom_type: str
    value: Optional[StoredValue]
    other: Optional[StoredValue]
    differs: bool


@dataclass(frozen=True)
class ProjectOutcome:
    """What became of one project of a conversion of many: its name (shown
    without password), its summary once the run had begun, the error that
    refused or ended it (a TavrolinError, as ``convert_project`` raises it),
    else None, and how many times the list named it (it is converted once;
    a file is known by its canonical path, a server's project by its URI)."""

    project: str
    summary: Optional[RunSummary]
    error: Optional[Exception]
    listed: int = 1

    @property
    def ok(self) -> bool:
        return self.error is None


for _cls in (CheckFinding, Check, RowsLeftAlone, MessageCount, PreviewRow, TypeChange, FractionsLost, CurrencyKept,
             RunSummary, StoredValue, ComparedRow, ProjectOutcome):
    _cls.__module__ = "tavrolin"
del _cls
