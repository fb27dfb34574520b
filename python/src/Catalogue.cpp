// tavrolin.units, tavrolin.unit and tavrolin.quantities: the unit catalogue
// as rows of (name, quantity, basis, factor, offset, gauge).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "Errors.h"
#include "Module.h"
#include "tavrolin/Units.h"

namespace tavrolin::python {

namespace {

// Python gets a plain tuple, so the order of these six values is what callers unpack by. Both
// units and unit build their rows here, which keeps the two in step.
py::tuple rowTuple(const UnitInfo& row) {
    return py::make_tuple(row.name, row.quantity, row.basis, row.factor, row.offset, row.gauge);
}

py::list quantities() {
    py::list names;
    for (const std::string& name : quantityNames()) names.append(name);
    return names;
}

py::list units(const std::optional<std::string>& quantity) {
    std::vector<UnitInfo> rows;
    try {
        // No quantity takes the overload without an argument. Any given name goes to the other
        // one, whose UnknownQuantityError is turned into the Python exception below.
        rows = quantity ? catalogueUnits(*quantity) : catalogueUnits();
    } catch (const UnknownQuantityError& e) {
        using namespace py::literals;
        py::object error = py::module_::import("tavrolin._errors")
                               .attr("UnknownQuantityError")(inPythonWords(e.fault()) + " (tavrolin.quantities() lists them)",
                                                             "value"_a = e.quantity(), "suggestions"_a = e.suggestions());
        // The instance must be set as Python's current error first, because error_already_set
        // picks up whatever error is pending when it is constructed.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
    py::list out;
    for (const UnitInfo& row : rows) out.append(rowTuple(row));
    return out;
}

py::tuple unit(const std::string& name) {
    const std::optional<UnitInfo> row = findCatalogueUnit(name);
    if (!row) {
        // In the words every host gives a unit the catalogue lacks.
        const UnknownUnitError e(name, unitSuggestions(name));
        // This call throws and never returns, so row holds a value when it is dereferenced below.
        raiseUnknownUnit(inPythonWords(e.fault()), name, e.suggestions());
    }
    return rowTuple(*row);
}

}  // namespace

void addCatalogue(py::module_& m) {
    using namespace py::literals;
    // None arrives as an empty optional through the casters of pybind11/stl.h.
    m.def("units", &units, "quantity"_a = py::none());
    m.def("unit", &unit, "name"_a);
    m.def("quantities", &quantities);
}

}  // namespace tavrolin::python
