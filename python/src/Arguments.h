// Arguments taken in the module's own words rather than the binding's: real
// numbers that are not bools, and the wait for another program's lock.
#pragma once

#include <pybind11/pybind11.h>

namespace tavrolin::python {

namespace py = pybind11;

// `value` as a double; TypeError naming `name` for anything but an int or a
// float (bool included).
double number(const py::handle& value, const char* name);

// busy_timeout in seconds (0 to a day, as the command takes it) as
// milliseconds; TypeError or ValueError otherwise.
int busyTimeoutMsOf(const py::handle& seconds);
// The same for a number the binding has taken already: ValueError outside
// that range.
int busyTimeoutMsOf(double seconds);

}  // namespace tavrolin::python
