// _tavrolin_reference: the library's own userToInternal and internalToUser,
// one value at a time with a host object holding the ambient pressure, which
// the Python module's tests check tavrolin.convert against. A module of the
// tests only: it reaches the unit engine, which the module does not.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/HostServices.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "units/Conversion.h"

namespace py = pybind11;

namespace {

[[noreturn]] void raise(const char* name, const std::string& message, py::dict keywords) {
    py::object error = py::module_::import("tavrolin._errors").attr(name)(message, **keywords);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

double libraryConvert(double value, const std::string& fromUnit, const std::string& toUnit, double ambientPressure,
                      double molarMass, double molarDensity) {
    using namespace py::literals;
    // The library's functions take any pressure; this reference refuses what
    // convert() refuses, as the job library's conversions rule it.
    if (!(ambientPressure > 0.0) || !std::isfinite(ambientPressure))
        raise("InvalidArgumentError", "ambient_pressure must be a positive number of Pa",
              py::dict("parameter"_a = "ambient_pressure"));
    std::optional<std::string> message;
    double result = 0.0;
    {
        tavrolin::CHostApp host;
        if (tavrolin::hostApp() != &host) throw std::runtime_error("another host application object is current");
        host.m_atmosphericPressure = ambientPressure;
        tavrolin::MessageHandler previous = tavrolin::setMessageHandler(
            [&](const tavrolin::CString& text, unsigned, unsigned) {
                if (!message) message = text.toUtf8();
                return tavrolin::IDOK;
            });
        const double internal = tavrolin::userToInternal(tavrolin::CString::fromUtf8(fromUnit), value, molarMass, molarDensity);
        result = tavrolin::internalToUser(tavrolin::CString::fromUtf8(toUnit), internal, molarMass, molarDensity);
        tavrolin::setMessageHandler(std::move(previous));
    }
    if (message) raise("UnknownUnitError", *message, py::dict("system_message"_a = *message));
    return result;
}

}  // namespace

PYBIND11_MODULE(_tavrolin_reference, m) {
    using namespace py::literals;
    m.def("library_convert", &libraryConvert, "value"_a, "from_unit"_a, "to_unit"_a, py::kw_only(),
          "ambient_pressure"_a = 101325.0, "molar_mass"_a = 1.0, "molar_density"_a = 1.0,
          "The library's userToInternal and internalToUser, one value at a time.");
}
