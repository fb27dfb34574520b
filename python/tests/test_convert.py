"""tavrolin.convert: the conversion paths on worked examples, arrays against
the library's own functions, and what it refuses."""

import math
import pathlib
import subprocess

import numpy as np
import pytest

import tavrolin
from _tavrolin_reference import library_convert

# 1. Worked examples, one per conversion path.
# (value, from, to, keyword arguments, expected)
WORKED = [
    # offsets: F into kelvin and out of kelvin into C
    (100.0, "F", "C", {}, 37.77777777777783),
    (212.0, "F", "C", {}, pytest.approx(100.0, abs=1e-12)),
    (0.0, "C", "K", {}, 273.15),
    (0.0, "F", "K", {}, 255.37222222222223),
    # gauge pressures against the ambient pressure
    (14.7, "psig", "bar(g)", {}, pytest.approx(1.0135293231, abs=1e-12)),
    (14.7, "psig", "bar", {}, pytest.approx(2.0267793231, abs=1e-12)),
    (14.7, "psig", "bar(g)", {"ambient_pressure": 100000.0}, pytest.approx(1.0135293231, abs=1e-12)),
    (14.7, "psig", "bar", {"ambient_pressure": 100000.0}, pytest.approx(2.0135293231, abs=1e-12)),
    (0.0, "PSIG", "pa", {"ambient_pressure": 90000.0}, 90000.0),
    # the basis step: mass and volume on a molar footing
    (10.0, "kg", "g", {"molar_mass": 2.0}, pytest.approx(10000.0, rel=1e-15)),
    (10.0, "kg", "kmole", {"molar_mass": 2.0}, 5.0),
    (10.0, "liter", "liter", {"molar_density": 5.0}, pytest.approx(10.0, rel=1e-15)),
    (10.0, "liter", "kmole", {"molar_density": 5.0}, pytest.approx(0.05, rel=1e-15)),
    (10.0, "kg", "kg", {"molar_mass": -2.0}, -20.0),
    (10.0, "kg", "kg", {"molar_mass": 0.0}, 10.0),
    # a plain factor, names in any letter case
    (1.0, "FT", "in", {}, pytest.approx(12.0, rel=1e-15)),
    (5.0, "USD/kg", "euro/KG", {}, 5.0),
    (3.0, "yen", "kyen", {}, 3.0),
]


@pytest.mark.parametrize("value, from_unit, to_unit, kwargs, expected", WORKED)
def test_worked_examples(value, from_unit, to_unit, kwargs, expected):
    assert tavrolin.convert(value, from_unit, to_unit, **kwargs) == expected


def test_answers_a_float_for_any_number():
    for value in (3, 3.0, np.float32(3.0), np.int64(3), True):
        result = tavrolin.convert(value, "m", "cm")
        assert type(result) is float and result == pytest.approx(100.0 * value)


# 2. Values that pass through.
def test_no_value_marker_and_nan_pass_through():
    assert tavrolin.convert(tavrolin.NO_VALUE, "F", "C") == tavrolin.NO_VALUE
    assert tavrolin.convert(1e35 * (1 + 1e-15), "m", "cm") != pytest.approx(1e35 * (1 + 1e-15))
    assert math.isnan(tavrolin.convert(math.nan, "F", "C"))
    out = tavrolin.convert(np.array([tavrolin.NO_VALUE, math.nan, 1.0]), "ft", "m")
    assert out[0] == tavrolin.NO_VALUE and math.isnan(out[1]) and out[2] == pytest.approx(0.3048)


@pytest.mark.parametrize("from_unit, to_unit", [
    ("", "C"), ("C", ""), ("Vessel-Volume", "m"), ("m", "VESSEL-volume"),
    ("Bed Volume", "m"), ("% max", "m"), ("bed volume", "Bed Volume"),
])
def test_pass_through_names_agree_with_the_library(from_unit, to_unit):
    for value in (7.5, -3.0):
        assert tavrolin.convert(value, from_unit, to_unit) == \
            library_convert(value, from_unit, to_unit)


# 3. Arrays: one call, each element as the scalar conversion gives it.
def test_array_equals_a_loop_of_scalars():
    values = np.linspace(-500.0, 500.0, 1001)
    for from_unit, to_unit, kwargs in [("F", "C", {}), ("psig", "kPa(g)", {"ambient_pressure": 95000.0}),
                                       ("lb/h", "kg/s", {"molar_mass": 18.0})]:
        array = tavrolin.convert(values, from_unit, to_unit, **kwargs)
        loop = [tavrolin.convert(float(v), from_unit, to_unit, **kwargs) for v in values]
        assert array.dtype == np.float64 and array.tolist() == loop


def test_array_keeps_its_shape_and_takes_sequences():
    grid = np.arange(12, dtype=np.int32).reshape(3, 4)
    out = tavrolin.convert(grid, "m", "cm")
    assert out.shape == (3, 4) and out[2, 3] == pytest.approx(1100.0)
    assert tavrolin.convert([1.0, 2.0], "m", "mm").tolist() == pytest.approx([1000.0, 2000.0])
    assert tavrolin.convert(np.asfortranarray(np.ones((2, 3))), "m", "cm").shape == (2, 3)
    assert tavrolin.convert(np.array([]), "m", "cm").shape == (0,)
    source = np.array([1.0, 2.0])
    tavrolin.convert(source, "m", "cm")
    assert source.tolist() == [1.0, 2.0]


def _pairs_by_quantity(limit):
    by_quantity = {}
    for u in tavrolin.units():
        by_quantity.setdefault(u.quantity, []).append(u.name)
    for names in by_quantity.values():
        for name in names:
            for other in names[:limit]:
                yield name, other


@pytest.mark.filterwarnings("ignore:overflow in convert:RuntimeWarning")
@pytest.mark.parametrize("kwargs", [
    {}, {"ambient_pressure": 100000.0, "molar_mass": 18.015, "molar_density": 55.3},
    {"molar_mass": -2.0, "molar_density": 0.0},
])
def test_array_equals_the_library_functions_over_the_catalogue(kwargs):
    values = [0.0, -0.0, 1.0, -40.0, 14.7, 1e-300, 1e300, math.inf, math.nan, tavrolin.NO_VALUE]
    for from_unit, to_unit in _pairs_by_quantity(limit=6):
        # "SCMH" is taken by its quantity (a molar flow), where the library's
        # mass code divides by the molar mass: they agree only for 1.
        if "SCMH" in (from_unit, to_unit) and kwargs:
            continue
        expected = np.array([library_convert(v, from_unit, to_unit, **kwargs) for v in values])
        got = tavrolin.convert(np.array(values), from_unit, to_unit, **kwargs)
        # bit for bit: the sign of a zero and NaN count too
        assert got.view(np.uint64).tolist() == expected.view(np.uint64).tolist(), (from_unit, to_unit)


# 4. What convert refuses.
@pytest.mark.parametrize("from_unit, to_unit, message", [
    ("furlong", "m", 'Could not convert user units to internal units.  Unit String = "furlong"'),
    ("m", "Furlong", 'Could not convert internal units to user units.  Unit String = "Furlong"'),
    (" kg", "kg", 'Could not convert user units to internal units.  Unit String = " kg"'),
    ("m", "% max", 'Could not convert internal units to user units.  Unit String = "% max"'),
])
def test_unknown_unit_raises_with_the_system_message_and_the_suggestions(from_unit, to_unit, message):
    with pytest.raises(tavrolin.UnknownUnitError) as caught:
        tavrolin.convert(1.0, from_unit, to_unit)
    assert isinstance(caught.value, KeyError)
    assert caught.value.system_message == message and caught.value.message == str(caught.value)
    assert str(caught.value).startswith(f'"{caught.value.unit}" is not in the catalogue')
    for near in caught.value.suggestions:
        assert f'"{near}"' in str(caught.value)
    assert caught.value.unit in (from_unit, to_unit)
    with pytest.raises(tavrolin.UnknownUnitError):
        tavrolin.convert(np.ones(3), from_unit, to_unit)
    with pytest.raises(tavrolin.UnknownUnitError) as library:
        library_convert(1.0, from_unit, to_unit)
    assert str(library.value) == message


@pytest.mark.parametrize("from_unit, to_unit", [("psig", "C"), ("kg", "m"), ("USD", "USD/kg"), ("J", "J/kg")])
def test_units_of_different_quantities_raise(from_unit, to_unit):
    with pytest.raises(tavrolin.IncompatibleUnitsError) as caught:
        tavrolin.convert(np.ones(2), from_unit, to_unit)
    error = caught.value
    assert isinstance(error, ValueError)
    assert (error.from_unit, error.to_unit) == (from_unit, to_unit)
    assert error.from_quantity == tavrolin.unit(from_unit).quantity != error.to_quantity
    assert from_unit in str(error) and to_unit in str(error)


@pytest.mark.parametrize("from_unit, to_unit, kwargs, expected", [
    ("kg/h", "kmole/h", {"molar_mass": 18.0}, 1.0 / 18.0),
    ("liter", "kmole", {"molar_density": 5.0}, 0.005),
    ("J/kg", "J/kmole", {"molar_mass": 2.0}, 2.0),
    ("USD/kg", "USD/kmole", {"molar_mass": 2.0}, 2.0),
])
def test_forms_the_basis_step_joins_convert(from_unit, to_unit, kwargs, expected):
    assert tavrolin.convert(1.0, from_unit, to_unit, **kwargs) == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("ambient", [0.0, -1.0, math.nan, math.inf])
def test_ambient_pressure_must_be_a_positive_number(ambient):
    with pytest.raises(ValueError, match="ambient_pressure"):
        tavrolin.convert(1.0, "psig", "bar(g)", ambient_pressure=ambient)


@pytest.mark.parametrize("value", [
    "1.5", b"1.5", None, {"a": 1}, np.array(["x"]), np.array(["2020-01-01"]), ["1.5", "2"],
    np.array(["2020-01-01"], dtype="datetime64[D]"), np.array([1], dtype="timedelta64[s]"),
    np.timedelta64(3, "s"), np.datetime64("2020-01-01"), np.array([1j]), 1j,
])
def test_values_that_are_not_real_numbers_raise_type_error_naming_the_value(value):
    with pytest.raises(TypeError, match="value"):
        tavrolin.convert(value, "F", "C")


@pytest.mark.parametrize("value", [True, 3, 2.5, np.float32(2.5), np.int64(3), np.array([True, False]),
                                   np.array([1, 2], dtype=np.uint8)])
def test_real_numbers_of_every_kind_convert(value):
    expected = np.asarray(value, dtype=np.float64) * 100.0
    assert np.array_equal(tavrolin.convert(value, "m", "cm"), expected)


@pytest.mark.parametrize("kwargs, name", [
    ({"ambient_pressure": "101325"}, "ambient_pressure"), ({"molar_mass": "18"}, "molar_mass"),
    ({"molar_density": [1.0]}, "molar_density"),
])
def test_parameters_that_are_not_numbers_raise_type_error_naming_them(kwargs, name):
    with pytest.raises(TypeError, match=name):
        tavrolin.convert(1.0, "kg", "g", **kwargs)
    with pytest.raises(TypeError, match="from_unit"):
        tavrolin.convert(1.0, 3, "g")


def test_an_overflow_is_refused_for_a_number_and_infinite_with_a_warning_for_an_array():
    with pytest.raises(ValueError, match="not a finite number"):
        tavrolin.convert(1e308, "m", "mm")
    with pytest.warns(RuntimeWarning, match="overflow"):
        out = tavrolin.convert(np.array([1e308, 1.0]), "m", "mm")
    assert math.isinf(out[0]) and out[1] == 1000.0
    assert math.isnan(tavrolin.convert(math.nan, "m", "mm"))


# 5. The rule of `tavrolin value`, the C++ API and the module: one table.
def _agreement_table():
    table = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "conversion_agreement.tsv"
    names = {"ambient": "ambient_pressure", "mass": "molar_mass", "density": "molar_density"}
    flags = {"ambient": "--ambient-pressure", "mass": "--molar-mass", "density": "--molar-density"}
    for line in table.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        value, from_unit, to_unit, options, outcome, expected = line.split("\t")
        kwargs, args = {}, []
        for option in ([] if options == "-" else options.split(",")):
            name, number = option.split("=")
            kwargs[names[name]] = float(number)
            args += [flags[name], number]
        yield value, from_unit, to_unit, kwargs, args, outcome, None if expected == "-" else float(expected)


@pytest.mark.parametrize("value, from_unit, to_unit, kwargs, args, outcome, expected", list(_agreement_table()))
def test_convert_agrees_with_the_value_command(cli, value, from_unit, to_unit, kwargs, args, outcome, expected):
    command = subprocess.run([cli, "value", value, from_unit, to_unit, "--exact", *args],
                             capture_output=True, text=True)
    errors = {"unknown": tavrolin.UnknownUnitError, "incompatible": tavrolin.IncompatibleUnitsError,
              "needs": ValueError}
    if outcome == "ok":
        got = tavrolin.convert(float(value), from_unit, to_unit, **kwargs)
        assert command.returncode == 0, command.stderr
        assert float(command.stdout) == got  # bit for bit: the command prints the shortest exact form
        assert got == pytest.approx(expected, rel=1e-9)
    else:
        with pytest.raises(errors[outcome]):
            tavrolin.convert(float(value), from_unit, to_unit, **kwargs)
        # An unknown unit and units of two quantities are both usage errors.
        assert command.returncode == 2, command.stderr
