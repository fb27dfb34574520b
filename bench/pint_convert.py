#!/usr/bin/python3
"""A project converted row by row with pint, as a process engineer would
script it: what `tavrolin convert` is compared against.

    pint_convert.py PROJECT SET_ID [--ambient-pressure PA]
    pint_convert.py --compare A B      the stored values of two projects agree

It reads the field library (first row of an id) and the UOM set, then
converts every row the way pint's documentation shows, a Quantity made from
the value and its unit and taken .to() the target, with the same decisions
as a run: rows with no unit, "Percent", no value, a field type missing or
without a UOM type are left alone; "Amount", "AmtAndPct" and "Flow Rate" are
refined by the stored unit's basis; gauge pressures are referred to the
ambient pressure; integers are truncated. It knows the units of the projects
that bench/make_project.cpp writes.
"""
import math
import sqlite3
import sys

import pint

ureg = pint.UnitRegistry()
Q_ = ureg.Quantity
ureg.define("kcal_it = 1000 * international_calorie")
ureg.define("lbmol = 453.59237 * mol")
ureg.define("USD = [currency]")
ureg.define("euro = USD")

MASS, MOLE, VOLUME = "mass", "mole", "volume"

# The project's unit names: pint's name, the basis a run refines by, and for
# gauge pressures the absolute unit they are measured in.
UNITS = {
    "F": ("degF", MOLE), "C": ("degC", MOLE), "R": ("degR", MOLE),
    "psia": ("psi", MOLE), "atm": ("atm", MOLE), "kPa": ("kPa", MOLE), "bar": ("bar", MOLE),
    "lb/h": ("lb/hour", MASS), "kg/h": ("kg/hour", MASS),
    "kmole/h": ("kmol/hour", MOLE), "kmole/s": ("kmol/s", MOLE), "lbmole/s": ("lbmol/s", MOLE),
    "gal/min": ("gallon/minute", VOLUME), "Cubic m/h": ("m**3/hour", VOLUME),
    "lb": ("lb", MASS), "kg": ("kg", MASS), "gmole": ("mol", MOLE), "lbmole": ("lbmol", MOLE),
    "kmole": ("kmol", MOLE), "US gal": ("gallon", VOLUME), "liter": ("liter", VOLUME),
    "Cubic m": ("m**3", VOLUME),
    "BTU/h": ("Btu/hour", MOLE), "kw": ("kW", MOLE), "HP": ("hp", MOLE),
    "lb/Cubic ft": ("lb/ft**3", MASS), "g/cc": ("g/cc", MASS), "lb/gal": ("lb/gallon", MASS),
    "kg/Cubic m": ("kg/m**3", MASS),
    "in": ("inch", MOLE), "ft": ("foot", MOLE), "mm": ("mm", MOLE),
    "h": ("hour", MOLE), "min": ("minute", MOLE), "day": ("day", MOLE), "s": ("second", MOLE),
    "BTU": ("Btu", MOLE), "kcal": ("kcal_it", MOLE), "KJ": ("kJ", MOLE),
    "USD/kg": ("USD/kg", None), "USD/lb": ("USD/lb", None), "euro/g": ("euro/g", None),
    "euro/kg": ("euro/kg", None),
}
GAUGE = {"psig": "psi", "bar(g)": "bar", "mbar(g)": "mbar", "kPa(g)": "kPa"}
REFINED = {
    "AMOUNT": {MASS: "Mass", MOLE: "Mole", VOLUME: "Volume"},
    "AMTANDPCT": {MASS: "Mass", MOLE: "Mole", VOLUME: "Volume"},
    "FLOW RATE": {MASS: "MassFlowRate", MOLE: "MoleFlowRate", VOLUME: "VolumeFlowRate"},
}


def convert(value, source, target, ambient):
    if source in GAUGE:
        quantity = Q_(value, GAUGE[source]).to("Pa") + Q_(ambient, "Pa")
    else:
        quantity = Q_(value, UNITS[source][0])
    if target in GAUGE:
        return (quantity.to("Pa") - Q_(ambient, "Pa")).to(GAUGE[target]).magnitude
    return quantity.to(UNITS[target][0]).magnitude


def basis(unit):
    return MOLE if unit in GAUGE else UNITS[unit][1] if unit in UNITS else None


def run(path, set_id, ambient):
    db = sqlite3.connect(path, isolation_level=None)
    library = {}
    for type_id, uom_type in db.execute("SELECT FieldTypeID, UOMBasis FROM TblFieldLibrary"):
        library.setdefault(type_id, uom_type or "")
    targets = {}
    for uom_type, unit in db.execute("SELECT UOMType, Unit FROM TblUOMSetDetail WHERE UOMSetID = ?", (set_id,)):
        targets.setdefault(uom_type.upper(), unit)
    db.execute("BEGIN")
    rewritten = 0
    rows = db.execute("SELECT rowid, FieldTypeID, DoubleValue, LongValue, UOM FROM TblFieldData").fetchall()
    for rowid, type_id, double, long_value, unit in rows:
        if unit is None or unit.upper() == "PERCENT" or (double is None and long_value is None):
            continue
        uom_type = library.get(type_id)
        if not uom_type:
            continue
        uom_type = REFINED.get(uom_type.upper(), {}).get(basis(unit), uom_type)
        target = targets[uom_type.upper()]
        if double is None:
            converted = convert(long_value, unit, target, ambient)
            whole = math.trunc(converted)
            if round(converted) != whole and abs(converted - round(converted)) <= 1e-9 * abs(round(converted)):
                whole = round(converted)
            db.execute("UPDATE TblFieldData SET LongValue = ?, UOM = ? WHERE rowid = ?", (whole, target, rowid))
        else:
            converted = convert(double, unit, target, ambient)
            db.execute("UPDATE TblFieldData SET DoubleValue = ?, UOM = ? WHERE rowid = ?", (converted, target, rowid))
        rewritten += 1
    db.execute("COMMIT")
    print(f"rows read {len(rows)}, rewritten {rewritten}")


def compare(a, b):
    """The two projects hold the same units and, within pint's and the
    catalogue's differing last digits, the same numbers."""
    query = "SELECT rowid, DoubleValue, LongValue, UOM FROM TblFieldData ORDER BY rowid"
    worst, units, longs, n = 0.0, 0, 0, 0
    for (r1, d1, l1, u1), (r2, d2, l2, u2) in zip(sqlite3.connect(a).execute(query), sqlite3.connect(b).execute(query)):
        n += 1
        units += u1 != u2 or r1 != r2
        if d1 is not None and d2 is not None:
            worst = max(worst, abs(d1 - d2) / max(abs(d1), abs(d2), 1e-300))
        elif (d1 is None) != (d2 is None):
            units += 1
        if l1 is not None and l2 is not None:
            longs = max(longs, abs(l1 - l2))
    print(f"pint against tavrolin: {n} rows, {units} rows differ in unit or kind, largest relative "
          f"difference of a double {worst:.2g}, of an integer {longs}")
    return 0 if units == 0 and worst < 1e-6 and longs <= 1 else 1


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "--compare":
        sys.exit(compare(args[1], args[2]))
    if len(args) not in (2, 4) or (len(args) == 4 and args[2] != "--ambient-pressure"):
        sys.exit(__doc__)
    run(args[0], int(args[1]), float(args[3]) if len(args) == 4 else 101325.0)
