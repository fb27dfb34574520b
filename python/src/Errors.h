// Raising the module's own exceptions (the classes of tavrolin._errors) from
// C++, and the library's messages in Python's words.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tavrolin/Errors.h"

namespace tavrolin::python {

namespace py = pybind11;

// Python's name of a part of a message: the keyword that sets a parameter
// ("allow_internal"), or the function that tells more ("tavrolin.units()").
std::string pythonName(const ErrorText::Part& part);
std::string inPythonWords(const ErrorText& text);
inline std::string inPythonWords(const Fault& fault) { return inPythonWords(fault.text); }

// Each sets the Python error to a new instance of its class and throws
// py::error_already_set, so that pybind11 hands the exception on as it is.
[[noreturn]] void raiseUnknownUnit(const std::string& message, const std::string& unit,
                                   const std::vector<std::string>& suggestions, const std::string& systemMessage = {});
[[noreturn]] void raiseIncompatibleUnits(const std::string& message, const std::string& fromUnit,
                                         const std::string& toUnit, const std::string& fromQuantity,
                                         const std::string& toQuantity);
[[noreturn]] void raiseUnknownUomSet(const std::string& message, std::int32_t setId);
// `kind` is the failure's name (failureName).
[[noreturn]] void raiseProjectError(const std::string& message, const char* kind, py::object summary);
// A value a parameter cannot take (InvalidArgumentError, a ValueError).
[[noreturn]] void raiseInvalidArgument(const std::string& message, const std::string& parameter,
                                       const std::string& value = {});
// A parameter given a type it does not take (ArgumentTypeError, a TypeError).
[[noreturn]] void raiseArgumentType(const std::string& message, const std::string& parameter);
// "`parameter` must be TYPE, not ACTUAL".
[[noreturn]] void raiseWrongType(const char* parameter, const char* wanted, py::handle given);
[[noreturn]] void raiseNotFound(const std::string& message, const std::string& filename);
[[noreturn]] void raiseExists(const std::string& message, const std::string& existing);

// A refusal or failure of a job as the module's exceptions: NotFound as
// NotFoundError naming `missing`, UnknownUomSet as UnknownUomSetError,
// InvalidRequest as InvalidArgumentError, Exists as ExistsError, the rest as
// ProjectError with `summary`.
[[noreturn]] void raiseFault(const Fault& fault, const std::string& missing, std::int32_t setId,
                             py::object summary = py::none());
// The exception raiseFault raises, made and not raised.
py::object faultError(const Fault& fault, const std::string& missing, std::int32_t setId,
                      py::object summary = py::none());

// A one-line description of a database error, as the command gives it.
std::string describeDatabaseError(const std::exception& error);

}  // namespace tavrolin::python
