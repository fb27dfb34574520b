// Arguments in the module's own words.
#include "Arguments.h"

#include <string>

#include "Errors.h"

namespace tavrolin::python {

namespace {

// The longest wait for another program's lock that the command takes.
constexpr double MAX_BUSY_TIMEOUT_S = 24 * 3600;

}  // namespace

double number(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())))
        raiseWrongType(name, "a number", value);
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

int busyTimeoutMsOf(const py::handle& seconds) { return busyTimeoutMsOf(number(seconds, "busy_timeout")); }

int busyTimeoutMsOf(double seconds) {
    if (!(seconds >= 0) || seconds > MAX_BUSY_TIMEOUT_S) raiseInvalidArgument("busy_timeout must be 0 to 86400 seconds", "busy_timeout", std::to_string(seconds));
    return static_cast<int>(seconds * 1000.0 + 0.5);
}

}  // namespace tavrolin::python
