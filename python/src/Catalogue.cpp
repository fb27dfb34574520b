// tavrolin.units, tavrolin.unit and tavrolin.quantities: the unit catalogue
// as rows of (name, quantity, basis, factor, offset).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "Errors.h"
#include "Module.h"
#include "tavrolin/Units.h"

namespace tavrolin::python {

namespace {

// The order of the fields is what Python callers rely on, as a plain tuple carries no names;
// units() and unit() both build their rows here so that the two agree.
py::tuple rowTuple(const UnitInfo& row) {
    return py::make_tuple(row.name, row.quantity, row.basis, row.factor, row.offset);
}

py::list quantities() {
    py::list names;
    for (const std::string& name : quantityNames()) names.append(name);
    return names;
}

py::list units(const std::optional<std::string>& quantity) {
    std::vector<UnitInfo> rows;
    try {
        rows = quantity ? catalogueUnits(*quantity) : catalogueUnits();
    } catch (const std::invalid_argument&) {
        throw py::value_error("no quantity is named '" + *quantity + "'; tavrolin.quantities() lists them");
    }
    py::list out;
    for (const UnitInfo& row : rows) out.append(rowTuple(row));
    return out;
}

py::tuple unit(const std::string& name) {
    const std::optional<UnitInfo> row = findCatalogueUnit(name);
    if (!row) {
        const std::vector<std::string> near = unitSuggestions(name);
        std::string message = "Unit String = \"" + name + "\" is not in the unit catalogue";
        // The first name opens the question, the last is joined by "or" and those between by
        // commas: a, b and c give `; did you mean "a", "b" or "c"?`. The test for i == 0 comes
        // first, so a single name gets no "or".
        for (std::size_t i = 0; i < near.size(); ++i)
            message += (i == 0 ? "; did you mean \"" : i + 1 == near.size() ? " or \"" : ", \"") + near[i] + "\"";
        // This throws, so row is dereferenced below only when the lookup found a unit.
        raiseUnknownUnit(message + (near.empty() ? "" : "?"), name, near);
    }
    return rowTuple(*row);
}

}  // namespace

void addCatalogue(py::module_& m) {
    using namespace py::literals;
    m.def("units", &units, "quantity"_a = py::none());
    m.def("unit", &unit, "name"_a);
    m.def("quantities", &quantities);
}

}  // namespace tavrolin::python
