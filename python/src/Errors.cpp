// The module's exceptions: instances of the classes that tavrolin._errors
// defines, so that they carry their attributes and read well in Python.
#include "Errors.h"

#include <pybind11/stl.h>

#include "Text.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/Database.h"

namespace tavrolin::python {

namespace {

// The class is fetched by name on each call. After the first import Python serves the module from
// sys.modules, so this is a lookup, not a reload. The GIL must be held.
py::object errorClass(const char* name) { return py::module_::import("tavrolin._errors").attr(name); }

// Sets the finished instance as Python's pending error, with its own type, then throws the C++
// exception that pybind11 hands back to the interpreter. Setting comes first because
// error_already_set takes over the pending error.
[[noreturn]] void raise(const py::object& exception) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

}  // namespace

// Maps a parameter of the library to the word a Python caller knows, so SetId becomes "uom_set".
// Backup and RestoreFrom both give "backup", so the result can't be mapped back. None stands for
// literal text, returned as it is.
std::string pythonName(const ErrorText::Part& part) {
    switch (part.parameter) {
        case Parameter::None: return part.text;
        case Parameter::Project: return "project";
        case Parameter::SetId: return "uom_set";
        case Parameter::UomDb: return "uom_db";
        case Parameter::AmbientPressure: return "ambient_pressure";
        case Parameter::DryRun: return "dry_run";
        case Parameter::Backup: return "backup";
        case Parameter::AllowInternal: return "allow_internal";
        case Parameter::BusyTimeout: return "busy_timeout";
        case Parameter::Source: return "source";
        case Parameter::Destination: return "destination";
        case Parameter::RestoreFrom: return "backup";
        case Parameter::CopyTo: return "to";
        case Parameter::MolarMass: return "molar_mass";
        case Parameter::MolarDensity: return "molar_density";
        case Parameter::Quantity: return "quantity";
        case Parameter::UnitList: return "tavrolin.units()";
        case Parameter::UomSetList: return "tavrolin.uom_sets()";
        case Parameter::UomSetDelete: return "";
    }
    // Reached only by a value that matches no case. The switch has no default, so a compiler can
    // warn when a new enumerator lacks a name.
    return part.text;
}

// Hands pythonName to render as the callback that words the parts, so messages and the "parameter"
// attributes use the same names.
std::string inPythonWords(const ErrorText& text) { return render(text, &pythonName); }

void raiseUnknownUnit(const std::string& message, const std::string& unit, const std::vector<std::string>& suggestions,
                      const std::string& systemMessage) {
    using namespace py::literals;
    // The system message skips the helpers of Text.h and goes through pybind11's string cast,
    // which decodes strictly, so it must be valid UTF-8.
    raise(errorClass("UnknownUnitError")(shownText(message), "unit"_a = text(unit), "suggestions"_a = texts(suggestions),
                                         "system_message"_a = systemMessage));
}

void raiseIncompatibleUnits(const std::string& message, const std::string& fromUnit, const std::string& toUnit,
                            const std::string& fromQuantity, const std::string& toQuantity) {
    using namespace py::literals;
    raise(errorClass("IncompatibleUnitsError")(shownText(message), "from_unit"_a = text(fromUnit), "to_unit"_a = text(toUnit),
                                               "from_quantity"_a = fromQuantity, "to_quantity"_a = toQuantity));
}

void raiseUnknownUomSet(const std::string& message, std::int32_t setId) {
    using namespace py::literals;
    raise(errorClass("UnknownUomSetError")(shownText(message), "set_id"_a = setId));
}

// The summary is taken by value and moved into the exception, where Python code reads it as an
// attribute.
void raiseProjectError(const std::string& message, const char* kind, py::object summary) {
    using namespace py::literals;
    raise(errorClass("ProjectError")(shownText(message), "kind"_a = kind, "summary"_a = std::move(summary)));
}

void raiseInvalidArgument(const std::string& message, const std::string& parameter, const std::string& value) {
    using namespace py::literals;
    raise(errorClass("InvalidArgumentError")(shownText(message), "parameter"_a = parameter, "value"_a = text(value)));
}

void raiseArgumentType(const std::string& message, const std::string& parameter) {
    using namespace py::literals;
    raise(errorClass("ArgumentTypeError")(shownText(message), "parameter"_a = parameter));
}

// Words the message from the type's name: "busy_timeout", "a number" and True give "busy_timeout
// must be a number, not bool".
void raiseWrongType(const char* parameter, const char* wanted, py::handle given) {
    raiseArgumentType(std::string(parameter) + " must be " + wanted + ", not " + Py_TYPE(given.ptr())->tp_name,
                      parameter);
}

void raiseNotFound(const std::string& message, const std::string& filename) {
    using namespace py::literals;
    raise(errorClass("NotFoundError")(shownText(message), "filename"_a = text(filename)));
}

void raiseExists(const std::string& message, const std::string& existing) {
    using namespace py::literals;
    raise(errorClass("ExistsError")(shownText(message), "existing"_a = text(existing)));
}

// Builds the exception without raising it; raiseFault is the variant that throws. Which extra
// arguments count depends on the kind: missing is used only for NotFound, setId only for
// UnknownUomSet, and summary only in the default case.
py::object faultError(const Fault& fault, const std::string& missing, std::int32_t setId, py::object summary) {
    using namespace py::literals;
    const std::string message = inPythonWords(fault);
    switch (fault.kind) {
        case JobFailure::NotFound: return errorClass("NotFoundError")(shownText(message), "filename"_a = text(missing));
        case JobFailure::UnknownUomSet: return errorClass("UnknownUomSetError")(shownText(message), "set_id"_a = setId);
        case JobFailure::InvalidRequest:
            // The bare enumerator is wrapped in a Part without text so that pythonName can name
            // it.
            return errorClass("InvalidArgumentError")(shownText(message), "parameter"_a = pythonName({fault.parameter, {}}),
                                                      "value"_a = text(fault.value));
        case JobFailure::Exists: return errorClass("ExistsError")(shownText(message), "existing"_a = text(fault.existing));
        default:
            // All other kinds share ProjectError, and callers tell them apart by the kind
            // attribute.
            return errorClass("ProjectError")(shownText(message), "kind"_a = failureName(fault.kind), "summary"_a = std::move(summary));
    }
}

void raiseFault(const Fault& fault, const std::string& missing, std::int32_t setId, py::object summary) {
    raise(faultError(fault, missing, setId, std::move(summary)));
}

// Prefers the description carried by a CDaoException and falls back to what() for other
// exceptions, or when no error info is attached. Casting a pointer gives null on a mismatch
// instead of throwing.
std::string describeDatabaseError(const std::exception& error) {
    if (const auto* dao = dynamic_cast<const CDaoException*>(&error); dao && dao->m_pErrorInfo)
        return dao->m_pErrorInfo->m_strDescription.toUtf8();
    return error.what();
}

}  // namespace tavrolin::python
