// tavrolin.convert: a number or a whole array from one unit into another,
// by the job library's conversions, which follow the rule of `tavrolin value`.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Errors.h"
#include "Module.h"
#include "tavrolin/Units.h"

namespace tavrolin::python {

namespace {

// Arrays at least this long are converted with the GIL released.
constexpr py::ssize_t RELEASE_GIL_FROM = 4096;

constexpr double STANDARD_ATMOSPHERE = 101325.0;

std::optional<double> parameter(const py::handle& value, const char* name) {
    if (!value.ptr() || value.is_none()) return std::nullopt;
    if (!PyFloat_Check(value.ptr()) && !PyLong_Check(value.ptr())) raiseWrongType(name, "a number", value);
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// The unit name's UTF-8, owned by the str object.
std::string_view unitName(const py::handle& unit, const char* name) {
    if (!PyUnicode_Check(unit.ptr())) raiseWrongType(name, "a str", unit);
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(unit.ptr(), &size);
    if (text == nullptr) throw py::error_already_set();
    return {text, static_cast<std::size_t>(size)};
}

// The job library's errors as the module's own exceptions, in Python's words.
UnitConversion plan(std::string_view from, std::string_view to, const ConversionOptions& options) {
    try {
        return UnitConversion(from, to, options);
    } catch (const UnknownUnitError& e) {
        raiseUnknownUnit(inPythonWords(e.fault()), e.unit(), e.suggestions(), e.systemMessage());
    } catch (const IncompatibleUnitsError& e) {
        raiseIncompatibleUnits(inPythonWords(e.fault()), std::string(from), std::string(to), e.fromQuantity(),
                               e.toQuantity());
    } catch (const ConversionArgumentError& e) {
        raiseInvalidArgument(inPythonWords(e.fault()), pythonName({e.fault().parameter, {}}), e.fault().value);
    }
}

// The last conversion planned on this thread: a script that converts value
// after value between the same two units looks them up once.
struct LastPlan {
    // Copies rather than views, because the str objects behind the caller's views may be gone by
    // the next call.
    std::string from, to;
    ConversionOptions options;
    // Empty before the first plan and after one that failed; holds() then answers false whatever
    // the names.
    std::optional<UnitConversion> conversion;

    bool holds(std::string_view f, std::string_view t, const ConversionOptions& o) const {
        // The names are compared byte for byte, so another spelling of the same unit is planned
        // anew. A NaN among the options equals nothing, itself included, and so is never taken as
        // a match.
        return conversion && from == f && to == t && options.ambientPressure == o.ambientPressure &&
               options.molarMass == o.molarMass && options.molarDensity == o.molarDensity;
    }
};

const UnitConversion& planned(std::string_view from, std::string_view to, const ConversionOptions& options) {
    // One per thread, so a conversion running with the GIL released is not replaced by another
    // thread's call. The reference returned is good until this thread next plans a different
    // conversion.
    thread_local LastPlan last;
    if (!last.holds(from, to, options)) {
        // Emptied first, so that a plan() that throws leaves nothing to match and the next call
        // plans again. The names and options are stored only once the new conversion exists.
        last.conversion.reset();
        last.conversion.emplace(plan(from, to, options));
        last.from = from;
        last.to = to;
        last.options = options;
    }
    return *last.conversion;
}

// Real numbers only: bool, int, float and their NumPy kinds. Strings,
// dates and durations are numbers to NumPy's casts, not to a conversion.
bool isRealScalar(py::handle value) {
    // Plain Python numbers are settled here, before NumPy is imported.
    if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) return true;
    // NumPy's scalar kinds, looked up once and kept for the process.
    static const py::handle numpy = py::module_::import("numpy").release();
    // release() gives up ownership without dropping the reference, so no static destructor touches
    // a Python object after the interpreter has shut down.
    static const py::handle real = py::make_tuple(numpy.attr("floating"), numpy.attr("integer"), numpy.attr("bool_")).release();
    static const py::handle duration = py::object(numpy.attr("timedelta64")).release();
    // timedelta64 derives from NumPy's signed integers and would pass the first test, so it is
    // excluded by name.
    return PyObject_IsInstance(value.ptr(), real.ptr()) == 1 && PyObject_IsInstance(value.ptr(), duration.ptr()) != 1;
}

py::object convertArray(py::handle value, const UnitConversion& conversion) {
    py::array given = py::array::ensure(value);
    const char kind = given ? given.dtype().kind() : '?';
    if (!given || !(kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'))
        raiseArgumentType(std::string("value must be a number or an array of real numbers, not ") +
                              (given && value.ptr() != given.ptr() ? std::string("a sequence of ") : std::string()) +
                              (given ? py::str(given.dtype()).cast<std::string>() : Py_TYPE(value.ptr())->tp_name),
                          "value");
    using Input = py::array_t<double, py::array::c_style | py::array::forcecast>;
    Input in = Input::ensure(given);
    if (!in) throw py::error_already_set();
    py::array_t<double> out(std::vector<py::ssize_t>(in.shape(), in.shape() + in.ndim()));
    const double* src = in.data();
    double* dst = out.mutable_data();
    const auto n = static_cast<std::size_t>(in.size());
    std::size_t overflowed = 0;
    if (in.size() >= RELEASE_GIL_FROM) {
        py::gil_scoped_release release;
        overflowed = conversion.applyCountingOverflows(src, dst, n);
    } else {
        overflowed = conversion.applyCountingOverflows(src, dst, n);
    }
    // As NumPy does on overflow: infinities, with a warning.
    if (overflowed > 0)
        PyErr_WarnEx(PyExc_RuntimeWarning, "overflow in convert: some results are not finite numbers", 1);
    return out;
}

py::object convert(py::handle value, py::handle fromUnit, py::handle toUnit, py::handle ambientPressure,
                   py::handle molarMass, py::handle molarDensity) {
    ConversionOptions options;
    // Left out: the standard atmosphere; None: no pressure, which is refused.
    options.ambientPressure =
        ambientPressure.ptr() ? parameter(ambientPressure, "ambient_pressure").value_or(0.0) : STANDARD_ATMOSPHERE;
    options.molarMass = parameter(molarMass, "molar_mass");
    options.molarDensity = parameter(molarDensity, "molar_density");
    const std::string_view from = unitName(fromUnit, "from_unit"), to = unitName(toUnit, "to_unit");
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        raiseArgumentType("value must be a number or an array of real numbers, not a string", "value");
    if (!isRealScalar(value)) {
        if (value.is_none() || PyDict_Check(value.ptr())) raiseWrongType("value", "a number or an array of real numbers", value);
        return convertArray(value, planned(from, to, options));
    }
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // The no-value mark is never converted, whatever the units (as `value`).
    if (v == NO_VALUE_MARK) return py::float_(v);
    const UnitConversion& conversion = planned(from, to, options);
    try {
        return py::float_(conversion(v));
    } catch (const ResultNotFiniteError&) {
        py::object error = py::module_::import("tavrolin._errors")
                               .attr("ResultNotFiniteError")(py::str("{!r} {} is not a finite number in {}")
                                                                 .format(v, py::reinterpret_borrow<py::object>(fromUnit),
                                                                         py::reinterpret_borrow<py::object>(toUnit)));
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
}

// The parameters of convert(), in order; the first three may be positional.
constexpr const char* KEYWORDS[] = {"value", "from_unit", "to_unit", "ambient_pressure", "molar_mass", "molar_density"};
constexpr Py_ssize_t KEYWORD_COUNT = 6;
constexpr Py_ssize_t POSITIONAL = 3;

[[noreturn]] void raiseUnknownKeyword(std::string_view given) {
    using namespace py::literals;
    // The keywords near it as the module's other functions find them.
    py::list keywords;
    for (const char* name : KEYWORDS) keywords.append(name);
    std::vector<std::string> near;
    for (const py::handle name : py::module_::import("difflib").attr("get_close_matches")(
             std::string(given), keywords, "n"_a = 3, "cutoff"_a = 0.6))
        near.push_back(name.cast<std::string>());
    std::string message = "convert() has no parameter '" + std::string(given) + "'";
    for (std::size_t i = 0; i < near.size(); ++i)
        message += (i == 0 ? "; did you mean '" : i + 1 == near.size() ? "' or '" : "', '") + near[i];
    if (!near.empty()) message += "'?";
    py::object error = py::module_::import("tavrolin._errors")
                           .attr("ArgumentTypeError")(message, "parameter"_a = std::string(given), "suggestions"_a = near);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// convert() as a built-in function of the module called by the vectorcall
// protocol: arguments are taken as they come, with no tuple or dict built,
// so that a scalar call costs little more than the conversion; a misspelt
// keyword is named with the ones near it.
PyObject* convertEntry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        PyObject* slots[KEYWORD_COUNT] = {};
        if (nargs > POSITIONAL)
            raiseArgumentType("convert() takes 3 positional arguments but " + std::to_string(nargs) + " were given", "");
        for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
        const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            Py_ssize_t size = 0;
            const char* name = PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(kwnames, k), &size);
            if (name == nullptr) throw py::error_already_set();
            const std::string_view given(name, static_cast<std::size_t>(size));
            Py_ssize_t j = 0;
            while (j < KEYWORD_COUNT && given != KEYWORDS[j]) ++j;
            if (j == KEYWORD_COUNT) raiseUnknownKeyword(given);
            if (slots[j] != nullptr)
                raiseArgumentType("convert() got multiple values for argument '" + std::string(given) + "'",
                                  std::string(given));
            slots[j] = args[nargs + k];
        }
        for (Py_ssize_t j = 0; j < POSITIONAL; ++j)
            if (slots[j] == nullptr)
                raiseArgumentType(std::string("convert() missing required argument '") + KEYWORDS[j] + "'", KEYWORDS[j]);
        return convert(slots[0], slots[1], slots[2], slots[3], slots[4], slots[5]).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

}  // namespace

// The signature line first, in CPython's form for built-in functions, so that
// help() and inspect.signature show it as written.
constexpr const char* CONVERT_DOC = R"doc(convert(value, from_unit, to_unit, *, ambient_pressure=101325.0, molar_mass=None, molar_density=None)
--

Convert ``value`` from ``from_unit`` into ``to_unit``.

``value`` is a number (the answer is a float) or a NumPy array or other
sequence of numbers (the answer is a float64 array of the same shape,
converted in one call). The value goes into internal units and out into
``to_unit``; ``NO_VALUE`` (1e35) comes back unchanged and NaN stays NaN.

``ambient_pressure`` (Pa) is what gauge pressures ("psig", "bar(g)", ...)
are referred to. ``molar_mass`` (kg/kmole) and ``molar_density``
(kmole/Cubic m) put mass- and volume-based units on a molar footing, so
that for example "kg" converts into "kmole"; the rule is that of
``tavrolin value``: such a conversion needs the parameter given. "SCMH"
is a molar flow: into "kmole/h" it needs no molar mass.

``value`` must be real: bool, int, float, or a NumPy array (or sequence)
of booleans, integers or floats; anything else raises ``TypeError``. A
number whose result overflows raises ``ValueError``; in an array it
becomes an infinity, with a ``RuntimeWarning``, as NumPy does.

Raises ``UnknownUnitError`` for a unit the catalogue lacks (the system's
message with the near names), ``IncompatibleUnitsError`` for units of
different quantities, and ``ValueError`` for an ambient pressure that is
not a positive number or for forms of one quantity that the basis step
joins ("kg/h" and "kmole/h") without the molar mass or density above 0
it takes.)doc";

void addConvert(py::module_& m) {
    using namespace py::literals;
    // Called straight from the package, with no Python wrapper in between;
    // help() and inspect.signature() read its signature from the first line
    // of its documentation.
    static PyMethodDef convertMethod = {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&convertEntry)),
                                        METH_FASTCALL | METH_KEYWORDS, CONVERT_DOC};
    PyObject* function = PyCFunction_NewEx(&convertMethod, nullptr, m.attr("__name__").ptr());
    if (function == nullptr) throw py::error_already_set();
    m.attr("convert") = py::reinterpret_steal<py::object>(function);
}

}  // namespace tavrolin::python
