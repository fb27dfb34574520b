// tavrolin.convert: a number or a whole array from one unit into another.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "ConversionPlan.h"
#include "EngineLock.h"
#include "Errors.h"
#include "Module.h"
#include "host/HostServices.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "units/Conversion.h"

namespace tavrolin::python {

namespace {

// Arrays at least this long are converted with the GIL released.
constexpr py::ssize_t RELEASE_GIL_FROM = 4096;

void checkAmbientPressure(double ambientPressure) {
    if (!(ambientPressure > 0.0) || !std::isfinite(ambientPressure))
        throw py::value_error("ambient_pressure must be a positive number of Pa");
}

ConversionPlan planConversion(const std::string& fromUnit, const std::string& toUnit, double ambientPressure,
                              double molarMass, double molarDensity) {
    checkAmbientPressure(ambientPressure);
    ResolvedUnit from = resolveUnit(fromUnit, Direction::ToInternal);
    ResolvedUnit to = resolveUnit(toUnit, Direction::FromInternal);
    checkCompatible(from, to, molarMass, molarDensity);
    return ConversionPlan(std::move(from), std::move(to), ambientPressure, molarMass, molarDensity);
}

bool isScalar(py::handle value) {
    if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) return true;
    if (py::isinstance<py::array>(value)) return false;
    return !PySequence_Check(value.ptr());
}

py::object convertArray(py::handle value, const ConversionPlan& plan) {
    using Input = py::array_t<double, py::array::c_style | py::array::forcecast>;
    Input in = Input::ensure(value);
    if (!in) {
        throw py::type_error(std::string("convert() takes a number or an array of numbers, not ") +
                             Py_TYPE(value.ptr())->tp_name);
    }
    py::array_t<double> out(std::vector<py::ssize_t>(in.shape(), in.shape() + in.ndim()));
    const double* src = in.data();
    double* dst = out.mutable_data();
    const py::ssize_t n = in.size();
    if (n >= RELEASE_GIL_FROM) {
        py::gil_scoped_release release;
        plan.applyAll(src, dst, static_cast<std::size_t>(n));
    } else {
        plan.applyAll(src, dst, static_cast<std::size_t>(n));
    }
    return out;
}

py::object convert(py::handle value, const std::string& fromUnit, const std::string& toUnit, double ambientPressure,
                   double molarMass, double molarDensity) {
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw py::type_error("convert() takes a number or an array of numbers, not a string");
    const ConversionPlan plan = planConversion(fromUnit, toUnit, ambientPressure, molarMass, molarDensity);
    if (!isScalar(value)) return convertArray(value, plan);
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return py::float_(plan.apply(v));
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
        const double internal =
            userToInternal(CString::fromUtf8(fromUnit), value, molarMass, molarDensity);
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
          "molar_mass"_a = 1.0, "molar_density"_a = 1.0);
    m.def("_library_convert", &libraryConvert, "value"_a, "from_unit"_a, "to_unit"_a, py::kw_only(),
          "ambient_pressure"_a = 101325.0, "molar_mass"_a = 1.0, "molar_density"_a = 1.0,
          "The library's userToInternal and internalToUser, one value at a time (for checking convert).");
}

}  // namespace tavrolin::python
