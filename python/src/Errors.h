// Raising the module's own exceptions (the classes of tavrolin._errors) from C++.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace tavrolin::python {

namespace py = pybind11;

// Each sets the Python error to a new instance of its class and throws
// py::error_already_set, so that pybind11 hands the exception on as it is.
[[noreturn]] void raiseUnknownUnit(const std::string& message, const std::string& unit,
                                   const std::vector<std::string>& suggestions);
[[noreturn]] void raiseIncompatibleUnits(const std::string& message, const std::string& fromUnit,
                                         const std::string& toUnit, const std::string& fromQuantity,
                                         const std::string& toQuantity);
[[noreturn]] void raiseUnknownUomSet(const std::string& message, std::int32_t setId);
[[noreturn]] void raiseProjectError(const std::string& message, int status, py::object summary);

// A one-line description of a database error, as the command gives it.
std::string describeDatabaseError(const std::exception& error);

}  // namespace tavrolin::python
