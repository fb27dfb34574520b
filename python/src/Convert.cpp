// tavrolin.convert: a number or a whole array from one unit into another,
// by the job library's conversions, which follow the rule of `tavrolin value`.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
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

void checkAmbientPressure(double ambientPressure) {
    if (!(ambientPressure > 0.0) || !std::isfinite(ambientPressure))
        throw py::value_error("ambient_pressure must be a positive number of Pa");
}

std::optional<double> parameter(const py::handle& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    if (!PyFloat_Check(value.ptr()) && !PyLong_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be a number, not " + Py_TYPE(value.ptr())->tp_name);
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

std::string unitName(const py::handle& unit, const char* name) {
    if (!PyUnicode_Check(unit.ptr()))
        throw py::type_error(std::string(name) + " must be a str, not " + Py_TYPE(unit.ptr())->tp_name);
    return unit.cast<std::string>();
}

// The job library's errors as the module's own exceptions.
[[noreturn]] void raiseFor(const UnknownUnitError& e) {
    std::string message = e.systemMessage();
    const std::vector<std::string>& near = e.suggestions();
    for (std::size_t i = 0; i < near.size(); ++i)
        message += (i == 0 ? "; did you mean \"" : i + 1 == near.size() ? " or \"" : ", \"") + near[i] + "\"";
    if (!near.empty()) message += "?";
    raiseUnknownUnit(message, e.unit(), near);
}

UnitConversion planned(const std::string& from, const std::string& to, const ConversionOptions& options) {
    checkAmbientPressure(options.ambientPressure);
    try {
        return UnitConversion(from, to, options);
    } catch (const UnknownUnitError& e) {
        raiseFor(e);
    } catch (const IncompatibleUnitsError& e) {
        raiseIncompatibleUnits(e.what(), from, to, e.fromQuantity(), e.toQuantity());
    } catch (const ConversionArgumentError& e) {
        if (e.pair().empty()) throw py::value_error(e.what());
        std::string needs = e.needsMolarMass() ? "molar_mass (kg/kmole, above 0)" : "";
        if (e.needsMolarDensity())
            needs += std::string(needs.empty() ? "" : " and ") + "molar_density (kmole/Cubic m, above 0)";
        throw py::value_error("converting " + e.pair() + " needs " + needs);
    }
}

// Real numbers only: bool, int, float and their NumPy kinds. Strings,
// dates and durations are numbers to NumPy's casts, not to a conversion.
bool isRealScalar(py::handle value) {
    if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) return true;
    // NumPy's scalar kinds, looked up once and kept for the process.
    static const py::handle numpy = py::module_::import("numpy").release();
    static const py::handle real = py::make_tuple(numpy.attr("floating"), numpy.attr("integer"), numpy.attr("bool_")).release();
    static const py::handle duration = py::object(numpy.attr("timedelta64")).release();
    return PyObject_IsInstance(value.ptr(), real.ptr()) == 1 && PyObject_IsInstance(value.ptr(), duration.ptr()) != 1;
}

py::object convertArray(py::handle value, const UnitConversion& conversion) {
    py::array given = py::array::ensure(value);
    const char kind = given ? given.dtype().kind() : '?';
    if (!given || !(kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'))
        throw py::type_error(std::string("value must be a number or an array of real numbers, not ") +
                             (given && value.ptr() != given.ptr() ? std::string("a sequence of ") : std::string()) +
                             (given ? py::str(given.dtype()).cast<std::string>() : Py_TYPE(value.ptr())->tp_name));
    using Input = py::array_t<double, py::array::c_style | py::array::forcecast>;
    Input in = Input::ensure(given);
    if (!in) throw py::error_already_set();
    py::array_t<double> out(std::vector<py::ssize_t>(in.shape(), in.shape() + in.ndim()));
    const double* src = in.data();
    double* dst = out.mutable_data();
    const auto n = static_cast<std::size_t>(in.size());
    if (in.size() >= RELEASE_GIL_FROM) {
        py::gil_scoped_release release;
        conversion.apply(src, dst, n);
    } else {
        conversion.apply(src, dst, n);
    }
    // As NumPy does on overflow: infinities, with a warning.
    std::size_t overflowed = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(src[i]) && !std::isfinite(dst[i])) ++overflowed;
    if (overflowed > 0)
        PyErr_WarnEx(PyExc_RuntimeWarning, "overflow in convert: some results are not finite numbers", 1);
    return out;
}

py::object convert(py::handle value, py::handle fromUnit, py::handle toUnit, py::handle ambientPressure,
                   py::handle molarMass, py::handle molarDensity) {
    ConversionOptions options;
    options.ambientPressure = parameter(ambientPressure, "ambient_pressure").value_or(0.0);
    options.molarMass = parameter(molarMass, "molar_mass");
    options.molarDensity = parameter(molarDensity, "molar_density");
    const std::string from = unitName(fromUnit, "from_unit"), to = unitName(toUnit, "to_unit");
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw py::type_error("value must be a number or an array of real numbers, not a string");
    if (!isRealScalar(value)) {
        if (value.is_none() || PyDict_Check(value.ptr()))
            throw py::type_error(std::string("value must be a number or an array of real numbers, not ") +
                                 Py_TYPE(value.ptr())->tp_name);
        return convertArray(value, planned(from, to, options));
    }
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // The no-value mark is never converted, whatever the units (as `value`).
    if (v == NO_VALUE) return py::float_(v);
    const UnitConversion conversion = planned(from, to, options);
    try {
        return py::float_(conversion(v));
    } catch (const ResultNotFiniteError&) {
        throw py::value_error(py::str("{!r} {} is not a finite number in {}").format(v, from, to).cast<std::string>());
    }
}

// The library's own two functions, called one value at a time with a host
// object holding the ambient pressure: what convert() is checked against.
double libraryConvert(double value, const std::string& fromUnit, const std::string& toUnit, double ambientPressure,
                      double molarMass, double molarDensity) {
    checkAmbientPressure(ambientPressure);
    std::optional<std::string> message;
    double result = 0.0;
    {
        EngineLock engine;
        CHostApp host;
        if (hostApp() != &host) throw std::runtime_error("another host application object is current");
        host.m_atmosphericPressure = ambientPressure;
        MessageHandler previous = setMessageHandler([&](const CString& text, unsigned, unsigned) {
            if (!message) message = text.toUtf8();
            return IDOK;
        });
        const double internal = userToInternal(CString::fromUtf8(fromUnit), value, molarMass, molarDensity);
        result = internalToUser(CString::fromUtf8(toUnit), internal, molarMass, molarDensity);
        setMessageHandler(std::move(previous));
    }
    if (message) raiseUnknownUnit(*message, "", {});
    return result;
}

}  // namespace

void addConvert(py::module_& m) {
    using namespace py::literals;
    m.def("convert", &convert, "value"_a, "from_unit"_a, "to_unit"_a, py::kw_only(), "ambient_pressure"_a = 101325.0,
          "molar_mass"_a = py::none(), "molar_density"_a = py::none());
    m.def("_library_convert", &libraryConvert, "value"_a, "from_unit"_a, "to_unit"_a, py::kw_only(),
          "ambient_pressure"_a = 101325.0, "molar_mass"_a = 1.0, "molar_density"_a = 1.0,
          "The library's userToInternal and internalToUser, one value at a time (for checking convert).");
}

}  // namespace tavrolin::python
