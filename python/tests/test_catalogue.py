"""tavrolin.units, tavrolin.unit and tavrolin.quantities."""

import pytest

import tavrolin
from tavrolin import UnitBasis


def test_units_is_the_whole_catalogue_in_order():
    rows = tavrolin.units()
    assert len(rows) == 590
    assert [r.name for r in rows[:4]] == ["C", "F", "K", "R"]
    assert rows[-1].name == "BRL/year"
    assert all(isinstance(r, tavrolin.Unit) and r.factor > 0 for r in rows)
    assert sum(r.offset != 0 for r in rows) == 8
    counts = {basis: sum(r.basis == basis for r in rows) for basis in UnitBasis}
    assert counts == {UnitBasis.NONE: 0, UnitBasis.MASS: 36, UnitBasis.MOLE: 429, UnitBasis.VOLUME: 40,
                      UnitBasis.PER_MASS: 57, UnitBasis.PER_VOLUME: 28}


@pytest.mark.parametrize("name, found", [
    ("KG", "kg"), ("kCaL/kG", "kcal/Kg"), ("PA", "pa"), ("psig", "psig"), ("BRL/month", "BRL/month"),
])
def test_unit_is_found_without_regard_to_letter_case(name, found):
    assert tavrolin.unit(name).name == found


def test_unit_rows_hold_the_catalogue_values():
    assert tavrolin.unit("F")[2:] == (UnitBasis.MOLE, 0.5555555555555556, 255.37222222222223, False)
    assert tavrolin.unit("psig")[2:] == (UnitBasis.MOLE, 6894.7573, 101325.0, True)
    gauge = [u for u in tavrolin.units() if u.gauge]
    assert gauge and all(u.quantity == "Pressure" and u.offset == 101325.0 for u in gauge)
    assert tavrolin.unit("psia").offset == 0.0
    # Of a name that occurs twice the earlier row is found.
    assert tavrolin.unit("1/ft").factor == 3.2808399
    assert tavrolin.unit("1/in").factor == 39.370079
    assert [r.factor for r in tavrolin.units() if r.name == "1/ft"] == [3.2808399, 3.280839895013123]


@pytest.mark.parametrize("name, basis", [
    ("J/kg", UnitBasis.PER_MASS), ("USD/lb", UnitBasis.PER_MASS), ("USD/gal", UnitBasis.PER_VOLUME),
    ("kg/Cubic m", UnitBasis.MASS), ("SCMH", UnitBasis.MASS), ("Cubic m/sqm-s", UnitBasis.VOLUME),
    ("lb/ft-h", UnitBasis.MOLE), ("kg/sqcm", UnitBasis.MOLE), ("USD", UnitBasis.MOLE),
])
def test_basis_codes(name, basis):
    assert tavrolin.unit(name).basis is basis


@pytest.mark.parametrize("name", ["", "kg ", " kg", "furlong"])
def test_unit_the_catalogue_lacks_raises(name):
    with pytest.raises(tavrolin.UnknownUnitError) as caught:
        tavrolin.unit(name)
    assert isinstance(caught.value, KeyError) and caught.value.unit == name
    assert f'"{name}"' in str(caught.value)


def test_quantities_name_the_groups_of_units():
    names = tavrolin.quantities()
    assert {"Temperature", "Pressure", "MassFlowRate", "Currency"} <= set(names)
    assert len(set(names)) == len(names)
    assert {u.quantity for u in tavrolin.units()} == set(names)
    assert sum(len(tavrolin.units(q)) for q in names) == 590


def test_units_of_one_quantity():
    pressures = tavrolin.units("pressure")
    assert [u.name for u in pressures[:3]] == ["atm", "bar", "pa"] and len(pressures) == 19
    assert all(u.quantity == "Pressure" for u in pressures)
    with pytest.raises(ValueError, match="quantities"):
        tavrolin.units("Pressures")


def test_a_misspelt_unit_comes_with_suggestions():
    with pytest.raises(tavrolin.UnknownUnitError) as caught:
        tavrolin.unit("psgi")
    assert "psig" in caught.value.suggestions
