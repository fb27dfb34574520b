// tavrolin.convert: a number or a whole array from one unit into another,
// by the job library's conversions, which follow the rule of `tavrolin value`.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "EngineLock.h"
#include "Errors.h"
#include "Module.h"
#include "host/HostServices.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/Units.h"
#include "units/Conversion.h"

namespace tavrolin::python {

namespace {

// Arrays at least this long are converted with the GIL released.
constexpr py::ssize_t RELEASE_GIL_FROM = 4096;

// Shared by plan() and libraryConvert(), so that both refuse a bad pressure in the same words.
constexpr const char* AMBIENT_PRESSURE_RULE = "ambient_pressure must be a positive number of Pa";

// None becomes an empty optional, which keeps "not given" apart from every number, 0 included.
std::optional<double> parameter(const py::handle& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    if (!PyFloat_Check(value.ptr()) && !PyLong_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be a number, not " + Py_TYPE(value.ptr())->tp_name);
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is both an ordinary value and the call's error return, so the error indicator decides.
    // An int too large for a double ends here as OverflowError.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// The unit name's UTF-8, owned by the str object.
std::string_view unitName(const py::handle& unit, const char* name) {
    if (!PyUnicode_Check(unit.ptr()))
        throw py::type_error(std::string(name) + " must be a str, not " + Py_TYPE(unit.ptr())->tp_name);
    Py_ssize_t size = 0;
    // The view returned points into the str object without a copy and is good only while that
    // object lives. The explicit size keeps a NUL inside the name from cutting it short.
    const char* text = PyUnicode_AsUTF8AndSize(unit.ptr(), &size);
    // A str with a lone surrogate has no UTF-8 form and fails here.
    if (text == nullptr) throw py::error_already_set();
    return {text, static_cast<std::size_t>(size)};
}

// The job library's errors as the module's own exceptions.
[[noreturn]] void raiseFor(const UnknownUnitError& e) {
    // The system's message comes first and stays whole; near names are only appended, and the
    // question mark only when there are any.
    std::string message = e.systemMessage();
    const std::vector<std::string>& near = e.suggestions();
    for (std::size_t i = 0; i < near.size(); ++i)
        message += (i == 0 ? "; did you mean \"" : i + 1 == near.size() ? " or \"" : ", \"") + near[i] + "\"";
    if (!near.empty()) message += "?";
    raiseUnknownUnit(message, e.unit(), near);
}

// Each handler ends in a throw, so the function either returns a conversion or leaves with a
// Python exception.
UnitConversion plan(std::string_view from, std::string_view to, const ConversionOptions& options) {
    try {
        return UnitConversion(from, to, options);
    } catch (const UnknownUnitError& e) {
        raiseFor(e);
    } catch (const IncompatibleUnitsError& e) {
        raiseIncompatibleUnits(e.what(), std::string(from), std::string(to), e.fromQuantity(), e.toQuantity());
    } catch (const ConversionArgumentError& e) {
        if (e.badAmbientPressure()) throw py::value_error(AMBIENT_PRESSURE_RULE);
        // Without a pair of units there is nothing to build a sentence from, so the library's own
        // text is used.
        if (e.pair().empty()) throw py::value_error(e.what());
        // The missing parameters are named as Python callers spell them, with units. When both are
        // needed the text reads "molar_mass (kg/kmole, above 0) and molar_density (kmole/Cubic m,
        // above 0)".
        std::string needs = e.needsMolarMass() ? "molar_mass (kg/kmole, above 0)" : "";
        if (e.needsMolarDensity())
            needs += std::string(needs.empty() ? "" : " and ") + "molar_density (kmole/Cubic m, above 0)";
        throw py::value_error("converting " + e.pair() + " needs " + needs);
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
    // A value that cannot become an array gives an empty handle here, not an exception; the '?'
    // below stands for that case and falls into the TypeError.
    py::array given = py::array::ensure(value);
    const char kind = given ? given.dtype().kind() : '?';
    // The kind is tested before the cast to double, since forcecast would also accept data such as
    // complex numbers or numeric strings. Object arrays are refused too, which includes a list
    // holding an int beyond 64 bits.
    if (!given || !(kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'))
        throw py::type_error(std::string("value must be a number or an array of real numbers, not ") +
                             (given && value.ptr() != given.ptr() ? std::string("a sequence of ") : std::string()) +
                             (given ? py::str(given.dtype()).cast<std::string>() : Py_TYPE(value.ptr())->tp_name));
    using Input = py::array_t<double, py::array::c_style | py::array::forcecast>;
    // c_style guarantees contiguous elements, which the plain pointer walk below needs; a strided
    // or transposed array is copied into that form.
    Input in = Input::ensure(given);
    if (!in) throw py::error_already_set();
    // The result has its own memory, so the caller's array is never written to. An array of no
    // dimensions has an empty shape but size 1, and comes back with no dimensions.
    py::array_t<double> out(std::vector<py::ssize_t>(in.shape(), in.shape() + in.ndim()));
    const double* src = in.data();
    double* dst = out.mutable_data();
    const auto n = static_cast<std::size_t>(in.size());
    if (in.size() >= RELEASE_GIL_FROM) {
        // The pointers and the count were taken beforehand, because no Python object may be
        // touched until this scope ends.
        py::gil_scoped_release release;
        conversion.apply(src, dst, n);
    } else {
        conversion.apply(src, dst, n);
    }
    // As NumPy does on overflow: infinities, with a warning.
    std::size_t overflowed = 0;
    // Only a finite input with a non-finite result counts: an infinity or NaN already in the input
    // is not an overflow.
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(src[i]) && !std::isfinite(dst[i])) ++overflowed;
    if (overflowed > 0)
        PyErr_WarnEx(PyExc_RuntimeWarning, "overflow in convert: some results are not finite numbers", 1);
    return out;
}

py::object convert(py::handle value, py::handle fromUnit, py::handle toUnit, py::handle ambientPressure,
                   py::handle molarMass, py::handle molarDensity) {
    ConversionOptions options;
    // None becomes 0, which is not a positive pressure, so it is treated as a bad pressure and not
    // as a request for the default.
    options.ambientPressure = parameter(ambientPressure, "ambient_pressure").value_or(0.0);
    options.molarMass = parameter(molarMass, "molar_mass");
    options.molarDensity = parameter(molarDensity, "molar_density");
    const std::string_view from = unitName(fromUnit, "from_unit"), to = unitName(toUnit, "to_unit");
    // Refused ahead of the array path, where NumPy would make an array of the text.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw py::type_error("value must be a number or an array of real numbers, not a string");
    if (!isRealScalar(value)) {
        // NumPy would wrap these as a single object element; stopping here lets the message name
        // the Python type instead of a dtype.
        if (value.is_none() || PyDict_Check(value.ptr()))
            throw py::type_error(std::string("value must be a number or an array of real numbers, not ") +
                                 Py_TYPE(value.ptr())->tp_name);
        return convertArray(value, planned(from, to, options));
    }
    // NumPy scalars that are not Python floats are converted by their own number methods here.
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // The no-value mark is never converted, whatever the units (as `value`).
    if (v == NO_VALUE) return py::float_(v);
    // Planned after the no-value test, so for a scalar 1e35 the names are checked to be str but
    // not looked up. An array is planned before its elements are seen.
    const UnitConversion& conversion = planned(from, to, options);
    try {
        return py::float_(conversion(v));
    } catch (const ResultNotFiniteError&) {
        // A single number has no neighbours to save, so an overflow is an error here, where
        // convertArray() keeps the infinity and warns.
        throw py::value_error(py::str("{!r} {} is not a finite number in {}")
                                  .format(v, py::reinterpret_borrow<py::object>(fromUnit), py::reinterpret_borrow<py::object>(toUnit))
                                  .cast<std::string>());
    }
}

// The library's own two functions, called one value at a time with a host
// object holding the ambient pressure: what convert() is checked against.
double libraryConvert(double value, const std::string& fromUnit, const std::string& toUnit, double ambientPressure,
                      double molarMass, double molarDensity) {
    // The library's functions take any pressure; this reference refuses what
    // convert() refuses, as the job library's conversions rule it.
    if (!(ambientPressure > 0.0) || !std::isfinite(ambientPressure)) throw py::value_error(AMBIENT_PRESSURE_RULE);
    // Filled by the handler below and raised only after the block, when the engine has been let
    // go.
    std::optional<std::string> message;
    double result = 0.0;
    {
        // Taken before the host object and the handler, which are both process-wide state. Being
        // declared first, it is also destroyed last, after the host.
        EngineLock engine;
        CHostApp host;
        // The pressure set below counts only if this object is the one hostApp() answers with.
        if (hostApp() != &host) throw std::runtime_error("another host application object is current");
        host.m_atmosphericPressure = ambientPressure;
        MessageHandler previous = setMessageHandler([&](const CString& text, unsigned, unsigned) {
            // The first message is kept, as a failed first conversion does not stop the second
            // from running and reporting as well. The result is then dropped by the throw below.
            if (!message) message = text.toUtf8();
            return IDOK;
        });
        const double internal = userToInternal(CString::fromUtf8(fromUnit), value, molarMass, molarDensity);
        result = internalToUser(CString::fromUtf8(toUnit), internal, molarMass, molarDensity);
        setMessageHandler(std::move(previous));
    }
    // Only the message text is known here, so the exception carries an empty unit and no
    // suggestions.
    if (message) raiseUnknownUnit(*message, "", {});
    return result;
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
    // Called straight from the package, with no Python wrapper in between.
    py::options options;
    // A generated signature would come ahead of CONVERT_DOC, and CPython reads a signature only
    // from the very start of the text.
    options.disable_function_signatures();
    // The arguments arrive as bare handles, so the binding casts nothing and convert() words its
    // own type errors.
    m.def("convert", &convert, "value"_a, "from_unit"_a, "to_unit"_a, py::kw_only(), "ambient_pressure"_a = 101325.0,
          "molar_mass"_a = py::none(), "molar_density"_a = py::none(), CONVERT_DOC);
    options.enable_function_signatures();
    // The molar defaults are 1.0 rather than None because the library takes plain doubles;
    // multiplying or dividing by 1 leaves a value as it is.
    m.def("_library_convert", &libraryConvert, "value"_a, "from_unit"_a, "to_unit"_a, py::kw_only(),
          "ambient_pressure"_a = 101325.0, "molar_mass"_a = 1.0, "molar_density"_a = 1.0,
          "The library's userToInternal and internalToUser, one value at a time (for checking convert).");
}

}  // namespace tavrolin::python
