// The module's exceptions: instances of the classes that tavrolin._errors
// defines, so that they carry their attributes and read well in Python.
#include "Errors.h"

#include <pybind11/stl.h>

#include "Text.h"
#include "tavrolin/Database.h"

namespace tavrolin::python {

namespace {

py::object errorClass(const char* name) { return py::module_::import("tavrolin._errors").attr(name); }

[[noreturn]] void raise(const py::object& exception) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

}  // namespace

void raiseUnknownUnit(const std::string& message, const std::string& unit, const std::vector<std::string>& suggestions) {
    using namespace py::literals;
    raise(errorClass("UnknownUnitError")(shownText(message), "unit"_a = text(unit), "suggestions"_a = texts(suggestions)));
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

void raiseProjectError(const std::string& message, int status, py::object summary) {
    using namespace py::literals;
    raise(errorClass("ProjectError")(shownText(message), "status"_a = status, "summary"_a = std::move(summary)));
}

std::string describeDatabaseError(const std::exception& error) {
    if (const auto* dao = dynamic_cast<const CDaoException*>(&error); dao && dao->m_pErrorInfo)
        return dao->m_pErrorInfo->m_strDescription.toUtf8();
    return error.what();
}

}  // namespace tavrolin::python
