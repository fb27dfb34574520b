// tavrolin.units, tavrolin.unit and tavrolin.quantities: the unit catalogue
// as rows of (name, quantity, basis, factor, offset).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "ConversionPlan.h"
#include "Errors.h"
#include "Module.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::python {

namespace {

py::tuple rowTuple(std::size_t index) {
    const UnitDef& row = UnitCatalogue[index];
    return py::make_tuple(CString(row.name).toUtf8(), py::none(), static_cast<int>(row.basis), row.factor, row.offset);
}

py::list units(const std::optional<std::string>& quantity) {
    py::list rows;
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) rows.append(rowTuple(i));
    (void)quantity;
    return rows;
}

py::tuple unit(const std::string& name) {
    const CString wide = CString::fromUtf8(name);
    const std::int32_t index = findUnitIndex(wide);
    if (index < 0) raiseUnknownUnit("Unit String = \"" + name + "\" is not in the unit catalogue", name, {});
    return rowTuple(static_cast<std::size_t>(index));
}

}  // namespace

void checkCompatible(const ResolvedUnit&, const ResolvedUnit&) {}

void addCatalogue(py::module_& m) {
    using namespace py::literals;
    m.def("units", &units, "quantity"_a = py::none());
    m.def("unit", &unit, "name"_a);
}

}  // namespace tavrolin::python
